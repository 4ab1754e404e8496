// IDispatch served from the member table: how Invoke takes its arguments (count, order, named arguments,
// coercion, references, the byte arrays of Packet), which kinds of call reach which member, what it hands
// back and how a failure is reported; and GetIDsOfNames for parameter names and unknown names.
#include "module/MemberDispatch.h"
#include "RecordingLink.h"
#include "platform/Text.h"
#include "support/Variants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::Bool;
using testsupport::Empty;
using testsupport::I2;
using testsupport::I4;
using testsupport::R8;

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

// A one-dimensional byte array, as a host passes a buffer; the variants refer to it without owning it.
class Bytes {
public:
    Bytes(ULONG size, BYTE fill, VARTYPE element = VT_UI1) : array_(SafeArrayCreateVector(element, 0, size)) {
        if (size > 0) std::memset(array_->pvData, fill, size * array_->cbElements);
    }
    ~Bytes() { SafeArrayDestroy(array_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    VARIANT ByValue() const {
        VARIANT v = Empty();
        v.vt = VT_ARRAY | (array_->cbElements == 1 ? VT_UI1 : VT_I2);
        v.parray = array_;
        return v;
    }
    VARIANT ByReference() {
        VARIANT v = Empty();
        v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
        v.pparray = &array_;
        return v;
    }
    BYTE* Data() const { return static_cast<BYTE*>(array_->pvData); }
    std::vector<BYTE> Content() const {
        return Data() == nullptr ? std::vector<BYTE>{}
                                 : std::vector<BYTE>{Data(), Data() + array_->rgsabound[0].cElements};
    }
    ULONG Locks() const { return array_->cLocks; }

private:
    SAFEARRAY* array_;
};

VARIANT ReferenceTo(VARIANT* variable) {
    VARIANT v = Empty();
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = variable;
    return v;
}

template <typename T> VARIANT Pointer(VARTYPE type, T* value) {
    VARIANT v = Empty();
    v.vt = VT_BYREF | type;
    v.byref = value;
    return v;
}

TEST(MemberDispatchArguments, PacketTakesByteArraysLargeEnoughForWhatTheEngineTouches) {
    Bytes out(5, 7), in(33, 55), shortOut(4, 7), shortIn(32, 55), shorts(33, 55, VT_I2), empty(0, 0);
    VARIANT inVariable = in.ByValue();
    VARIANT inReferenceVariable = in.ByReference();
    LONG length = 33;
    SHORT shortLength = 33;
    BYTE single = 55;
    VARIANT lengthVariable = Pointer(VT_I4, &length);
    struct Case {
        const char* name;
        std::vector<VARIANT> arguments; // CmdId, BuffOut, LenOut, BuffIn, LenIn
        HRESULT result;
        UINT argumentError;
    };
    const Case cases[] = {
        {"arrays by value", {I2(1), out.ByValue(), I4(5), in.ByValue(), Pointer(VT_I4, &length)}, S_OK, 0},
        {"arrays by reference, LenIn in a variable",
         {I2(1), out.ByReference(), I4(5), in.ByReference(), ReferenceTo(&lengthVariable)},
         S_OK,
         0},
        {"arrays in variables passed by reference",
         {I2(1), out.ByValue(), I4(5), ReferenceTo(&inVariable), Pointer(VT_I4, &length)},
         S_OK,
         0},
        {"a reference to an array in a variable",
         {I2(1), out.ByValue(), I4(5), ReferenceTo(&inReferenceVariable), Pointer(VT_I4, &length)},
         S_OK,
         0},
        {"numbers, as JScript passes them", {I2(1), I4(0), I4(5), I4(0), I4(33)}, DISP_E_TYPEMISMATCH, 3},
        {"references to single bytes",
         {I2(1), Pointer(VT_UI1, &single), I4(5), Pointer(VT_UI1, &single), Pointer(VT_I4, &length)},
         DISP_E_TYPEMISMATCH,
         3},
        {"an outgoing array without the offset's last byte",
         {I2(1), shortOut.ByValue(), I4(5), in.ByValue(), Pointer(VT_I4, &length)},
         DISP_E_TYPEMISMATCH,
         3},
        {"an incoming array one byte short of LenIn",
         {I2(1), out.ByValue(), I4(5), shortIn.ByValue(), Pointer(VT_I4, &length)},
         DISP_E_TYPEMISMATCH,
         1},
        {"an empty incoming array",
         {I2(1), out.ByValue(), I4(5), empty.ByValue(), Pointer(VT_I4, &length)},
         DISP_E_TYPEMISMATCH,
         1},
        {"an array of shorts",
         {I2(1), out.ByValue(), I4(5), shorts.ByValue(), Pointer(VT_I4, &length)},
         DISP_E_TYPEMISMATCH,
         1},
        {"LenIn by value", {I2(1), out.ByValue(), I4(5), in.ByValue(), I4(33)}, DISP_E_TYPEMISMATCH, 0},
        // The member would write a 32-bit length into a 16-bit variable.
        {"LenIn a reference to a short",
         {I2(1), out.ByValue(), I4(5), in.ByValue(), Pointer(VT_I2, &shortLength)},
         DISP_E_TYPEMISMATCH,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        Call call(c.arguments);
        UINT argumentError = 77;
        EXPECT_EQ(InvokeOn(link, kPacket, DISPATCH_METHOD, call, nullptr, &argumentError), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(link.calls, std::vector<std::string>{"Packet(1,@7,5,@55,33)"});
        } else {
            EXPECT_EQ(argumentError, c.argumentError);
            EXPECT_TRUE(link.calls.empty());
        }
        EXPECT_EQ(out.Locks(), 0u);
        EXPECT_EQ(in.Locks(), 0u);
    }
}

// Fills the whole slice and reads the whole request, as the engine does: under the address sanitizer a
// byte past either array would stop the test.
class SliceWritingLink : public RecordingLink {
public:
    BYTE* given = nullptr;
    HRESULT STDMETHODCALLTYPE Packet(SHORT, BYTE* out, LONG, BYTE* in, LONG* lenIn) override {
        given = in;
        BYTE sum = 0;
        for (int i = 0; i < 5; ++i)
            sum = static_cast<BYTE>(sum + out[i]);
        std::memset(in, sum, static_cast<std::size_t>(*lenIn));
        return S_OK;
    }
};

TEST(MemberDispatchArguments, PacketIsGivenTheArraysOwnMemoryLockedForTheCall) {
    Bytes out(5, 1), in(97, 0x77);
    LONG length = 97;
    SliceWritingLink link;
    Call call({I2(0), out.ByValue(), I4(5), in.ByReference(), Pointer(VT_I4, &length)});
    EXPECT_EQ(InvokeOn(link, kPacket, DISPATCH_METHOD, call), S_OK);
    EXPECT_EQ(link.given, in.Data());
    EXPECT_EQ(in.Content(), std::vector<BYTE>(97, 5));
    EXPECT_EQ(length, 97);
    EXPECT_EQ(in.Locks(), 0u);
}

TEST(MemberDispatchArguments, OtherPointersStillTakeAReferenceOfTheirExactType) {
    RecordingLink link;
    SHORT buffer = 9;
    LONG wide = 9;
    Call exact({I4(0), I4(1), Pointer(VT_I2, &buffer)});
    EXPECT_EQ(InvokeOn(link, 0x6002002a, DISPATCH_METHOD, exact), S_OK);
    Call wrong({I4(0), I4(1), Pointer(VT_I4, &wide)});
    UINT argumentError = 77;
    EXPECT_EQ(InvokeOn(link, 0x6002002a, DISPATCH_METHOD, wrong, nullptr, &argumentError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argumentError, 0u);
    EXPECT_EQ(link.calls, std::vector<std::string>{"ReadMemory(0,1,9)"});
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

// A link whose ErrorString holds the catalogue text of the last outcome, or why its Init failed.
class FailingLink : public RecordingLink {
public:
    HRESULT STDMETHODCALLTYPE get_ErrorString(BSTR* p) override {
        *p = errorText.empty() ? nullptr : SysAllocString(platform::AsOleText(errorText.c_str()));
        return S_OK;
    }
    std::u16string errorText = u"The drive did not answer within the reply timeout";
};

std::u16string TextOf(BSTR text) {
    return text == nullptr ? u"" : std::u16string(platform::FromOleText(text), SysStringLen(text));
}

TEST(MemberDispatchResults, AFailingMemberIsAnExceptionWithItsResultSourceAndText) {
    const char16_t* const timeout = u"The drive did not answer within the reply timeout";
    const char16_t* const noDevice = u"COM3 -> /dev/ttyUSB0: no such device";
    const struct {
        HRESULT failure;
        const char16_t* errorString; // what the link's ErrorString gives
        const char16_t* description;
    } cases[] = {
        {LINK_E_FAILED, timeout, timeout},
        {LINK_E_NOTREADY, timeout, u"The line is not open: Init has not succeeded"},
        {LINK_E_PORTOPEN, noDevice, noDevice},
        {LINK_E_PORTOPEN, u"", u"The line could not be opened"},
        {LINK_E_FAILED, u"", u"The drive operation failed"},
        {E_POINTER, timeout, u"The call failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        FailingLink link;
        link.errorText = c.errorString;
        link.result = c.failure;
        Call call({I4(1005), I4(0)});
        VARIANT result = I2(42);
        EXCEPINFO exception;
        std::memset(&exception, 0xCD, sizeof exception); // what the host's stack held
        EXPECT_EQ(MemberDispatch::Invoke(&link, kParDWord, GUID{}, 0, DISPATCH_PROPERTYGET, call.Params(),
                                         &result, &exception, nullptr),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(result.vt, VT_I2);
        EXPECT_EQ(result.iVal, 42);
        EXPECT_EQ(exception.scode, c.failure);
        EXPECT_EQ(exception.wCode, 0);
        EXPECT_EQ(TextOf(exception.bstrSource), u"QvtDevice.Qvt");
        EXPECT_EQ(TextOf(exception.bstrDescription), c.description);
        EXPECT_EQ(exception.bstrHelpFile, nullptr);
        EXPECT_EQ(exception.pfnDeferredFillIn, nullptr);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
    }
    // Without an EXCEPINFO the result is the same, as the type library's dispatch gives it on Windows.
    FailingLink link;
    link.result = LINK_E_FAILED;
    Call call({I4(1005), I4(0)});
    EXPECT_EQ(InvokeOn(link, kParDWord, DISPATCH_PROPERTYGET, call), DISP_E_EXCEPTION);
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
