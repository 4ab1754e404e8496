#include "platform/LoadedModule.h"

#include <dlfcn.h>

namespace platform {

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

bool LoadedModule::Load(const std::string& path, std::string& why) {
    // A bare name would be looked up along the library path, not where the caller found it.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) return true;
    const char* error = ::dlerror();
    why = error != nullptr ? error : "?";
    return false;
}

void* LoadedModule::Function(const char* name) const {
    return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

} // namespace platform
