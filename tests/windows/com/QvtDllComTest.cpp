// The registered module as a COM host sees it: identity, IDispatch from the type library, the type library
// against the member table, Packet on an object without a line and through IDispatch, the module's unload
// rule, and the resources it carries.
#include "QvtDllTest.h"

#include "module/MemberTable.h"
#include "support/Variants.h"

#include <cstring>
#include <string>
#include <vector>

namespace qvtdlltest {
namespace {

using testsupport::I2;
using testsupport::I4;

using ComIdentity = RegisteredQvtTest;

TEST_F(ComIdentity, TheDualInterfacesAreOnePointerAndIUnknownIsTheSameFromEveryInterface) {
    IQvt* qvt = Qvt();
    ComRef<IUnknown> unknown;
    ComRef<IDeviceLink> link;
    ComRef<IDispatch> dispatch;
    ComRef<IQvt> again;
    ComRef<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(qvt->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.Out())), S_OK);
    ASSERT_EQ(qvt->QueryInterface(IID_IDeviceLink, reinterpret_cast<void**>(link.Out())), S_OK);
    ASSERT_EQ(qvt->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Out())), S_OK);
    ASSERT_EQ(qvt->QueryInterface(IID_IQvt, reinterpret_cast<void**>(again.Out())), S_OK);
    ASSERT_EQ(qvt->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(errorInfo.Out())), S_OK);
    EXPECT_EQ(static_cast<void*>(link.Get()), static_cast<void*>(qvt));
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(qvt));
    EXPECT_EQ(static_cast<void*>(again.Get()), static_cast<void*>(qvt));

    for (IUnknown* from : {static_cast<IUnknown*>(link.Get()), static_cast<IUnknown*>(errorInfo.Get())}) {
        ComRef<IUnknown> identity;
        ASSERT_EQ(from->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Out())), S_OK);
        EXPECT_EQ(identity.Get(), unknown.Get());
    }

    void* none = &none;
    EXPECT_EQ(qvt->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ComIdentity, OnlyIQvtSupportsErrorInformation) {
    ComRef<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(Qvt()->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(errorInfo.Out())), S_OK);
    const struct {
        const char* name;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"IQvt", &IID_IQvt, S_OK},
        {"IDeviceLink", &IID_IDeviceLink, S_FALSE},
        {"IDispatch", &IID_IDispatch, S_FALSE},
        {"IUnknown", &IID_IUnknown, S_FALSE},
        {"ISupportErrorInfo", &IID_ISupportErrorInfo, S_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(*c.iid), c.expected);
    }
}

// The member table as a host knows it: every member's name and dispatch identifier.
struct NamedMember {
    const wchar_t* name;
    DISPID dispId;
};
constexpr NamedMember kNamedMembers[] = {
    {L"Address", 0x60020000},     {L"Address", 0x60020000},     {L"MsgOn", 0x60020002},
    {L"MsgOn", 0x60020002},       {L"Port", 0x60020004},        {L"Port", 0x60020004},
    {L"Protocol", 0x60020006},    {L"Protocol", 0x60020006},    {L"TimeOut", 0x60020008},
    {L"TimeOut", 0x60020008},     {L"Success", 0x6002000a},     {L"ErrorCode", 0x6002000b},
    {L"ErrorString", 0x6002000c}, {L"Active", 0x6002000d},      {L"ErrTimeOut", 0x6002000e},
    {L"Option", 0x6002000f},      {L"Option", 0x6002000f},      {L"Config", 0x60020011},
    {L"Init", 0x60020012},        {L"Packet", 0x60020013},      {L"ShowMsg", 0x60020014},
    {L"Par", 0x60020015},         {L"Par", 0x60020015},         {L"ParDWord", 0x60020017},
    {L"ParDWord", 0x60020017},    {L"ParFloat", 0x60020019},    {L"ParFloat", 0x60020019},
    {L"ParInt", 0x6002001b},      {L"ParInt", 0x6002001b},      {L"ParWord", 0x6002001d},
    {L"ParWord", 0x6002001d},     {L"InputD", 0x6002001f},      {L"InputA", 0x60020020},
    {L"OutputD", 0x60020021},     {L"OutputD", 0x60020021},     {L"OutputA", 0x60020023},
    {L"OutputA", 0x60020023},     {L"ConfString", 0x60020025},  {L"ConfString", 0x60020025},
    {L"Broadcast", 0x60020027},   {L"Broadcast", 0x60020027},   {L"EraseFlash", 0x60020029},
    {L"ReadMemory", 0x6002002a},  {L"WriteMemory", 0x6002002b}, {L"DeviceStatus", 0x6002002c},
};
static_assert(std::size(kNamedMembers) == 45);

using ComDispatch = RegisteredQvtTest;

TEST_F(ComDispatch, EveryMemberNameGivesItsDispatchIdentifierInAnyCase) {
    for (const NamedMember& member : kNamedMembers) {
        SCOPED_TRACE(testing::Message() << std::string(member.name, member.name + wcslen(member.name)));
        std::wstring lower(member.name);
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(towlower(c));
        for (std::wstring name : {std::wstring(member.name), lower}) {
            LPOLESTR names[] = {name.data()};
            DISPID id = 0;
            ASSERT_EQ(Qvt()->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
            EXPECT_EQ(id, member.dispId);
        }
    }
}

TEST_F(ComDispatch, ParameterNamesGiveTheirPositionsAndUnknownNamesAreRefused) {
    std::wstring member = L"ParDWord", ipa = L"ipa", subI = L"subI", wrong = L"pVal2", nothing = L"Nothing";
    LPOLESTR withParameters[] = {member.data(), subI.data(), ipa.data()};
    DISPID ids[3] = {};
    ASSERT_EQ(Qvt()->GetIDsOfNames(GUID_NULL, withParameters, 3, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 0x60020017);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);

    LPOLESTR badParameter[] = {member.data(), wrong.data()};
    ASSERT_EQ(Qvt()->GetIDsOfNames(GUID_NULL, badParameter, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 0x60020017);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    LPOLESTR unknown[] = {nothing.data()};
    EXPECT_EQ(Qvt()->GetIDsOfNames(GUID_NULL, unknown, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);

    const IID other = IID_IQvt;
    EXPECT_EQ(Qvt()->GetIDsOfNames(other, unknown, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(ComDispatch, TheTypeInformationIsThatOfIDeviceLinkFromTheModulesLibrary) {
    UINT count = 0;
    ASSERT_EQ(Qvt()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComRef<ITypeInfo> info;
    ASSERT_EQ(Qvt()->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Out()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IDeviceLink));
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
    info->ReleaseTypeAttr(attributes);
    ComRef<ITypeInfo> none;
    EXPECT_EQ(Qvt()->GetTypeInfo(1, LOCALE_USER_DEFAULT, none.Out()), DISP_E_BADINDEX);
    EXPECT_EQ(none.Get(), nullptr);
}

// One Invoke: arguments last first, a put's value named DISPID_PROPERTYPUT.
struct Call {
    IDispatch* target;
    HRESULT Run(DISPID id, WORD flags, std::vector<VARIANT> lastFirst, VARIANT* result,
                EXCEPINFO* exception = nullptr) {
        DISPID putName = DISPID_PROPERTYPUT;
        DISPPARAMS params{lastFirst.data(), nullptr, static_cast<UINT>(lastFirst.size()), 0};
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &putName;
            params.cNamedArgs = 1;
        }
        UINT argumentError = 0;
        return target->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception,
                              &argumentError);
    }
};

TEST_F(ComDispatch, InvokeReachesTheFunctionTableWithTheArgumentsCoerced) {
    Call call{Qvt()};
    HostString text(L"2500");
    VARIANT byText;
    VariantInit(&byText);
    byText.vt = VT_BSTR;
    byText.bstrVal = text.Get();
    ASSERT_EQ(call.Run(0x60020008, DISPATCH_PROPERTYPUT, {byText}, nullptr), S_OK);
    SHORT timeout = 0;
    ASSERT_EQ(Qvt()->get_TimeOut(&timeout), S_OK);
    EXPECT_EQ(timeout, 2500);

    ASSERT_EQ(Qvt()->put_MsgOn(-5), S_OK);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(call.Run(0x60020002, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, -5);

    VariantInit(&result);
    ASSERT_EQ(call.Run(0x60020006, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(result.bstrVal, SysStringLen(result.bstrVal)), L"Qvt");
    VariantClear(&result);

    // Broadcast put 7 reads back as 1.
    ASSERT_EQ(call.Run(0x60020027, DISPATCH_PROPERTYPUT, {I4(7)}, nullptr), S_OK);
    LONG broadcast = 0;
    ASSERT_EQ(Qvt()->get_Broadcast(&broadcast), S_OK);
    EXPECT_EQ(broadcast, 1);
}

// Frees the texts an Invoke left in it.
struct Exception {
    EXCEPINFO info{};
    Exception() = default;
    Exception(const Exception&) = delete;
    Exception& operator=(const Exception&) = delete;
    ~Exception() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
    static std::wstring Text(BSTR text) {
        return text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
    }
    std::wstring Source() const { return Text(info.bstrSource); }
    std::wstring Description() const { return Text(info.bstrDescription); }
};

TEST_F(ComDispatch, AFailingMemberComesBackAsAnExceptionWithItsResultSourceAndText) {
    Call call{Qvt()};
    // Before Init: ParDWord get(1005, 0) and Address get need the engine.
    const struct {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> lastFirst;
    } cases[] = {
        {"ParDWord get", 0x60020017, DISPATCH_PROPERTYGET, {I4(0), I4(1005)}},
        {"Address get", 0x60020000, DISPATCH_PROPERTYGET, {}},
        {"ParInt put", 0x6002001b, DISPATCH_PROPERTYPUT, {I2(3), I4(0), I4(1005)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT result;
        VariantInit(&result);
        Exception exception;
        EXPECT_EQ(call.Run(c.id, c.flags, c.lastFirst, &result, &exception.info), DISP_E_EXCEPTION);
        EXPECT_EQ(exception.info.scode, LINK_E_NOTREADY);
        EXPECT_EQ(exception.info.wCode, 0);
        EXPECT_EQ(exception.Source(), L"QvtDevice.Qvt");
        EXPECT_EQ(exception.Description(), L"The line is not open: Init has not succeeded");
        VariantClear(&result);
    }
}

// The system's type library dispatch gives DISP_E_EXCEPTION also to a host that passed no EXCEPINFO: the
// member table's dispatch (Packet here, everything elsewhere) does the same.
TEST_F(ComDispatch, WithoutRoomForTheExceptionAFailingMemberStillGivesDispException) {
    Call call{Qvt()};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call.Run(0x60020017, DISPATCH_PROPERTYGET, {I4(0), I4(1005)}, &result, nullptr),
              DISP_E_EXCEPTION);
    VariantClear(&result);
    SAFEARRAY* request = SafeArrayCreateVector(VT_UI1, 0, 5);
    SAFEARRAY* slice = SafeArrayCreateVector(VT_UI1, 0, 33);
    VARIANT outArray, inArray;
    VariantInit(&outArray);
    VariantInit(&inArray);
    outArray.vt = inArray.vt = VT_ARRAY | VT_UI1;
    outArray.parray = request;
    inArray.parray = slice;
    LONG length = 33;
    VARIANT lengthReference;
    VariantInit(&lengthReference);
    lengthReference.vt = VT_BYREF | VT_I4;
    lengthReference.plVal = &length;
    EXPECT_EQ(call.Run(0x60020013, DISPATCH_METHOD, {lengthReference, inArray, I4(5), outArray, I2(0)},
                       nullptr, nullptr),
              DISP_E_EXCEPTION);
    SafeArrayDestroy(request);
    SafeArrayDestroy(slice);
}

TEST_F(ComDispatch, CallsThatNameNoMemberOrTheWrongKindAreRefused) {
    Call call{Qvt()};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call.Run(0x60020001, DISPATCH_PROPERTYGET, {}, &result), DISP_E_MEMBERNOTFOUND);
    // Success has no put, Config no get.
    EXPECT_EQ(call.Run(0x6002000a, DISPATCH_PROPERTYPUT, {I4(0)}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call.Run(0x60020011, DISPATCH_PROPERTYPUT, {I4(0)}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call.Run(0x60020017, DISPATCH_PROPERTYGET, {I4(1005)}, &result), DISP_E_BADPARAMCOUNT);
    SHORT timeout = 0;
    ASSERT_EQ(Qvt()->get_TimeOut(&timeout), S_OK);
    EXPECT_EQ(timeout, 1000);
}

// The library that registration entered, compared member by member with the table that the module's code
// serves IDispatch from elsewhere.
class ComTypeLibrary : public RegisteredQvtTest {
protected:
    void SetUp() override {
        RegisteredQvtTest::SetUp();
        ASSERT_EQ(LoadRegTypeLib(LIBID_QVTDEVICELib, 1, 0, LOCALE_NEUTRAL, library_.Out()), S_OK);
    }
    ComRef<ITypeLib> library_;
};

std::string Narrow(const BSTR text) {
    std::string narrow;
    for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i)
        narrow += static_cast<char>(text[i]);
    return narrow;
}

std::string Narrow(const char16_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text)
        narrow += static_cast<char>(*text);
    return narrow;
}

INVOKEKIND InvokeKindOf(MemberKind kind) {
    switch (kind) {
    case MemberKind::Get:
        return INVOKE_PROPERTYGET;
    case MemberKind::Put:
        return INVOKE_PROPERTYPUT;
    default:
        return INVOKE_FUNC;
    }
}

// The table's parameter type as the library writes it: a pointer is VT_PTR to the pointee.
void ExpectType(const TYPEDESC& actual, VARTYPE expected) {
    if ((expected & VT_BYREF) != 0) {
        ASSERT_EQ(actual.vt, VT_PTR);
        EXPECT_EQ(actual.lptdesc->vt, expected & ~VT_BYREF);
    } else {
        EXPECT_EQ(actual.vt, expected);
    }
}

TEST_F(ComTypeLibrary, TheLibraryAndItsClassCarryTheirNamesAndIdentifiers) {
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_QVTDEVICELib));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    library_->ReleaseTLibAttr(attributes);

    const struct {
        const IID* guid;
        const char* name;
        const char* help;
        TYPEKIND kind;
    } types[] = {
        {&LIBID_QVTDEVICELib, "QVTDEVICELib", "QvtDevice 1.0 Type Library", TKIND_MAX},
        {&CLSID_Qvt, "Qvt", "Qvt Class", TKIND_COCLASS},
        {&IID_IQvt, "IQvt", "IQvt Interface", TKIND_DISPATCH},
        {&IID_IDeviceLink, "IDeviceLink", "IDeviceLink Interface", TKIND_DISPATCH},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        HostString name, help;
        if (t.kind == TKIND_MAX) {
            ASSERT_EQ(library_->GetDocumentation(-1, name.Out(), help.Out(), nullptr, nullptr), S_OK);
        } else {
            ComRef<ITypeInfo> info;
            ASSERT_EQ(library_->GetTypeInfoOfGuid(*t.guid, info.Out()), S_OK);
            TYPEATTR* type = nullptr;
            ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
            EXPECT_EQ(type->typekind, t.kind);
            if (t.kind == TKIND_DISPATCH) {
                EXPECT_NE(type->wTypeFlags & TYPEFLAG_FDUAL, 0);
            }
            info->ReleaseTypeAttr(type);
            ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Out(), help.Out(), nullptr, nullptr), S_OK);
        }
        EXPECT_EQ(Narrow(name.Get()), t.name);
        EXPECT_EQ(Narrow(help.Get()), t.help);
    }

    // The class's default interface is IQvt, which derives from IDeviceLink and adds nothing.
    ComRef<ITypeInfo> qvtClass, defaultInterface, iqvtFunctions, base;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_Qvt, qvtClass.Out()), S_OK);
    INT flags = 0;
    ASSERT_EQ(qvtClass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE reference = 0;
    ASSERT_EQ(qvtClass->GetRefTypeOfImplType(0, &reference), S_OK);
    ASSERT_EQ(qvtClass->GetRefTypeInfo(reference, defaultInterface.Out()), S_OK);
    ASSERT_EQ(defaultInterface->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference), S_OK);
    ASSERT_EQ(defaultInterface->GetRefTypeInfo(reference, iqvtFunctions.Out()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(iqvtFunctions->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->guid, IID_IQvt));
    EXPECT_EQ(type->cFuncs, 0);
    iqvtFunctions->ReleaseTypeAttr(type);
    ASSERT_EQ(iqvtFunctions->GetRefTypeOfImplType(0, &reference), S_OK);
    ASSERT_EQ(iqvtFunctions->GetRefTypeInfo(reference, base.Out()), S_OK);
    ASSERT_EQ(base->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->guid, IID_IDeviceLink));
    base->ReleaseTypeAttr(type);
}

TEST_F(ComTypeLibrary, IDeviceLinkHasTheMemberTableInFunctionTableOrder) {
    ComRef<ITypeInfo> dispatchView, functions;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_IDeviceLink, dispatchView.Out()), S_OK);
    HREFTYPE reference = 0;
    ASSERT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference), S_OK);
    ASSERT_EQ(dispatchView->GetRefTypeInfo(reference, functions.Out()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(functions->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->typekind, TKIND_INTERFACE);
    EXPECT_EQ(type->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
              TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
    const auto members = MemberTable::Members();
    ASSERT_EQ(static_cast<std::size_t>(type->cFuncs), members.size());
    functions->ReleaseTypeAttr(type);

    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        SCOPED_TRACE(testing::Message() << "row " << i + 1 << " " << Narrow(member.name));
        FUNCDESC* function = nullptr;
        ASSERT_EQ(functions->GetFuncDesc(static_cast<UINT>(i), &function), S_OK);
        EXPECT_EQ(function->memid, member.dispId);
        EXPECT_EQ(function->invkind, InvokeKindOf(member.kind));
        // After the three functions of IUnknown and the four of IDispatch.
        EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT);
        const bool hasResult = member.resultType != VT_EMPTY;
        ASSERT_EQ(static_cast<std::size_t>(function->cParams), member.parameterCount + (hasResult ? 1 : 0));

        BSTR names[Member::kMaxParameters + 2] = {};
        UINT nameCount = 0;
        ASSERT_EQ(functions->GetNames(function->memid, names, Member::kMaxParameters + 2, &nameCount), S_OK);
        EXPECT_EQ(Narrow(names[0]), Narrow(member.name));
        const auto parameters = member.Parameters();
        for (std::size_t p = 0; p < parameters.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "parameter " << p);
            ExpectType(function->lprgelemdescParam[p].tdesc, parameters[p].type);
            EXPECT_EQ(function->lprgelemdescParam[p].paramdesc.wParamFlags &
                          (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL),
                      0);
            if (parameters[p].name != nullptr) {
                ASSERT_GT(nameCount, p + 1);
                EXPECT_EQ(Narrow(names[p + 1]), Narrow(parameters[p].name));
            }
        }
        if (hasResult) {
            const ELEMDESC& result = function->lprgelemdescParam[parameters.size()];
            ASSERT_EQ(result.tdesc.vt, VT_PTR);
            EXPECT_EQ(result.tdesc.lptdesc->vt, member.resultType);
            EXPECT_EQ(result.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
            ASSERT_EQ(nameCount, parameters.size() + 2);
            EXPECT_EQ(Narrow(names[parameters.size() + 1]), "pVal");
        }
        for (UINT n = 0; n < nameCount; ++n)
            SysFreeString(names[n]);
        functions->ReleaseFuncDesc(function);
    }
}

using ComPacket = RegisteredQvtTest;
using DrivePacket = RegisteredQvtTest;

TEST_F(ComPacket, WithoutALineNothingIsExchangedAndTheBuffersStayAsPassed) {
    unsigned char out[8], in[32];
    std::memset(out, 0xA5, sizeof out);
    std::memset(in, 0x5A, sizeof in);
    LONG lengthIn = 77;
    EXPECT_EQ(Qvt()->Packet(1, out, sizeof out, in, &lengthIn), LINK_E_NOTREADY);
    for (unsigned char byte : out)
        EXPECT_EQ(byte, 0xA5);
    for (unsigned char byte : in)
        EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(lengthIn, 77);
    SHORT code = -1;
    ASSERT_EQ(Qvt()->get_ErrorCode(&code), S_OK);
    EXPECT_EQ(code, 0);
}

// A one-dimensional array of bytes, as a host hands a buffer through IDispatch.
class ByteArray {
public:
    ByteArray(ULONG size, BYTE fill, VARTYPE element = VT_UI1)
        : array_(SafeArrayCreateVector(element, 0, size)) {
        BYTE* data = nullptr;
        if (array_ != nullptr && SafeArrayAccessData(array_, reinterpret_cast<void**>(&data)) == S_OK) {
            std::memset(data, fill, size * array_->cbElements);
            SafeArrayUnaccessData(array_);
        }
    }
    ~ByteArray() { SafeArrayDestroy(array_); }
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    VARIANT ByValue() {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = array_;
        return v;
    }
    VARIANT ByReference() {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
        v.pparray = &array_;
        return v;
    }
    VARIANT Of(VARTYPE element) {
        VARIANT v = ByValue();
        v.vt = VT_ARRAY | element;
        return v;
    }
    std::vector<BYTE> Bytes() const {
        const BYTE* data = static_cast<const BYTE*>(array_->pvData);
        return std::vector<BYTE>(data, data + array_->rgsabound[0].cElements * array_->cbElements);
    }
    ULONG Locks() const { return array_->cLocks; }
    void Set(std::size_t index, BYTE value) { static_cast<BYTE*>(array_->pvData)[index] = value; }

private:
    SAFEARRAY* array_;
};

VARIANT ReferenceTo(VARIANT* variable) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = variable;
    return v;
}

VARIANT LongReference(LONG* value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = value;
    return v;
}

constexpr DISPID kPacket = 0x60020013;

// Through IDispatch the buffers of Packet are byte arrays whose sizes bound what the engine may touch:
// anything else is refused before the member runs (here it would fail for want of a line).
TEST_F(ComPacket, ThroughIDispatchTheBuffersAreByteArraysLargeEnoughForTheSlice) {
    ByteArray out(5, 0), in(33, 0x5A), shortOut(4, 0), shortIn(32, 0x5A), shorts(33, 0, VT_I2);
    VARIANT inVariable = in.ByValue();
    LONG length = 33;
    BYTE single = 0x5A;
    VARIANT singleByte;
    VariantInit(&singleByte);
    singleByte.vt = VT_BYREF | VT_UI1;
    singleByte.pbVal = &single;
    const struct {
        const char* name;
        std::vector<VARIANT> lastFirst; // LenIn, BuffIn, LenOut, BuffOut, CmdId
        HRESULT result;
        UINT argumentError;
    } cases[] = {
        {"arrays by value and by reference",
         {LongReference(&length), in.ByReference(), I4(5), out.ByValue(), I2(1)},
         DISP_E_EXCEPTION,
         0},
        {"the incoming array in a variable passed by reference",
         {LongReference(&length), ReferenceTo(&inVariable), I4(5), out.ByReference(), I2(1)},
         DISP_E_EXCEPTION,
         0},
        {"numbers, as JScript passes them", {I4(33), I4(0), I4(5), I4(0), I2(1)}, DISP_E_TYPEMISMATCH, 3},
        {"a reference to one byte for the slice",
         {LongReference(&length), singleByte, I4(5), out.ByValue(), I2(1)},
         DISP_E_TYPEMISMATCH,
         1},
        {"an outgoing array of 4 bytes",
         {LongReference(&length), in.ByValue(), I4(5), shortOut.ByValue(), I2(1)},
         DISP_E_TYPEMISMATCH,
         3},
        {"an incoming array one byte short of LenIn",
         {LongReference(&length), shortIn.ByValue(), I4(5), out.ByValue(), I2(1)},
         DISP_E_TYPEMISMATCH,
         1},
        {"an array of shorts",
         {LongReference(&length), shorts.Of(VT_I2), I4(5), out.ByValue(), I2(1)},
         DISP_E_TYPEMISMATCH,
         1},
        {"LenIn by value", {I4(33), in.ByValue(), I4(5), out.ByValue(), I2(1)}, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VARIANT> lastFirst = c.lastFirst;
        DISPPARAMS params{lastFirst.data(), nullptr, static_cast<UINT>(lastFirst.size()), 0};
        Exception exception;
        UINT argumentError = 77;
        EXPECT_EQ(Qvt()->Invoke(kPacket, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                &exception.info, &argumentError),
                  c.result);
        if (c.result == DISP_E_EXCEPTION) {
            EXPECT_EQ(exception.info.scode, LINK_E_NOTREADY); // it reached the member
        } else {
            EXPECT_EQ(argumentError, c.argumentError);
        }
        EXPECT_EQ(in.Bytes(), std::vector<BYTE>(33, 0x5A));
        EXPECT_EQ(shortIn.Bytes(), std::vector<BYTE>(32, 0x5A));
        EXPECT_EQ(single, 0x5A);
        EXPECT_EQ(length, 33);
        EXPECT_EQ(in.Locks(), 0u);
        EXPECT_EQ(out.Locks(), 0u);
    }
}

// The port service registered and COM<QVT_TEST_COM> mapped to the virtual drive: a slice fetched through
// IDispatch into a byte array is the slice the function table gives, and a slice the engine refuses comes
// back with the outcome's catalogue text.
TEST_F(DrivePacket, ThroughIDispatchTheSliceFillsTheByteArray) {
    const std::string com = Environment("QVT_TEST_COM");
    if (com.empty()) GTEST_SKIP() << "QVT_TEST_COM names no COM port mapped to the virtual drive";
    const std::wstring line = L"COM:" + std::wstring(com.begin(), com.end());
    HostString lineText(line.c_str());
    ASSERT_EQ(Qvt()->Init(lineText.Get()), S_OK);
    // However many records the engine knows of (a read of 65004 would tell it), both slices are read
    // afresh from the same drive.
    BYTE request[5] = {0, 0, 0, 0, 0};
    std::vector<BYTE> expected(97, 0x77);
    LONG length = 97;
    ASSERT_EQ(Qvt()->Packet(0, request, 5, expected.data(), &length), S_OK);
    ASSERT_EQ(expected[96], 0xAA);

    ByteArray out(5, 0), in(97, 0x77);
    std::vector<VARIANT> lastFirst = {LongReference(&length), in.ByReference(), I4(5), out.ByValue(), I2(0)};
    DISPPARAMS params{lastFirst.data(), nullptr, 5, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Qvt()->Invoke(kPacket, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                            nullptr, nullptr),
              S_OK);
    EXPECT_EQ(in.Bytes(), expected);
    EXPECT_EQ(length, 97);
    EXPECT_EQ(in.Locks(), 0u);

    // Offset 8192 lies past the history: the engine refuses it (outcome 1) and copies nothing.
    ByteArray past(5, 0), untouched(97, 0x77);
    past.Set(2, 0x20);
    lastFirst = {LongReference(&length), untouched.ByValue(), I4(5), past.ByValue(), I2(0)};
    params = {lastFirst.data(), nullptr, 5, 0};
    Exception exception;
    EXPECT_EQ(Qvt()->Invoke(kPacket, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                            &exception.info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.info.scode, LINK_E_FAILED);
    EXPECT_EQ(exception.Source(), L"QvtDevice.Qvt");
    HostString text;
    ASSERT_EQ(Qvt()->get_ErrorString(text.Out()), S_OK);
    EXPECT_EQ(text.Text(), L"The drive refused the request or the request could not be made");
    EXPECT_EQ(exception.Description(), text.Text());
    EXPECT_EQ(untouched.Bytes(), std::vector<BYTE>(97, 0x77));
}

TEST(ComModule, TheModuleStaysWhileAnObjectOrAServerLockIsLeft) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ComRef<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Qvt, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(factory.Out())),
              S_OK);
    HMODULE module = ModuleOf(factory.Get());
    ASSERT_NE(module, nullptr);
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto canUnloadNow =
        reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);

    ComRef<IQvt> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQvt, reinterpret_cast<void**>(first.Out())), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQvt, reinterpret_cast<void**>(second.Out())), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    first.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    second.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);

    // Only Qvt is served, and aggregation hands out only the inner unknown.
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    void* other = &other;
    EXPECT_EQ(getClassObject(IID_IQvt, IID_IClassFactory, &other), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(other, nullptr);
    ComRef<IUnknown> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(outer.Out())),
              S_OK);
    void* aggregated = &aggregated;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IQvt, &aggregated), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
    factory.Reset();
    outer.Reset();
    CoUninitialize();
}

// The dialog template resource, read field by field: what the dialog manager will build.
class TemplateReader {
public:
    explicit TemplateReader(const unsigned char* at) : at_(at) {}
    WORD Word() {
        WORD value;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    DWORD Dword() {
        DWORD value;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    SHORT Short() { return static_cast<SHORT>(Word()); }
    BYTE Byte() { return *at_++; }
    // A text, or an ordinal written as "#n".
    std::string TextOrOrdinal() {
        WORD first = Word();
        if (first == 0xFFFF) return "#" + std::to_string(Word());
        std::string text;
        for (; first != 0; first = Word())
            text += static_cast<char>(first);
        return text;
    }
    void AlignDword(const unsigned char* base) {
        while ((at_ - base) % 4 != 0)
            ++at_;
    }
    void Skip(std::size_t bytes) { at_ += bytes; }

private:
    const unsigned char* at_;
};

struct TemplateControl {
    DWORD id;
    std::string windowClass;
    std::string text;
    SHORT x, y, width, height;
    DWORD style;
};

TEST(ComResources, TheDialogTemplateIsTheConfigurationDialog) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        ComRef<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_Qvt, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(factory.Out())),
                  S_OK);
        HMODULE module = ModuleOf(factory.Get());
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
        ASSERT_NE(found, nullptr);
        const auto* base = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        ASSERT_NE(base, nullptr);
        TemplateReader reader(base);
        EXPECT_EQ(reader.Word(), 1);      // extended template
        EXPECT_EQ(reader.Word(), 0xFFFF); // extended template
        reader.Dword();                   // help id
        EXPECT_EQ(reader.Dword(), static_cast<DWORD>(WS_EX_TOOLWINDOW));
        EXPECT_EQ(reader.Dword(),
                  static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
        const WORD controlCount = reader.Word();
        EXPECT_EQ(reader.Short(), 0);
        EXPECT_EQ(reader.Short(), 0);
        EXPECT_EQ(reader.Short(), 127);
        EXPECT_EQ(reader.Short(), 111);
        EXPECT_EQ(reader.TextOrOrdinal(), ""); // no menu
        EXPECT_EQ(reader.TextOrOrdinal(), ""); // the dialog manager's own class
        EXPECT_EQ(reader.TextOrOrdinal(), "Qvt config");
        EXPECT_EQ(reader.Word(), 8); // points
        reader.Word();               // weight
        reader.Byte();               // italic
        reader.Byte();               // character set
        EXPECT_EQ(reader.TextOrOrdinal(), "MS Sans Serif");

        constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
        const TemplateControl expected[] = {
            {1, "#128", "OK", 11, 94, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
            {2, "#128", "Cancel", 65, 94, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
            {0xFFFFFFFF, "#128", " Communication ", 3, 3, 121, 43, kChild | BS_GROUPBOX},
            {0xFFFFFFFF, "#130", "Port", 22, 22, 14, 8, kChild | SS_LEFT | WS_GROUP},
            {201, "#133", "", 48, 20, 57, 55, kChild | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
            {0xFFFFFFFF, "#128", " Protocol ", 3, 49, 121, 40, kChild | BS_GROUPBOX},
            {0xFFFFFFFF, "#130", "Timeout", 23, 67, 26, 8, kChild | SS_LEFT | WS_GROUP},
            {202, "#129", "", 64, 65, 40, 12, kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
        };
        ASSERT_EQ(controlCount, std::size(expected));
        for (const TemplateControl& control : expected) {
            SCOPED_TRACE(control.text);
            reader.AlignDword(base);
            reader.Dword(); // help id
            EXPECT_EQ(reader.Dword(), 0u);
            EXPECT_EQ(reader.Dword(), control.style);
            EXPECT_EQ(reader.Short(), control.x);
            EXPECT_EQ(reader.Short(), control.y);
            EXPECT_EQ(reader.Short(), control.width);
            EXPECT_EQ(reader.Short(), control.height);
            EXPECT_EQ(reader.Dword(), control.id);
            EXPECT_EQ(reader.TextOrOrdinal(), control.windowClass);
            EXPECT_EQ(reader.TextOrOrdinal(), control.text);
            reader.Skip(reader.Word()); // creation data
        }
    }
    CoUninitialize();
}

TEST(ComResources, TheModuleCarriesItsTypeLibraryScriptAndVersion) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        ComRef<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_Qvt, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(factory.Out())),
                  S_OK);
        HMODULE module = ModuleOf(factory.Get());
        EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), "TYPELIB"), nullptr);

        HRSRC script = FindResourceA(module, MAKEINTRESOURCEA(101), "REGISTRY");
        ASSERT_NE(script, nullptr);
        const std::string text(static_cast<const char*>(LockResource(LoadResource(module, script))),
                               SizeofResource(module, script));
        EXPECT_EQ(text.rfind("HKCR\n{\n", 0), 0u);
        EXPECT_NE(text.find("InprocServer32 = s '%MODULE%'"), std::string::npos);
        EXPECT_NE(text.find("val ThreadingModel = s 'Apartment'"), std::string::npos);

        HRSRC version = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16) /* RT_VERSION */);
        ASSERT_NE(version, nullptr);
        const auto* block = static_cast<const unsigned char*>(LockResource(LoadResource(module, version)));
        // VS_VERSIONINFO: three words, its key "VS_VERSION_INFO", then the fixed part on a 4-byte boundary.
        const std::size_t fixedAt = (6 + sizeof(L"VS_VERSION_INFO") + 3) / 4 * 4;
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, block + fixedAt, sizeof fixed);
        EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
        EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
    }
    CoUninitialize();
}

} // namespace
} // namespace qvtdlltest
