// The object's IDispatch served from the member table: on systems without a type library, and in the test
// programs that link the module's code without its resources.
#include "module/MemberDispatch.h"
#include "module/ObjectDispatch.h"

HRESULT DispatchGetTypeInfoCount(UINT* count) {
    return MemberDispatch::GetTypeInfoCount(count);
}

HRESULT DispatchGetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) {
    return MemberDispatch::GetTypeInfo(index, locale, typeInfo);
}

HRESULT DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispIds) {
    return MemberDispatch::GetIDsOfNames(iid, names, nameCount, locale, dispIds);
}

HRESULT DispatchInvoke(IDeviceLink* self, DISPID dispId, REFIID iid, LCID locale, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    return MemberDispatch::Invoke(self, dispId, iid, locale, flags, params, result, exception, argumentError);
}
