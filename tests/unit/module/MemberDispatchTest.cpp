// IDispatch served from the member table: how Invoke takes its arguments (count, order, named arguments,
// coercion, references), which kinds of call reach which member, what it hands back and when; and
// GetIDsOfNames for parameter names and unknown names.
#include "module/MemberDispatch.h"
#include "RecordingLink.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using moduletest::RecordingLink;

constexpr DISPID kTimeOut = 0x60020008;
constexpr DISPID kInit = 0x60020012;
constexpr DISPID kPacket = 0x60020013;
constexpr DISPID kConfig = 0x60020011;
constexpr DISPID kPar = 0x60020015;
constexpr DISPID kParDWord = 0x60020017;
constexpr DISPID kParInt = 0x6002001b;
constexpr DISPID kParFloat = 0x60020019;
constexpr DISPID kSuccess = 0x6002000a;

VARIANT I2(SHORT v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I2;
    r.iVal = v;
    return r;
}
VARIANT I4(LONG v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
VARIANT R8(double v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}
VARIANT Bool(bool v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BOOL;
    r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}
VARIANT Empty() {
    VARIANT r;
    VariantInit(&r);
    return r;
}
VARIANT Null() {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_NULL;
    return r;
}

// Owns the texts it was given; arguments are listed in parameter order and stored last first.
class Call {
public:
    Call(std::vector<VARIANT> inOrder, std::vector<DISPID> named = {}) : named_(std::move(named)) {
        values_.assign(inOrder.rbegin(), inOrder.rend());
    }
    ~Call() {
        for (BSTR text : texts_)
            SysFreeString(text);
    }
    static VARIANT Text(Call& owner, const char16_t* text) {
        VARIANT r;
        VariantInit(&r);
        r.vt = VT_BSTR;
        r.bstrVal = SysAllocString(platform::AsOleText(text));
        owner.texts_.push_back(r.bstrVal);
        return r;
    }
    DISPPARAMS* Params() {
        params_ = {values_.empty() ? nullptr : values_.data(), named_.empty() ? nullptr : named_.data(),
                   static_cast<UINT>(values_.size()), static_cast<UINT>(named_.size())};
        return &params_;
    }

private:
    std::vector<VARIANT> values_;
    std::vector<DISPID> named_;
    std::vector<BSTR> texts_;
    DISPPARAMS params_{};
};

HRESULT InvokeOn(RecordingLink& link, DISPID id, WORD flags, Call& call, VARIANT* result = nullptr,
                 UINT* argumentError = nullptr) {
    return MemberDispatch::Invoke(&link, id, GUID{}, 0, flags, call.Params(), result, nullptr, argumentError);
}

const std::vector<DISPID> kPutValue = {DISPID_PROPERTYPUT};

TEST(MemberDispatchArguments, EachArgumentIsCoercedToItsParameterType) {
    struct Case {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> arguments; // in parameter order, the put's value last
        const char* call;
    };
    Call texts({});
    const Case cases[] = {
        {"I4 to short", kTimeOut, DISPATCH_PROPERTYPUT, {I4(2000)}, "put_TimeOut(2000)"},
        {"R8 rounds to nearest", kTimeOut, DISPATCH_PROPERTYPUT, {R8(2.6)}, "put_TimeOut(3)"},
        {"R8 half to even below", kTimeOut, DISPATCH_PROPERTYPUT, {R8(2.5)}, "put_TimeOut(2)"},
        {"R8 half to even above", kTimeOut, DISPATCH_PROPERTYPUT, {R8(3.5)}, "put_TimeOut(4)"},
        {"R8 negative half", kTimeOut, DISPATCH_PROPERTYPUT, {R8(-2.5)}, "put_TimeOut(-2)"},
        {"bool true is -1", kTimeOut, DISPATCH_PROPERTYPUT, {Bool(true)}, "put_TimeOut(-1)"},
        {"empty is 0", kTimeOut, DISPATCH_PROPERTYPUT, {Empty()}, "put_TimeOut(0)"},
        {"decimal text",
         kTimeOut,
         DISPATCH_PROPERTYPUT,
         {Call::Text(texts, u" -1500 ")},
         "put_TimeOut(-1500)"},
        {"text with fraction",
         kTimeOut,
         DISPATCH_PROPERTYPUT,
         {Call::Text(texts, u"12.5")},
         "put_TimeOut(12)"},
        {"number to text", kInit, DISPATCH_METHOD, {I4(3)}, "Init('3')"},
        {"R8 to text", kInit, DISPATCH_METHOD, {R8(2.25)}, "Init('2.25')"},
        {"empty to text", kInit, DISPATCH_METHOD, {Empty()}, "Init('')"},
        {"I2 to long, text to long",
         kParDWord,
         DISPATCH_PROPERTYGET,
         {I2(-3), Call::Text(texts, u"65004")},
         "get_ParDWord(-3,65004)"},
        {"R8 to float", kParFloat, DISPATCH_PROPERTYPUT, {I4(1), I4(0), R8(0.25)}, "put_ParFloat(1,0,0.25)"},
        {"variant passed as it is",
         kPar,
         DISPATCH_PROPERTYPUT,
         {I4(1005), I4(0), I2(3), R8(2.5)},
         "put_Par(1005,0,3,R8:2.5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        Call call(c.arguments, c.flags == DISPATCH_PROPERTYPUT ? kPutValue : std::vector<DISPID>{});
        EXPECT_EQ(InvokeOn(link, c.id, c.flags, call), S_OK);
        EXPECT_EQ(link.calls, std::vector<std::string>{c.call});
    }
}

TEST(MemberDispatchArguments, AnArgumentThatDoesNotCoerceIsRefusedWithItsIndex) {
    struct Case {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> arguments;
        HRESULT result;
        UINT argumentError; // index in rgvarg, which holds the last argument first
    };
    Call texts({});
    const Case cases[] = {
        {"short overflow", kTimeOut, DISPATCH_PROPERTYPUT, {I4(32768)}, DISP_E_OVERFLOW, 0},
        {"short underflow", kTimeOut, DISPATCH_PROPERTYPUT, {R8(-32768.6)}, DISP_E_OVERFLOW, 0},
        {"text no number",
         kTimeOut,
         DISPATCH_PROPERTYPUT,
         {Call::Text(texts, u"12a")},
         DISP_E_TYPEMISMATCH,
         0},
        {"null", kTimeOut, DISPATCH_PROPERTYPUT, {Null()}, DISP_E_TYPEMISMATCH, 0},
        {"first of two",
         kParDWord,
         DISPATCH_PROPERTYGET,
         {Call::Text(texts, u"x"), I4(0)},
         DISP_E_TYPEMISMATCH,
         1},
        {"second of two", kParDWord, DISPATCH_PROPERTYGET, {I4(0), Null()}, DISP_E_TYPEMISMATCH, 0},
        {"long from huge R8", kParDWord, DISPATCH_PROPERTYGET, {R8(3e9), I4(0)}, DISP_E_OVERFLOW, 1},
        {"type of Par", kPar, DISPATCH_PROPERTYGET, {I4(1), I4(0), I4(70000)}, DISP_E_OVERFLOW, 0},
        {"value by value where a pointer goes",
         kPacket,
         DISPATCH_METHOD,
         {I2(0), I4(1), I4(5), I4(1), I4(33)},
         DISP_E_TYPEMISMATCH,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        Call call(c.arguments, c.flags == DISPATCH_PROPERTYPUT ? kPutValue : std::vector<DISPID>{});
        UINT argumentError = 77;
        VARIANT result = I4(42);
        EXPECT_EQ(InvokeOn(link, c.id, c.flags, call, &result, &argumentError), c.result);
        EXPECT_EQ(argumentError, c.argumentError);
        EXPECT_TRUE(link.calls.empty());
        EXPECT_EQ(result.vt, VT_I4); // not touched
    }
}

TEST(MemberDispatchArguments, AWrongArgumentCountIsRefusedBeforeAnythingIsCalled) {
    struct Case {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> arguments;
    };
    const Case cases[] = {
        {"get with an argument", kSuccess, DISPATCH_PROPERTYGET, {I4(1)}},
        {"ParDWord get with one", kParDWord, DISPATCH_PROPERTYGET, {I4(1)}},
        {"ParDWord get with three", kParDWord, DISPATCH_PROPERTYGET, {I4(1), I4(2), I4(3)}},
        {"method without its argument", kInit, DISPATCH_METHOD, {}},
        {"Config with one", kConfig, DISPATCH_METHOD, {I4(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        Call call(c.arguments);
        EXPECT_EQ(InvokeOn(link, c.id, c.flags, call), DISP_E_BADPARAMCOUNT);
        EXPECT_TRUE(link.calls.empty());
    }
}

TEST(MemberDispatchArguments, APutTakesItsValueOnlyAsTheNamedPropertyPutArgument) {
    struct Case {
        const char* name;
        std::vector<VARIANT> rgvarg; // as the host stores them: named ones first, then the rest last first
        std::vector<DISPID> named;
        HRESULT result;
        const char* call; // "" none
    };
    const Case cases[] = {
        {"named value", {I2(-5), I4(2), I4(1)}, {DISPID_PROPERTYPUT}, S_OK, "put_ParInt(1,2,-5)"},
        {"value and subI named", {I2(-5), I4(2), I4(1)}, {DISPID_PROPERTYPUT, 1}, S_OK, "put_ParInt(1,2,-5)"},
        {"no named value", {I2(-5), I4(2), I4(1)}, {}, DISP_E_PARAMNOTFOUND, ""},
        {"a name past the parameters",
         {I2(-5), I4(2), I4(1)},
         {DISPID_PROPERTYPUT, 7},
         DISP_E_PARAMNOTFOUND,
         ""},
        {"the value named twice",
         {I2(-5), I4(2), I4(1)},
         {DISPID_PROPERTYPUT, DISPID_PROPERTYPUT},
         DISP_E_PARAMNOTFOUND,
         ""},
        {"a named one that a positional one fills",
         {I2(-5), I4(1), I4(2)},
         {DISPID_PROPERTYPUT, 0},
         DISP_E_PARAMNOTFOUND,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        std::vector<VARIANT> rgvarg = c.rgvarg;
        std::vector<DISPID> named = c.named;
        DISPPARAMS params{rgvarg.data(), named.empty() ? nullptr : named.data(),
                          static_cast<UINT>(rgvarg.size()), static_cast<UINT>(named.size())};
        EXPECT_EQ(MemberDispatch::Invoke(&link, kParInt, GUID{}, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                                         nullptr, nullptr),
                  c.result);
        EXPECT_EQ(link.calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

TEST(MemberDispatchArguments, NamedArgumentsOfAMethodGoToTheParametersTheyName) {
    RecordingLink link;
    // ReadMemory(addr, len, buff) with buff and len named, in that order: rgvarg = [buff, len, addr].
    SHORT buffer = 9;
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_I2;
    reference.piVal = &buffer;
    std::vector<VARIANT> rgvarg = {reference, I4(16), I4(4096)};
    DISPID namedIds[] = {2, 1};
    DISPPARAMS params{rgvarg.data(), namedIds, 3, 2};
    EXPECT_EQ(MemberDispatch::Invoke(&link, 0x6002002a, GUID{}, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                     nullptr),
              S_OK);
    EXPECT_EQ(link.calls, std::vector<std::string>{"ReadMemory(4096,16,9)"});
}

TEST(MemberDispatchArguments, ReferencesReachTheMemberAsTheHostsOwnMemory) {
    RecordingLink link;
    BYTE out[5] = {7, 32, 0, 0, 0};
    BYTE in[33] = {55};
    LONG length = 33;
    VARIANT lengthVariable; // a script variable passed by reference
    VariantInit(&lengthVariable);
    lengthVariable.vt = VT_BYREF | VT_I4;
    lengthVariable.plVal = &length;
    VARIANT byVariant;
    VariantInit(&byVariant);
    byVariant.vt = VT_BYREF | VT_VARIANT;
    byVariant.pvarVal = &lengthVariable;
    VARIANT outRef, inRef;
    VariantInit(&outRef);
    VariantInit(&inRef);
    outRef.vt = inRef.vt = VT_BYREF | VT_UI1;
    outRef.pbVal = out;
    inRef.pbVal = in;
    Call call({I2(1), outRef, I4(5), inRef, byVariant});
    EXPECT_EQ(InvokeOn(link, kPacket, DISPATCH_METHOD, call), S_OK);
    EXPECT_EQ(link.calls, std::vector<std::string>{"Packet(1,@7,5,@55,33)"});

    // A reference of another type would have the member write the wrong width into the host's variable.
    RecordingLink refused;
    VARIANT shortRef;
    VariantInit(&shortRef);
    SHORT shortLength = 33;
    shortRef.vt = VT_BYREF | VT_I2;
    shortRef.piVal = &shortLength;
    Call wrong({I2(1), outRef, I4(5), inRef, shortRef});
    UINT argumentError = 77;
    EXPECT_EQ(InvokeOn(refused, kPacket, DISPATCH_METHOD, wrong, nullptr, &argumentError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argumentError, 0u);
    EXPECT_TRUE(refused.calls.empty());
}

TEST(MemberDispatchArguments, AValueArgumentPassedByReferenceIsReadThroughTheReference) {
    RecordingLink link;
    SHORT timeout = 1234;
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_I2;
    reference.piVal = &timeout;
    VARIANT variable = R8(7.0);
    VARIANT byVariant;
    VariantInit(&byVariant);
    byVariant.vt = VT_BYREF | VT_VARIANT;
    byVariant.pvarVal = &variable;
    Call call({reference}, kPutValue);
    Call viaVariant({I4(1), I4(2), I2(3), byVariant}, kPutValue);
    EXPECT_EQ(InvokeOn(link, kTimeOut, DISPATCH_PROPERTYPUT, call), S_OK);
    EXPECT_EQ(InvokeOn(link, kPar, DISPATCH_PROPERTYPUT, viaVariant), S_OK);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"put_TimeOut(1234)", "put_Par(1,2,3,R8:7)"}));
    EXPECT_EQ(timeout, 1234);
}

TEST(MemberDispatchKinds, AGetAnswersGetAndGetWithMethodAPutOnlyPutAMethodOnlyMethod) {
    struct Case {
        const char* name;
        DISPID id;
        WORD flags;
        std::size_t argumentCount;
        HRESULT result;
        const char* call;
    };
    const Case cases[] = {
        {"get as get", kSuccess, DISPATCH_PROPERTYGET, 0, S_OK, "get_Success()"},
        {"get as method or get", kSuccess, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, S_OK, "get_Success()"},
        {"get as method", kSuccess, DISPATCH_METHOD, 0, DISP_E_MEMBERNOTFOUND, ""},
        {"read-only as put", kSuccess, DISPATCH_PROPERTYPUT, 1, DISP_E_MEMBERNOTFOUND, ""},
        {"property get", kTimeOut, DISPATCH_PROPERTYGET, 0, S_OK, "get_TimeOut()"},
        {"property put", kTimeOut, DISPATCH_PROPERTYPUT, 1, S_OK, "put_TimeOut(1)"},
        {"put by reference", kTimeOut, DISPATCH_PROPERTYPUTREF, 1, DISP_E_MEMBERNOTFOUND, ""},
        {"method", kConfig, DISPATCH_METHOD, 0, S_OK, "Config()"},
        {"method or get", kConfig, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, S_OK, "Config()"},
        {"method as get", kConfig, DISPATCH_PROPERTYGET, 0, DISP_E_MEMBERNOTFOUND, ""},
        {"no kind at all", kConfig, 0, 0, DISP_E_MEMBERNOTFOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        Call call(c.argumentCount ? std::vector<VARIANT>{I2(1)} : std::vector<VARIANT>{},
                  c.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF) ? kPutValue
                                                                             : std::vector<DISPID>{});
        EXPECT_EQ(InvokeOn(link, c.id, c.flags, call), c.result);
        EXPECT_EQ(link.calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

TEST(MemberDispatchResults, AFailingMemberReturnsItsResultAsItIsAndNoValue) {
    for (const HRESULT failure : {LINK_E_NOTREADY, LINK_E_FAILED, LINK_E_PORTOPEN}) {
        SCOPED_TRACE(failure);
        RecordingLink link;
        link.result = failure;
        Call call({I4(1005), I4(0)});
        VARIANT result = I2(42);
        EXCEPINFO exception{};
        exception.wCode = 3;
        EXPECT_EQ(MemberDispatch::Invoke(&link, kParDWord, GUID{}, 0, DISPATCH_PROPERTYGET, call.Params(),
                                         &result, &exception, nullptr),
                  failure);
        EXPECT_EQ(result.vt, VT_I2);
        EXPECT_EQ(result.iVal, 42);
        EXPECT_EQ(exception.wCode, 3); // no error information is made up
        EXPECT_EQ(exception.scode, 0);
    }
}

TEST(MemberDispatchResults, AResultIsDroppedWithoutLossWhenTheHostWantsNoneAndAMethodGivesEmpty) {
    RecordingLink link;
    Call get({});
    EXPECT_EQ(InvokeOn(link, 0x60020006, DISPATCH_PROPERTYGET, get, nullptr), S_OK); // the text is freed
    Call method({});
    VARIANT result = I4(9);
    EXPECT_EQ(InvokeOn(link, kConfig, DISPATCH_METHOD, method, &result), S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"get_Protocol()", "Config()"}));
}

TEST(MemberDispatchResults, RequestsThatNameNoInterfaceOrMemberAreRefused) {
    RecordingLink link;
    Call call({});
    const GUID someInterface = IID_IDispatch;
    EXPECT_EQ(MemberDispatch::Invoke(&link, kSuccess, someInterface, 0, DISPATCH_PROPERTYGET, call.Params(),
                                     nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(MemberDispatch::Invoke(&link, kSuccess, GUID{}, 0, DISPATCH_PROPERTYGET, nullptr, nullptr,
                                     nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_TRUE(link.calls.empty());
}

DISPID kUnset = 0x12345;

TEST(MemberDispatchNames, ParameterNamesGiveTheirPositionsAndUnknownNamesAreMarked) {
    struct Case {
        std::vector<std::u16string> names;
        HRESULT result;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        {{u"Par", u"type", u"IPA"}, S_OK, {kPar, 2, 0}},
        {{u"packet", u"LenIn", u"buffout"}, S_OK, {kPacket, 4, 1}},
        {{u"Par", u"pVal"}, DISP_E_UNKNOWNNAME, {kPar, DISPID_UNKNOWN}},
        {{u"Par", u"nope", u"subI"}, DISP_E_UNKNOWNNAME, {kPar, DISPID_UNKNOWN, 1}},
        {{u"Pa"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"ParDWordX", u"ipa"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
        {{u""}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToAnsi(c.names[0]));
        std::vector<LPOLESTR> names;
        for (const auto& name : c.names)
            names.push_back(const_cast<LPOLESTR>(platform::AsOleText(name.c_str())));
        std::vector<DISPID> ids(names.size(), kUnset);
        EXPECT_EQ(MemberDispatch::GetIDsOfNames(GUID{}, names.data(), static_cast<UINT>(names.size()), 0,
                                                ids.data()),
                  c.result);
        EXPECT_EQ(ids, c.ids);
    }
    LPOLESTR success[] = {const_cast<LPOLESTR>(platform::AsOleText(u"Success"))};
    DISPID id = kUnset;
    EXPECT_EQ(MemberDispatch::GetIDsOfNames(IID_IDispatch, success, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST(MemberDispatchNames, ThereIsNoTypeInformation) {
    UINT count = 5;
    EXPECT_EQ(MemberDispatch::GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
    EXPECT_EQ(MemberDispatch::GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
}

} // namespace
