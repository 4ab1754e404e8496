// regsvr [-u] MODULE: loads an in-process server module and asks it to enter itself in the registry file
// (DllRegisterServer) or, with -u, to remove itself (DllUnregisterServer). The registry file is the one
// the module's own code writes: QVT_REGISTRY, or the per-user default. Exit codes: 0 done, 1 the module
// refused, 2 wrong arguments, 3 the module could not be loaded or lacks the entry point.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using RegistrationFunction = std::int32_t (*)();

int Usage() {
    std::fprintf(stderr, "usage: regsvr [-u] MODULE\n"
                         "  registers the in-process server MODULE in the registry file (QVT_REGISTRY),\n"
                         "  or removes its registration with -u\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 && !unregister)
            unregister = true;
        else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return Usage(), 0;
        else if (argv[i][0] != '-' && module == nullptr)
            module = argv[i];
        else
            return Usage();
    }
    if (module == nullptr) return Usage();

    // dlopen looks a bare name up in the library path; a name in the working folder is what is meant.
    std::string path = module;
    if (path.find('/') == std::string::npos) path = "./" + path;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", module, ::dlerror());
        return 3;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<RegistrationFunction>(::dlsym(handle, entry));
    if (function == nullptr) {
        std::fprintf(stderr, "regsvr: %s has no %s\n", module, entry);
        ::dlclose(handle);
        return 3;
    }
    const std::int32_t result = function();
    if (result < 0) {
        std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X\n", entry, module,
                     static_cast<unsigned>(result));
        ::dlclose(handle);
        return 1;
    }
    std::printf("regsvr: %s in %s succeeded\n", entry, module);
    ::dlclose(handle);
    return 0;
}
