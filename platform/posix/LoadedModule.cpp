#include "platform/LoadedModule.h"

#include <dlfcn.h>

namespace platform {

void* LoadModuleFunction(const std::string& file, const char* name, std::string& why) {
    // A bare name would be looked up along the library path, not where the caller found it.
    const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = ::dlerror();
        why = "cannot load " + file + ": " + (error != nullptr ? error : "?");
        return nullptr;
    }
    void* function = ::dlsym(module, name);
    if (function == nullptr) {
        ::dlclose(module);
        why = file + " has no " + name;
    }
    return function;
}

} // namespace platform
