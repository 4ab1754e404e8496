// qvt register: enters the modules installed with libqvtdrive (the port service, then the object) in the
// registry: on Linux the user's registry file (QVT_REGISTRY or ~/.config/qvtdevice/registry.reg), on
// Windows the system's, which needs an administrator.
#pragma once

namespace qvt {

// The process exit code: 0 when both are registered, 5 when a module could not be loaded or registered.
int RegisterCommand();

} // namespace qvt
