#include "platform/ClassCreation.h"

#include "platform/GuidText.h"
#include "platform/InProcessFactories.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <dlfcn.h>

#include <string>

namespace platform {

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

// HKEY_CLASSES_ROOT\<ProgID>\CLSID, as CLSIDFromProgID reads it.
HRESULT ClassIdOf(const std::string& progId, CLSID& classId) {
    // A backslash would reach into some other key.
    if (progId.empty() || progId.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    RegistryKey key;
    std::string text;
    if (!key.Open(Hive::ClassesRoot, progId + "\\CLSID") || !key.ReadString("", text))
        return CO_E_CLASSSTRING;
    return GuidFromText(text, classId) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ModulePathOf(REFCLSID classId, std::string& path) {
    RegistryKey key;
    if (!key.Open(Hive::ClassesRoot, "CLSID\\" + GuidToText(classId) + "\\InprocServer32") ||
        !key.ReadString("", path, 4096) || path.empty())
        return REGDB_E_CLASSNOTREG;
    return S_OK;
}

HRESULT ClassFactoryFromModule(const std::string& path, REFCLSID classId, IClassFactory** factory) {
    // The module stays loaded for the life of the process: objects it made may outlive every caller here,
    // and nothing in the library tracks them to ask DllCanUnloadNow. dlopen counts repeated loads itself.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(::dlsym(module, "DllGetClassObject"));
    if (getClassObject == nullptr) return CO_E_ERRORINDLL;
    const HRESULT hr = getClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(factory));
    if (FAILED(hr)) return hr;
    return *factory == nullptr ? E_UNEXPECTED : S_OK;
}

HRESULT CreateFrom(IClassFactory* factory, REFIID iid, void** out) {
    const HRESULT hr = factory->CreateInstance(nullptr, iid, out);
    factory->Release();
    if (FAILED(hr)) *out = nullptr;
    return hr;
}

} // namespace

HRESULT CreateInstanceByProgId(const char16_t* progId, REFIID iid, void** out) {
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
        return E_OUTOFMEMORY;
    }
}

} // namespace platform
