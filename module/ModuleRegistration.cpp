#include "module/ModuleRegistration.h"

#include "module/ProtocolList.h"
#include "module/RegistrationScript.h"
#include "platform/TypeLibrary.h"

// Unregistration keeps CLSID itself; the class's own key goes with everything under it, and registration
// clears it first, so that registering again leaves nothing of an earlier registration behind.
const char ModuleRegistration::kClassScript[] = R"(HKCR
{
    QvtDevice.Qvt.1 = s 'Qvt Class'
    {
        CLSID = s '{E01C464F-4637-435B-8DB9-62AA234DAD43}'
    }
    QvtDevice.Qvt = s 'Qvt Class'
    {
        CLSID = s '{E01C464F-4637-435B-8DB9-62AA234DAD43}'
        CurVer = s 'QvtDevice.Qvt.1'
    }
    NoRemove CLSID
    {
        ForceRemove '{E01C464F-4637-435B-8DB9-62AA234DAD43}' = s 'Qvt Class'
        {
            ProgID = s 'QvtDevice.Qvt.1'
            VersionIndependentProgID = s 'QvtDevice.Qvt'
            ForceRemove Programmable
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            TypeLib = s '{40B028FB-E230-47D8-A15A-9F8851C5C060}'
        }
    }
}
)";

HRESULT ModuleRegistration::Register(const std::string& modulePath) {
    if (modulePath.empty()) return E_INVALIDARG;
    HRESULT hr = UpdateProtocolList(true);
    if (FAILED(hr)) return hr;
    try {
        hr = RegistrationScript::Run(RegistrationScript::Expand(kClassScript, modulePath),
                                     RegistrationScript::Mode::Register);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    return platform::RegisterTypeLibrary(modulePath);
}

HRESULT ModuleRegistration::Unregister(const std::string& modulePath) {
    UpdateProtocolList(false);
    RegistrationScript::Run(kClassScript, RegistrationScript::Mode::Unregister);
    platform::UnregisterTypeLibrary(modulePath);
    return S_OK;
}
