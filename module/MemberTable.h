// The member table of IDeviceLink as data: for each of the 45 members, in the order of the interface's
// function table, its name, dispatch identifier, kind, parameters and result. IDispatch on systems without
// a type library is served from it (MemberDispatch), and it is the one place that says what a host may call
// by name.
#pragma once

#include "link/IDeviceLink.h"

#include <cstddef>
#include <span>

enum class MemberKind { Get, Put, Method };

// How a host's argument becomes the parameter's value.
enum class ArgumentForm {
    // Values are coerced to the type; a pointer must be a reference of exactly its type.
    AsTyped,
    // A pointer to bytes that the member reads or writes: the host passes a byte array (VT_ARRAY |
    // VT_UI1, by value, by reference or in a variable passed by reference), whose size bounds what the
    // member may touch, and the member is given its data.
    ByteArray,
};

struct MemberParameter {
    // null: the unnamed new value of a put.
    const char16_t* name;
    // The automation type of the parameter in the function table: VT_I2, VT_I4, VT_R4, VT_BSTR or
    // VT_VARIANT for values; VT_BYREF with VT_UI1, VT_I2 or VT_I4 for the pointers (to the host's own
    // memory) that carry no direction.
    VARTYPE type;
    ArgumentForm form = ArgumentForm::AsTyped;
    // ByteArray: the fewest bytes the array must hold, and the parameter (a VT_BYREF | VT_I4) whose value
    // the array must hold at least as many bytes as, or -1.
    std::size_t minimumBytes = 0;
    int sizeParameter = -1;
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
    // Whether the member is handed a host's buffer: IDispatch then takes its arguments by this table on
    // every system, as the system's coercion would hand the member pointers to temporaries.
    bool TakesByteArrays() const {
        for (const MemberParameter& parameter : Parameters())
            if (parameter.form == ArgumentForm::ByteArray) return true;
        return false;
    }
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
