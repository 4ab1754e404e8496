// Registration on first use (Linux): a prefix that has just been installed works at once. When the user's
// registry file does not yet name a module for the object's class or the port service's, the modules
// installed with this library are registered there, port service first, as regsvr would register them.
// A library of the build tree, with no modules installed beside it, registers the build's modules.
#pragma once

#include <string>

namespace qvtdevice {

// True when both classes are served by a module that is there, whether they were before or are now. Tried
// once per process; later calls give the first call's answer. False with why (the module that could not
// be registered, the reason and what to do) when they cannot be registered.
bool EnsureRegistered(std::string& why);

} // namespace qvtdevice
