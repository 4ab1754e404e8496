// The member table of IDeviceLink, checked as data and through IDispatch: every member's name, dispatch
// identifier, kind and parameters, and that Invoke reaches exactly that member of the function table
// with the arguments in their order and hands back its result.
#include "module/MemberTable.h"
#include "RecordingLink.h"
#include "module/MemberDispatch.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using moduletest::RecordingLink;

struct ExpectedMember {
    const char* name;
    DISPID dispId;
    char kind;              // 'G' get, 'P' put, 'M' method
    const char* parameters; // name:type ..., "-" for the unnamed value of a put
    VARTYPE result;         // VT_EMPTY, or the type of the return value
    const char* call;       // what the member sees for the arguments MakeArgument gives
};

constexpr VARTYPE kUi1Ref = VT_BYREF | VT_UI1;

// Written from the interface's definition, not from the module's table.
const ExpectedMember kExpected[] = {
    {"Address", 0x60020000, 'G', "", VT_I2, "get_Address()"},
    {"Address", 0x60020000, 'P', "-:I2", VT_EMPTY, "put_Address(10)"},
    {"MsgOn", 0x60020002, 'G', "", VT_I4, "get_MsgOn()"},
    {"MsgOn", 0x60020002, 'P', "-:I4", VT_EMPTY, "put_MsgOn(100)"},
    {"Port", 0x60020004, 'G', "", VT_I2, "get_Port()"},
    {"Port", 0x60020004, 'P', "-:I2", VT_EMPTY, "put_Port(10)"},
    {"Protocol", 0x60020006, 'G', "", VT_BSTR, "get_Protocol()"},
    {"Protocol", 0x60020006, 'P', "-:BSTR", VT_EMPTY, "put_Protocol('s0')"},
    {"TimeOut", 0x60020008, 'G', "", VT_I2, "get_TimeOut()"},
    {"TimeOut", 0x60020008, 'P', "-:I2", VT_EMPTY, "put_TimeOut(10)"},
    {"Success", 0x6002000a, 'G', "", VT_I4, "get_Success()"},
    {"ErrorCode", 0x6002000b, 'G', "", VT_I2, "get_ErrorCode()"},
    {"ErrorString", 0x6002000c, 'G', "", VT_BSTR, "get_ErrorString()"},
    {"Active", 0x6002000d, 'G', "", VT_I4, "get_Active()"},
    {"ErrTimeOut", 0x6002000e, 'G', "", VT_I4, "get_ErrTimeOut()"},
    {"Option", 0x6002000f, 'G', "", VT_I4, "get_Option()"},
    {"Option", 0x6002000f, 'P', "-:I4", VT_EMPTY, "put_Option(100)"},
    {"Config", 0x60020011, 'M', "", VT_EMPTY, "Config()"},
    {"Init", 0x60020012, 'M', "fName:BSTR", VT_EMPTY, "Init('s0')"},
    {"Packet", 0x60020013, 'M', "CmdId:I2 BuffOut:UI1&[5] LenOut:I4 BuffIn:UI1&[LenIn] LenIn:I4&", VT_EMPTY,
     "Packet(10,@41,102,@43,404)"},
    {"ShowMsg", 0x60020014, 'M', "", VT_EMPTY, "ShowMsg()"},
    {"Par", 0x60020015, 'G', "ipa:I4 subI:I4 type:I2", VT_VARIANT, "get_Par(100,101,12)"},
    {"Par", 0x60020015, 'P', "ipa:I4 subI:I4 type:I2 -:VARIANT", VT_EMPTY, "put_Par(100,101,12,I4:1003)"},
    {"ParDWord", 0x60020017, 'G', "ipa:I4 subI:I4", VT_I4, "get_ParDWord(100,101)"},
    {"ParDWord", 0x60020017, 'P', "ipa:I4 subI:I4 -:I4", VT_EMPTY, "put_ParDWord(100,101,102)"},
    {"ParFloat", 0x60020019, 'G', "ipa:I4 subI:I4", VT_R4, "get_ParFloat(100,101)"},
    {"ParFloat", 0x60020019, 'P', "ipa:I4 subI:I4 -:R4", VT_EMPTY, "put_ParFloat(100,101,2.5)"},
    {"ParInt", 0x6002001b, 'G', "ipa:I4 subI:I4", VT_I2, "get_ParInt(100,101)"},
    {"ParInt", 0x6002001b, 'P', "ipa:I4 subI:I4 -:I2", VT_EMPTY, "put_ParInt(100,101,12)"},
    {"ParWord", 0x6002001d, 'G', "ipa:I4 subI:I4", VT_I4, "get_ParWord(100,101)"},
    {"ParWord", 0x6002001d, 'P', "ipa:I4 subI:I4 -:I4", VT_EMPTY, "put_ParWord(100,101,102)"},
    {"InputD", 0x6002001f, 'G', "ipa:I4 subI:I4", VT_I4, "get_InputD(100,101)"},
    {"InputA", 0x60020020, 'G', "ipa:I4 subI:I4", VT_VARIANT, "get_InputA(100,101)"},
    {"OutputD", 0x60020021, 'G', "ipa:I4 subI:I4", VT_I4, "get_OutputD(100,101)"},
    {"OutputD", 0x60020021, 'P', "ipa:I4 subI:I4 -:I4", VT_EMPTY, "put_OutputD(100,101,102)"},
    {"OutputA", 0x60020023, 'G', "ipa:I4 subI:I4", VT_VARIANT, "get_OutputA(100,101)"},
    {"OutputA", 0x60020023, 'P', "ipa:I4 subI:I4 -:VARIANT", VT_EMPTY, "put_OutputA(100,101,I4:1002)"},
    {"ConfString", 0x60020025, 'G', "", VT_BSTR, "get_ConfString()"},
    {"ConfString", 0x60020025, 'P', "-:BSTR", VT_EMPTY, "put_ConfString('s0')"},
    {"Broadcast", 0x60020027, 'G', "", VT_I4, "get_Broadcast()"},
    {"Broadcast", 0x60020027, 'P', "-:I4", VT_EMPTY, "put_Broadcast(100)"},
    {"EraseFlash", 0x60020029, 'M', "addr:I4", VT_EMPTY, "EraseFlash(100)"},
    {"ReadMemory", 0x6002002a, 'M', "addr:I4 len:I4 buff:I2&", VT_EMPTY, "ReadMemory(100,101,22)"},
    {"WriteMemory", 0x6002002b, 'M', "addr:I4 len:I4 buff:I2&", VT_EMPTY, "WriteMemory(100,101,22)"},
    {"DeviceStatus", 0x6002002c, 'G', "", VT_I4, "get_DeviceStatus()"},
};

std::string TypeName(VARTYPE type) {
    switch (type) {
    case VT_I2:
        return "I2";
    case VT_I4:
        return "I4";
    case VT_R4:
        return "R4";
    case VT_BSTR:
        return "BSTR";
    case VT_VARIANT:
        return "VARIANT";
    case VT_BYREF | VT_UI1:
        return "UI1&";
    case VT_BYREF | VT_I2:
        return "I2&";
    case VT_BYREF | VT_I4:
        return "I4&";
    default:
        return "vt" + std::to_string(type);
    }
}

char KindLetter(MemberKind kind) {
    return kind == MemberKind::Get ? 'G' : kind == MemberKind::Put ? 'P' : 'M';
}

WORD FlagsOf(char kind) {
    return kind == 'G' ? DISPATCH_PROPERTYGET : kind == 'P' ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
}

std::string ParametersText(const Member& member) {
    std::string text;
    for (const MemberParameter& parameter : member.Parameters()) {
        if (!text.empty()) text += ' ';
        text += (parameter.name ? platform::WideToAnsi(parameter.name) : std::string("-")) + ":" +
                TypeName(parameter.type);
        // A byte array through IDispatch, and the bytes it must hold at least.
        if (parameter.form == ArgumentForm::ByteArray) {
            text += "[";
            if (parameter.minimumBytes > 0) text += std::to_string(parameter.minimumBytes);
            if (parameter.sizeParameter >= 0)
                text += platform::WideToAnsi(member.parameters[parameter.sizeParameter].name);
            text += "]";
        }
    }
    return text;
}

// The arguments of one call, by the parameter types, each with a value that names its position.
class Arguments {
public:
    explicit Arguments(const Member& member) {
        const auto parameters = member.Parameters();
        values_.resize(parameters.size());
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            VARIANT& v = values_[parameters.size() - 1 - i]; // last argument first
            VariantInit(&v);
            const int n = static_cast<int>(i);
            switch (parameters[i].type) {
            case VT_I2:
                v.vt = VT_I2;
                v.iVal = static_cast<SHORT>(10 + n);
                break;
            case VT_I4:
                v.vt = VT_I4;
                v.lVal = 100 + n;
                break;
            case VT_R4:
                v.vt = VT_R4;
                v.fltVal = 0.5f + static_cast<float>(n);
                break;
            case VT_BSTR: {
                const std::u16string text = u"s" + platform::AnsiToWide(std::to_string(n));
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(platform::AsOleText(text.c_str()));
                break;
            }
            case VT_VARIANT:
                v.vt = VT_I4;
                v.lVal = 1000 + n;
                break;
            case VT_BYREF | VT_UI1:
                if (parameters[i].form == ArgumentForm::ByteArray) {
                    // Room for every slice the member may be asked for here; the variant owns the array.
                    v.vt = VT_ARRAY | VT_UI1;
                    v.parray = SafeArrayCreateVector(VT_UI1, 0, 512);
                    static_cast<BYTE*>(v.parray->pvData)[0] = static_cast<BYTE>(40 + n);
                    break;
                }
                bytes_[i] = static_cast<BYTE>(40 + n);
                v.vt = VT_BYREF | VT_UI1;
                v.pbVal = &bytes_[i];
                break;
            case VT_BYREF | VT_I2:
                shorts_[i] = static_cast<SHORT>(20 + n);
                v.vt = VT_BYREF | VT_I2;
                v.piVal = &shorts_[i];
                break;
            case VT_BYREF | VT_I4:
                longs_[i] = 400 + n;
                v.vt = VT_BYREF | VT_I4;
                v.plVal = &longs_[i];
                break;
            default:
                ADD_FAILURE() << "no argument for type " << parameters[i].type;
            }
        }
        params_.rgvarg = values_.data();
        params_.cArgs = static_cast<UINT>(values_.size());
        if (member.kind == MemberKind::Put) {
            params_.rgdispidNamedArgs = &putId_;
            params_.cNamedArgs = 1;
        }
    }
    ~Arguments() {
        for (VARIANT& v : values_)
            VariantClear(&v);
    }
    DISPPARAMS* Params() { return &params_; }

private:
    std::vector<VARIANT> values_;
    BYTE bytes_[Member::kMaxParameters] = {};
    SHORT shorts_[Member::kMaxParameters] = {};
    LONG longs_[Member::kMaxParameters] = {};
    DISPID putId_ = DISPID_PROPERTYPUT;
    DISPPARAMS params_{nullptr, nullptr, 0, 0};
};

void ExpectResult(VARTYPE type, const VARIANT& result) {
    switch (type) {
    case VT_EMPTY:
        EXPECT_EQ(result.vt, VT_EMPTY);
        break;
    case VT_I2:
        ASSERT_EQ(result.vt, VT_I2);
        EXPECT_EQ(result.iVal, moduletest::kShortResult);
        break;
    case VT_I4:
        ASSERT_EQ(result.vt, VT_I4);
        EXPECT_EQ(result.lVal, moduletest::kLongResult);
        break;
    case VT_R4:
        ASSERT_EQ(result.vt, VT_R4);
        EXPECT_EQ(result.fltVal, moduletest::kFloatResult);
        break;
    case VT_BSTR:
        ASSERT_EQ(result.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(platform::FromOleText(result.bstrVal)), moduletest::kTextResult);
        break;
    case VT_VARIANT:
        ASSERT_EQ(result.vt, VT_I2);
        EXPECT_EQ(result.iVal, moduletest::kVariantResult);
        break;
    default:
        ADD_FAILURE() << "unexpected result type";
    }
}

DISPID IdOfName(const char16_t* name) {
    std::u16string text = name;
    LPOLESTR names[] = {const_cast<LPOLESTR>(platform::AsOleText(text.c_str()))};
    DISPID id = 12345;
    const HRESULT hr = MemberDispatch::GetIDsOfNames(GUID{}, names, 1, 0, &id);
    return hr == S_OK ? id : DISPID_UNKNOWN;
}

TEST(MemberTable, HoldsEveryMemberInFunctionTableOrderWithItsIdKindParametersAndResult) {
    const auto members = MemberTable::Members();
    ASSERT_EQ(members.size(), std::size(kExpected));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ExpectedMember& expected = kExpected[i];
        SCOPED_TRACE(std::to_string(i + 1) + " " + expected.name + " " + expected.kind);
        EXPECT_EQ(platform::WideToAnsi(members[i].name), expected.name);
        EXPECT_EQ(members[i].dispId, expected.dispId);
        EXPECT_EQ(KindLetter(members[i].kind), expected.kind);
        EXPECT_EQ(ParametersText(members[i]), expected.parameters);
        EXPECT_EQ(members[i].resultType, expected.result);
    }
}

TEST(MemberTable, InvokeReachesEachMemberWithItsArgumentsInOrderAndReturnsItsResult) {
    for (const Member& member : MemberTable::Members()) {
        const std::size_t row = static_cast<std::size_t>(&member - MemberTable::Members().data());
        const ExpectedMember& expected = kExpected[row];
        SCOPED_TRACE(std::to_string(row + 1) + " " + expected.name + " " + expected.kind);
        RecordingLink link;
        Arguments arguments(member);
        VARIANT result;
        VariantInit(&result);
        UINT argumentError = 99;
        ASSERT_EQ(MemberDispatch::Invoke(&link, expected.dispId, GUID{}, 0, FlagsOf(expected.kind),
                                         arguments.Params(), &result, nullptr, &argumentError),
                  S_OK);
        EXPECT_EQ(link.calls, std::vector<std::string>{expected.call});
        ExpectResult(expected.result, result);
        VariantClear(&result);
    }
}

TEST(MemberTable, GetIDsOfNamesGivesEachNameItsIdWhateverTheCase) {
    for (const ExpectedMember& expected : kExpected) {
        SCOPED_TRACE(expected.name);
        const std::u16string name = platform::AnsiToWide(expected.name);
        std::u16string upper = name, lower = name;
        for (auto& c : upper)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        for (auto& c : lower)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        EXPECT_EQ(IdOfName(name.c_str()), expected.dispId);
        EXPECT_EQ(IdOfName(upper.c_str()), expected.dispId);
        EXPECT_EQ(IdOfName(lower.c_str()), expected.dispId);
    }
}

TEST(MemberTable, NoMemberAnswersTheIdOfAPutRowOrAnIdOutsideTheTable) {
    // Rows 2, 4 ... are puts: their own numbers are never given out; 0x6002002d is past the last row.
    const DISPID unused[] = {0x60020001, 0x60020003, 0x60020010,   0x60020016,    0x60020026,
                             0x6002002d, 0x5FFFFFFF, DISPID_VALUE, DISPID_UNKNOWN};
    for (const DISPID id : unused) {
        SCOPED_TRACE(id);
        for (const WORD flags : {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT}) {
            RecordingLink link;
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            EXPECT_EQ(MemberDispatch::Invoke(&link, id, GUID{}, 0, flags, &none, nullptr, nullptr, nullptr),
                      DISP_E_MEMBERNOTFOUND);
            EXPECT_TRUE(link.calls.empty());
        }
    }
}

} // namespace
