#include "module/QvtClassFactory.h"

#include "link/QvtLink.h"
#include "module/ObjectDispatch.h"

const LinkHost ModuleLinkHost = {
    .lockAdd = ModuleLockCount::Add,
    .lockRelease = ModuleLockCount::Release,
    .getTypeInfoCount = DispatchGetTypeInfoCount,
    .getTypeInfo = DispatchGetTypeInfo,
    .getIDsOfNames = DispatchGetIDsOfNames,
    .invoke = DispatchInvoke,
};

HRESULT QvtClass::Create(IUnknown* outer, REFIID iid, void** object) {
    return CreateQvtLink(ModuleLinkHost, outer, iid, object);
}
