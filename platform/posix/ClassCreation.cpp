#include "platform/ClassCreation.h"
#include "platform/posix/ThreadSlot.h"

#include "platform/GuidText.h"
#include "platform/InProcessFactories.h"
#include "platform/Text.h"
#include "platform/posix/FileTrust.h"
#include "platform/posix/RegistryFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

// Each thread's reason for its last failed creation, allocated on the thread's first failure.
ThreadSlot<std::string> lastFailure([](void* text) { delete static_cast<std::string*>(text); });

void SetLastFailure(std::string reason) {
    std::string* text = lastFailure.Get();
    if (text == nullptr) {
        if (reason.empty()) return;
        text = new std::string;
        lastFailure.Set(text);
    }
    *text = std::move(reason);
}

HRESULT Failed(HRESULT hr, std::string reason) {
    SetLastFailure(std::move(reason));
    return hr;
}

// One value of HKEY_CLASSES_ROOT, from a registry file that only its owner can have written.
HRESULT ReadClassesRoot(const std::string& path, std::string& value, HRESULT missing,
                        std::string missingReason) {
    std::string reason;
    switch (detail::ReadTrustedString(Hive::ClassesRoot, path, "", value, 4096, reason)) {
    case detail::TrustedRead::Read:
        return S_OK;
    case detail::TrustedRead::Refused:
        return Failed(E_ACCESSDENIED, std::move(reason));
    case detail::TrustedRead::Missing:
        break;
    }
    return Failed(missing, std::move(missingReason));
}

// HKEY_CLASSES_ROOT\<ProgID>\CLSID, as CLSIDFromProgID reads it.
HRESULT ClassIdOf(const std::string& progId, CLSID& classId) {
    const std::string unknown = "no class is registered under the ProgID " + progId;
    // A backslash would reach into some other key.
    if (progId.empty() || progId.find('\\') != std::string::npos) return Failed(CO_E_CLASSSTRING, unknown);
    std::string text;
    const HRESULT hr = ReadClassesRoot(progId + "\\CLSID", text, CO_E_CLASSSTRING, unknown);
    if (FAILED(hr)) return hr;
    return GuidFromText(text, classId) ? S_OK : Failed(CO_E_CLASSSTRING, unknown);
}

HRESULT ModulePathOf(REFCLSID classId, std::string& path) {
    const std::string classText = GuidToText(classId);
    const HRESULT hr = ReadClassesRoot("CLSID\\" + classText + "\\InprocServer32", path, REGDB_E_CLASSNOTREG,
                                       "the class " + classText + " names no module");
    if (SUCCEEDED(hr) && path.empty())
        return Failed(REGDB_E_CLASSNOTREG, "the class " + classText + " names no module");
    return hr;
}

// The module's file as it will be loaded (symbolic links resolved), when it and its folder are safe from
// other users: whoever can replace the file decides what runs in this process.
HRESULT TrustedModuleFile(const std::string& registered, std::string& file) {
    // A bare name would be looked up along the library path, not where it was checked.
    if (registered.front() != '/')
        return Failed(E_ACCESSDENIED, "the module path " + registered + " is not a full path");
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(registered.c_str(), nullptr),
                                                               &std::free);
    struct stat status {};
    if (resolved == nullptr || ::stat(resolved.get(), &status) != 0)
        return Failed(CO_E_DLLNOTFOUND, "the module " + registered + " is not there");
    file = resolved.get();
    std::string reason = detail::UntrustedBecause(status, "the module " + file);
    if (!reason.empty()) return Failed(E_ACCESSDENIED, std::move(reason));
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
    if (::stat(folder.c_str(), &status) != 0)
        return Failed(CO_E_DLLNOTFOUND, "the module " + registered + " is not there");
    reason = detail::UntrustedFolderBecause(status, "the folder " + folder + " of the module");
    return reason.empty() ? S_OK : Failed(E_ACCESSDENIED, std::move(reason));
}

std::mutex& LoadLock() {
    static std::mutex lock;
    return lock;
}

HRESULT ClassFactoryFromModule(const std::string& registered, REFCLSID classId, IClassFactory** factory) {
    std::string path;
    HRESULT hr = TrustedModuleFile(registered, path);
    if (FAILED(hr)) return hr;
    // The module stays loaded for the life of the process: objects it made may outlive every caller here,
    // and nothing in the library tracks them to ask DllCanUnloadNow. dlopen counts repeated loads itself.
    void* module = nullptr;
    {
        // The loader runs a module's static initialisers under a lock of its own, which another thread
        // loading the module meanwhile waits for; the thread sanitizer cannot see that lock, but this one.
        std::lock_guard<std::mutex> hold(LoadLock());
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (module == nullptr) {
        const char* error = ::dlerror();
        return Failed(CO_E_DLLNOTFOUND, "the module " + path + " cannot be loaded: " + (error ? error : "?"));
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(::dlsym(module, "DllGetClassObject"));
    if (getClassObject == nullptr)
        return Failed(CO_E_ERRORINDLL, "the module " + path + " has no DllGetClassObject");
    hr = getClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(factory));
    if (FAILED(hr))
        return Failed(hr, "the module " + path + " does not serve the class " + GuidToText(classId));
    return *factory == nullptr ? Failed(E_UNEXPECTED, "the module " + path + " gave no class factory") : S_OK;
}

HRESULT CreateFrom(IClassFactory* factory, REFIID iid, void** out) {
    const HRESULT hr = factory->CreateInstance(nullptr, iid, out);
    factory->Release();
    if (FAILED(hr)) {
        *out = nullptr;
        return Failed(hr, "the class factory did not create the object");
    }
    return hr;
}

} // namespace

HRESULT CreateInstanceByProgId(const char16_t* progId, REFIID iid, void** out) {
    SetLastFailure({});
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (progId == nullptr) return E_INVALIDARG;
    try {
        if (IClassFactory* factory = detail::InProcessFactories::Instance().Find(progId))
            return CreateFrom(factory, iid, out);
        CLSID classId{};
        HRESULT hr = ClassIdOf(WideToAnsi(progId), classId);
        if (FAILED(hr)) return hr;
        std::string path;
        hr = ModulePathOf(classId, path);
        if (FAILED(hr)) return hr;
        IClassFactory* factory = nullptr;
        hr = ClassFactoryFromModule(path, classId, &factory);
        if (FAILED(hr)) return hr;
        return CreateFrom(factory, iid, out);
    } catch (...) {
        // Only the texts above allocate.
        SetLastFailure({});
        return E_OUTOFMEMORY;
    }
}

const char* LastCreationFailure() {
    const std::string* text = lastFailure.Get();
    return text != nullptr ? text->c_str() : "";
}

} // namespace platform
