// Ctrl-C sets a flag that the commands look at between two operations.
#pragma once

namespace qvt {

void WatchInterrupts();
bool Interrupted();

} // namespace qvt
