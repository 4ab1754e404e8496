// A module file (shared object or DLL) loaded into the process, as the system loads an in-process
// server; unloaded when the object goes. The systems differ only here: ServerRegistration.cpp runs a
// module's DllRegisterServer through it on each.
#pragma once

#include <string>

namespace platform {

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // False, with the system's reason in why, when the file cannot be loaded.
    bool Load(const std::string& path, std::string& why);
    // The address of the module's function called name; null when it has none.
    void* Function(const char* name) const;

private:
    void* handle_ = nullptr;
};

} // namespace platform
