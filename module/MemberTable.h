// The member table of IDeviceLink as data: for each of the 45 members, in the order of the interface's
// function table, its name, dispatch identifier, kind, parameters and result. IDispatch on systems without
// a type library is served from it (MemberDispatch), and it is the one place that says what a host may call
// by name.
#pragma once

#include "link/IDeviceLink.h"

#include <cstddef>
#include <span>

enum class MemberKind { Get, Put, Method };

struct MemberParameter {
    // null: the unnamed new value of a put.
    const char16_t* name;
    // The automation type the argument is given: VT_I2, VT_I4, VT_R4, VT_BSTR or VT_VARIANT for values;
    // VT_BYREF with VT_UI1, VT_I2 or VT_I4 for the pointers (to the host's own memory) that carry no
    // direction.
    VARTYPE type;
};

// The arguments of one call, coerced to the parameters' types, in parameter order; result points at a
// variant of the member's result type whose value field receives the result (unused without one).
using MemberCall = HRESULT (*)(IDeviceLink& link, VARIANT* arguments, VARIANT* result);

struct Member {
    static constexpr std::size_t kMaxParameters = 5;

    const char16_t* name;
    DISPID dispId;
    MemberKind kind;
    std::size_t parameterCount; // the arguments a host passes: the result is not one of them
    MemberParameter parameters[kMaxParameters];
    // The type of the out parameter that is the return value (pVal of every get), VT_EMPTY for none.
    VARTYPE resultType;
    MemberCall call;

    std::span<const MemberParameter> Parameters() const { return {parameters, parameterCount}; }
};

class MemberTable {
public:
    static constexpr std::size_t kMemberCount = 45;

    static std::span<const Member> Members();
    // The member of this dispatch identifier whose kind is in flags (DISPATCH_METHOD, _PROPERTYGET,
    // _PROPERTYPUT), the first in table order; null when there is none.
    static const Member* Find(DISPID dispId, WORD flags);
    // The first member of this name, compared without regard to ASCII case; null when there is none.
    static const Member* FindByName(const char16_t* name);
};
