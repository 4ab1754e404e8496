// The module's lock count: one for every live Qvt object (taken through the module's LinkHost) and one
// for every server lock of the class factory.
#pragma once

#include "platform/LockCount.h"

class ModuleLockCount final : public platform::LockCount<ModuleLockCount> {};
