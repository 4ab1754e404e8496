#include "module/MemberDispatch.h"

#include "module/MemberTable.h"
#include "platform/Text.h"
#include "platform/VariantCoercion.h"

#include <cstring>

namespace {

bool IsNullGuid(REFGUID guid) {
    return IsEqualGUID(guid, GUID{});
}

DISPID ParameterIdOf(const Member& member, const char16_t* name) {
    if (name == nullptr) return DISPID_UNKNOWN;
    const auto parameters = member.Parameters();
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name != nullptr && platform::SameNameIgnoringCase(parameters[i].name, name))
            return static_cast<DISPID>(i);
    return DISPID_UNKNOWN;
}

constexpr UINT kNoArgument = ~0u;

// Which element of rgvarg each parameter takes, or the failure with the offending element.
HRESULT MapArguments(const Member& member, const DISPPARAMS& params, UINT (&source)[Member::kMaxParameters],
                     UINT& offending) {
    const std::size_t count = member.parameterCount;
    for (auto& index : source)
        index = kNoArgument;
    const bool isPut = member.kind == MemberKind::Put;
    for (UINT j = 0; j < params.cNamedArgs; ++j) {
        const DISPID id = params.rgdispidNamedArgs[j];
        DISPID position = id;
        if (id == DISPID_PROPERTYPUT) position = isPut ? static_cast<DISPID>(count - 1) : DISPID_UNKNOWN;
        if (position < 0 || static_cast<std::size_t>(position) >= count || source[position] != kNoArgument) {
            offending = j;
            return DISP_E_PARAMNOTFOUND;
        }
        source[position] = j;
    }
    // The new value of a put travels only as the named argument.
    if (isPut && source[count - 1] == kNoArgument) {
        offending = 0;
        return DISP_E_PARAMNOTFOUND;
    }
    const UINT positional = params.cArgs - params.cNamedArgs;
    for (UINT i = 0; i < positional; ++i) {
        if (source[i] != kNoArgument) {
            offending = source[i];
            return DISP_E_PARAMNOTFOUND;
        }
        source[i] = params.cArgs - 1 - i;
    }
    return S_OK;
}

// A variable passed by reference stands for its variant.
const VARIANT& Referenced(const VARIANT& argument) {
    if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) return *argument.pvarVal;
    return argument;
}

} // namespace

HRESULT MemberDispatch::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_INVALIDARG;
    *count = 0;
    return S_OK;
}

HRESULT MemberDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
    if (typeInfo == nullptr) return E_INVALIDARG;
    *typeInfo = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT MemberDispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID, DISPID* dispIds) {
    if (!IsNullGuid(iid)) return DISP_E_UNKNOWNINTERFACE;
    if (nameCount == 0) return S_OK;
    if (names == nullptr || dispIds == nullptr) return E_INVALIDARG;
    const Member* member = MemberTable::FindByName(platform::FromOleText(names[0]));
    if (member == nullptr) {
        for (UINT i = 0; i < nameCount; ++i)
            dispIds[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT hr = S_OK;
    dispIds[0] = member->dispId;
    for (UINT i = 1; i < nameCount; ++i) {
        dispIds[i] = ParameterIdOf(*member, platform::FromOleText(names[i]));
        if (dispIds[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT MemberDispatch::Invoke(IDeviceLink* self, DISPID dispId, REFIID iid, LCID, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT* argumentError) {
    if (self == nullptr) return E_UNEXPECTED;
    if (!IsNullGuid(iid)) return DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr) return E_INVALIDARG;
    const Member* member = MemberTable::Find(dispId, flags);
    if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != member->parameterCount) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs > params->cArgs || (params->cArgs > 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr))
        return E_INVALIDARG;

    UINT source[Member::kMaxParameters];
    UINT offending = 0;
    HRESULT hr = MapArguments(*member, *params, source, offending);
    if (FAILED(hr)) {
        if (argumentError != nullptr) *argumentError = offending;
        return hr;
    }

    // Coerced values are owned here (a text is a copy); values and references passed on are not.
    VARIANT arguments[Member::kMaxParameters];
    bool owned[Member::kMaxParameters] = {};
    const auto parameters = member->Parameters();
    for (std::size_t p = 0; p < parameters.size() && SUCCEEDED(hr); ++p) {
        const VARIANT& argument = params->rgvarg[source[p]];
        const VARTYPE type = parameters[p].type;
        VariantInit(&arguments[p]);
        if (type == VT_VARIANT) {
            arguments[p] = Referenced(argument);
        } else if ((type & VT_BYREF) != 0) {
            // The member writes through the pointer into the host's own variable: only the exact type will
            // do.
            const VARIANT& reference = Referenced(argument);
            if (reference.vt == type)
                arguments[p] = reference;
            else
                hr = DISP_E_TYPEMISMATCH;
        } else {
            hr = platform::ChangeVariantType(&arguments[p], &argument, type);
            owned[p] = SUCCEEDED(hr);
        }
        if (FAILED(hr) && argumentError != nullptr) *argumentError = source[p];
    }

    if (SUCCEEDED(hr)) {
        VARIANT value;
        std::memset(&value, 0, sizeof value);
        if (member->resultType != VT_VARIANT) value.vt = member->resultType;
        hr = member->call(*self, arguments, &value);
        if (FAILED(hr) || result == nullptr) {
            VariantClear(&value);
        } else if (member->resultType == VT_EMPTY) {
            VariantInit(result);
        } else {
            *result = value;
        }
    }
    for (std::size_t p = 0; p < parameters.size(); ++p)
        if (owned[p]) VariantClear(&arguments[p]);
    return hr;
}
