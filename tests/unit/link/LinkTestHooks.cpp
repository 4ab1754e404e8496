#include "LinkTestHooks.h"

namespace {

int lockCount = 0;
linktest::DispatchRecord record;

void ModuleLockAdd() {
    ++lockCount;
}

void ModuleLockRelease() {
    --lockCount;
}

HRESULT DispatchGetTypeInfoCount(UINT*) {
    ++record.calls;
    return linktest::kDispatchAnswer;
}

HRESULT DispatchGetTypeInfo(UINT, LCID, ITypeInfo**) {
    ++record.calls;
    return linktest::kDispatchAnswer;
}

HRESULT DispatchGetIDsOfNames(REFIID, LPOLESTR*, UINT nameCount, LCID, DISPID*) {
    ++record.calls;
    record.nameCount = nameCount;
    return linktest::kDispatchAnswer;
}

HRESULT DispatchInvoke(IDeviceLink* self, DISPID dispId, REFIID, LCID, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO*, UINT*) {
    ++record.calls;
    record.self = self;
    record.dispId = dispId;
    record.flags = flags;
    record.params = params;
    record.result = result;
    return linktest::kDispatchAnswer;
}

} // namespace

namespace linktest {

const LinkHost kHost = {
    .lockAdd = ModuleLockAdd,
    .lockRelease = ModuleLockRelease,
    .getTypeInfoCount = DispatchGetTypeInfoCount,
    .getTypeInfo = DispatchGetTypeInfo,
    .getIDsOfNames = DispatchGetIDsOfNames,
    .invoke = DispatchInvoke,
};

int ModuleLockCount() {
    return lockCount;
}

DispatchRecord& LastDispatch() {
    return record;
}

} // namespace linktest
