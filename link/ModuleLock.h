// The module's count of live objects and server locks. Every QvtLink takes one count for its lifetime, so
// the module is not unloaded under it. The module defines these; nothing in link/ does.
#pragma once

void ModuleLockAdd();
void ModuleLockRelease();
