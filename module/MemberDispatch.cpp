#include "module/MemberDispatch.h"

#include "module/DispatchFailure.h"
#include "module/MemberTable.h"
#include "platform/Text.h"
#include "platform/VariantCoercion.h"

#include <algorithm>
#include <cstdint>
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

// The byte array a host passed for a buffer: by value, by reference, or in a variable passed by reference;
// null for anything else.
SAFEARRAY* ByteArrayOf(const VARIANT& argument) {
    const VARIANT& value = Referenced(argument);
    if (value.vt == (VT_ARRAY | VT_UI1)) return value.parray;
    if (value.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && value.pparray != nullptr) return *value.pparray;
    return nullptr;
}

// The bytes a one-dimensional array of bytes holds; -1 for no such array.
std::int64_t BytesIn(SAFEARRAY* array) {
    if (array == nullptr || SafeArrayGetDim(array) != 1 || array->cbElements != 1) return -1;
    LONG lower = 0;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return -1;
    return std::int64_t{upper} - lower + 1;
}

// The arguments of one call as the member is given them, and what they hold while it runs: coerced values
// (a text is a copy) and the byte arrays whose data the member is given, locked until the end.
class PreparedArguments {
public:
    explicit PreparedArguments(const Member& member) : member_(member) {
        for (auto& argument : values)
            VariantInit(&argument);
    }
    ~PreparedArguments() {
        for (std::size_t p = 0; p < member_.parameterCount; ++p) {
            if (owned_[p]) VariantClear(&values[p]);
            if (locked_[p] != nullptr) SafeArrayUnaccessData(locked_[p]);
        }
    }
    PreparedArguments(const PreparedArguments&) = delete;
    PreparedArguments& operator=(const PreparedArguments&) = delete;

    // In parameter order, except that a byte array's size parameter is taken before it. On failure,
    // offending is the parameter whose argument would not do.
    HRESULT Take(const DISPPARAMS& params, const UINT (&source)[Member::kMaxParameters],
                 std::size_t& offending) {
        const auto parameters = member_.Parameters();
        for (std::size_t p = 0; p < parameters.size(); ++p) {
            const int size = parameters[p].sizeParameter;
            for (const int q : {size, static_cast<int>(p)}) {
                if (q < 0 || taken_[q]) continue;
                const VARIANT& argument = params.rgvarg[source[q]];
                const HRESULT hr = parameters[q].form == ArgumentForm::ByteArray ? TakeBytes(q, argument)
                                                                                 : TakeTyped(q, argument);
                if (FAILED(hr)) {
                    offending = static_cast<std::size_t>(q);
                    return hr;
                }
                taken_[q] = true;
            }
        }
        return S_OK;
    }

    VARIANT values[Member::kMaxParameters];

private:
    HRESULT TakeTyped(std::size_t p, const VARIANT& argument) {
        const VARTYPE type = member_.parameters[p].type;
        if (type == VT_VARIANT) {
            values[p] = Referenced(argument);
            return S_OK;
        }
        if ((type & VT_BYREF) != 0) {
            // The member writes through the pointer into the host's own variable: only the exact type will
            // do.
            const VARIANT& reference = Referenced(argument);
            if (reference.vt != type) return DISP_E_TYPEMISMATCH;
            values[p] = reference;
            return S_OK;
        }
        const HRESULT hr = platform::ChangeVariantType(&values[p], &argument, type);
        owned_[p] = SUCCEEDED(hr);
        return hr;
    }

    // The member reads or writes the host's buffer: it is given the data of a byte array that holds at least
    // the bytes it may touch, never a pointer to a single coerced value.
    HRESULT TakeBytes(std::size_t p, const VARIANT& argument) {
        const MemberParameter& parameter = member_.parameters[p];
        SAFEARRAY* array = ByteArrayOf(argument);
        std::int64_t needed = static_cast<std::int64_t>(parameter.minimumBytes);
        // The size parameter is a VT_BYREF | VT_I4 of the host's by now (see Take).
        if (parameter.sizeParameter >= 0) {
            const LONG* count = values[parameter.sizeParameter].plVal;
            if (count == nullptr) return DISP_E_TYPEMISMATCH;
            needed = std::max<std::int64_t>(needed, *count);
        }
        const std::int64_t size = BytesIn(array);
        if (size < 0 || size < needed) return DISP_E_TYPEMISMATCH;
        void* data = nullptr;
        const HRESULT hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) return hr;
        locked_[p] = array;
        values[p].vt = VT_BYREF | VT_UI1;
        values[p].pbVal = static_cast<BYTE*>(data);
        return S_OK;
    }

    const Member& member_;
    bool taken_[Member::kMaxParameters] = {};
    bool owned_[Member::kMaxParameters] = {};
    SAFEARRAY* locked_[Member::kMaxParameters] = {};
};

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
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                               UINT* argumentError) {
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

    PreparedArguments arguments(*member);
    std::size_t offendingParameter = 0;
    hr = arguments.Take(*params, source, offendingParameter);
    if (FAILED(hr)) {
        if (argumentError != nullptr) *argumentError = source[offendingParameter];
        return hr;
    }

    VARIANT value;
    std::memset(&value, 0, sizeof value);
    if (member->resultType != VT_VARIANT) value.vt = member->resultType;
    hr = member->call(*self, arguments.values, &value);
    if (FAILED(hr)) {
        VariantClear(&value);
        return ReportMemberFailure(*self, hr, exception);
    }
    if (result == nullptr) {
        VariantClear(&value);
    } else if (member->resultType == VT_EMPTY) {
        VariantInit(result);
    } else {
        *result = value;
    }
    return hr;
}
