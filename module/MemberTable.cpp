#include "module/MemberTable.h"
#include "platform/Text.h"

namespace {

constexpr DISPID Row(int number) {
    return kFirstDispId + number - 1;
}

constexpr MemberParameter kIpa{u"ipa", VT_I4};
constexpr MemberParameter kSubI{u"subI", VT_I4};
constexpr MemberParameter kShortValue{nullptr, VT_I2};
constexpr MemberParameter kLongValue{nullptr, VT_I4};
constexpr MemberParameter kFloatValue{nullptr, VT_R4};
constexpr MemberParameter kTextValue{nullptr, VT_BSTR};
constexpr MemberParameter kVariantValue{nullptr, VT_VARIANT};

using Kind = MemberKind;

// Rows in the order of the function table, one member a line: name, dispatch identifier, kind, the number
// of arguments a host passes and their parameters, the result type, and the call of the interface's
// method with the arguments in args and the result into result. A put shares its get's identifier; the
// row number of a put is given to no member.
// clang-format off
constexpr Member kMembers[MemberTable::kMemberCount] = {
    {u"Address",      Row(1),  Kind::Get,    0, {},                                                               VT_I2,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_Address(&result->iVal); }},
    {u"Address",      Row(1),  Kind::Put,    1, {kShortValue},                                                    VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_Address(args[0].iVal); }},
    {u"MsgOn",        Row(3),  Kind::Get,    0, {},                                                               VT_I4,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_MsgOn(&result->lVal); }},
    {u"MsgOn",        Row(3),  Kind::Put,    1, {kLongValue},                                                     VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_MsgOn(args[0].lVal); }},
    {u"Port",         Row(5),  Kind::Get,    0, {},                                                               VT_I2,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_Port(&result->iVal); }},
    {u"Port",         Row(5),  Kind::Put,    1, {kShortValue},                                                    VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_Port(args[0].iVal); }},
    {u"Protocol",     Row(7),  Kind::Get,    0, {},                                                               VT_BSTR,    [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_Protocol(&result->bstrVal); }},
    {u"Protocol",     Row(7),  Kind::Put,    1, {kTextValue},                                                     VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_Protocol(args[0].bstrVal); }},
    {u"TimeOut",      Row(9),  Kind::Get,    0, {},                                                               VT_I2,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_TimeOut(&result->iVal); }},
    {u"TimeOut",      Row(9),  Kind::Put,    1, {kShortValue},                                                    VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_TimeOut(args[0].iVal); }},
    {u"Success",      Row(11), Kind::Get,    0, {},                                                               VT_I4,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_Success(&result->lVal); }},
    {u"ErrorCode",    Row(12), Kind::Get,    0, {},                                                               VT_I2,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_ErrorCode(&result->iVal); }},
    {u"ErrorString",  Row(13), Kind::Get,    0, {},                                                               VT_BSTR,    [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_ErrorString(&result->bstrVal); }},
    {u"Active",       Row(14), Kind::Get,    0, {},                                                               VT_I4,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_Active(&result->lVal); }},
    {u"ErrTimeOut",   Row(15), Kind::Get,    0, {},                                                               VT_I4,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_ErrTimeOut(&result->lVal); }},
    {u"Option",       Row(16), Kind::Get,    0, {},                                                               VT_I4,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_Option(&result->lVal); }},
    {u"Option",       Row(16), Kind::Put,    1, {kLongValue},                                                     VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_Option(args[0].lVal); }},
    {u"Config",       Row(18), Kind::Method, 0, {},                                                               VT_EMPTY,   [](IDeviceLink& link, VARIANT*, VARIANT*) { return link.Config(); }},
    {u"Init",         Row(19), Kind::Method, 1, {{u"fName", VT_BSTR}},                                            VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.Init(args[0].bstrVal); }},
    // The engine reads the offset from bytes 1 to 4 of BuffOut and writes *LenIn bytes into BuffIn.
    {u"Packet",       Row(20), Kind::Method, 5, {{u"CmdId", VT_I2}, {u"BuffOut", VT_BYREF | VT_UI1, ArgumentForm::ByteArray, 5}, {u"LenOut", VT_I4}, {u"BuffIn", VT_BYREF | VT_UI1, ArgumentForm::ByteArray, 0, 4}, {u"LenIn", VT_BYREF | VT_I4}}, VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.Packet(args[0].iVal, args[1].pbVal, args[2].lVal, args[3].pbVal, args[4].plVal); }},
    {u"ShowMsg",      Row(21), Kind::Method, 0, {},                                                               VT_EMPTY,   [](IDeviceLink& link, VARIANT*, VARIANT*) { return link.ShowMsg(); }},
    {u"Par",          Row(22), Kind::Get,    3, {kIpa, kSubI, {u"type", VT_I2}},                                  VT_VARIANT, [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_Par(args[0].lVal, args[1].lVal, args[2].iVal, result); }},
    {u"Par",          Row(22), Kind::Put,    4, {kIpa, kSubI, {u"type", VT_I2}, kVariantValue},                   VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_Par(args[0].lVal, args[1].lVal, args[2].iVal, args[3]); }},
    {u"ParDWord",     Row(24), Kind::Get,    2, {kIpa, kSubI},                                                    VT_I4,      [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_ParDWord(args[0].lVal, args[1].lVal, &result->lVal); }},
    {u"ParDWord",     Row(24), Kind::Put,    3, {kIpa, kSubI, kLongValue},                                        VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_ParDWord(args[0].lVal, args[1].lVal, args[2].lVal); }},
    {u"ParFloat",     Row(26), Kind::Get,    2, {kIpa, kSubI},                                                    VT_R4,      [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_ParFloat(args[0].lVal, args[1].lVal, &result->fltVal); }},
    {u"ParFloat",     Row(26), Kind::Put,    3, {kIpa, kSubI, kFloatValue},                                       VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_ParFloat(args[0].lVal, args[1].lVal, args[2].fltVal); }},
    {u"ParInt",       Row(28), Kind::Get,    2, {kIpa, kSubI},                                                    VT_I2,      [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_ParInt(args[0].lVal, args[1].lVal, &result->iVal); }},
    {u"ParInt",       Row(28), Kind::Put,    3, {kIpa, kSubI, kShortValue},                                       VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_ParInt(args[0].lVal, args[1].lVal, args[2].iVal); }},
    {u"ParWord",      Row(30), Kind::Get,    2, {kIpa, kSubI},                                                    VT_I4,      [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_ParWord(args[0].lVal, args[1].lVal, &result->lVal); }},
    {u"ParWord",      Row(30), Kind::Put,    3, {kIpa, kSubI, kLongValue},                                        VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_ParWord(args[0].lVal, args[1].lVal, args[2].lVal); }},
    {u"InputD",       Row(32), Kind::Get,    2, {kIpa, kSubI},                                                    VT_I4,      [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_InputD(args[0].lVal, args[1].lVal, &result->lVal); }},
    {u"InputA",       Row(33), Kind::Get,    2, {kIpa, kSubI},                                                    VT_VARIANT, [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_InputA(args[0].lVal, args[1].lVal, result); }},
    {u"OutputD",      Row(34), Kind::Get,    2, {kIpa, kSubI},                                                    VT_I4,      [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_OutputD(args[0].lVal, args[1].lVal, &result->lVal); }},
    {u"OutputD",      Row(34), Kind::Put,    3, {kIpa, kSubI, kLongValue},                                        VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_OutputD(args[0].lVal, args[1].lVal, args[2].lVal); }},
    {u"OutputA",      Row(36), Kind::Get,    2, {kIpa, kSubI},                                                    VT_VARIANT, [](IDeviceLink& link, VARIANT* args, VARIANT* result) { return link.get_OutputA(args[0].lVal, args[1].lVal, result); }},
    {u"OutputA",      Row(36), Kind::Put,    3, {kIpa, kSubI, kVariantValue},                                     VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_OutputA(args[0].lVal, args[1].lVal, args[2]); }},
    {u"ConfString",   Row(38), Kind::Get,    0, {},                                                               VT_BSTR,    [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_ConfString(&result->bstrVal); }},
    {u"ConfString",   Row(38), Kind::Put,    1, {kTextValue},                                                     VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_ConfString(args[0].bstrVal); }},
    {u"Broadcast",    Row(40), Kind::Get,    0, {},                                                               VT_I4,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_Broadcast(&result->lVal); }},
    {u"Broadcast",    Row(40), Kind::Put,    1, {kLongValue},                                                     VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.put_Broadcast(args[0].lVal); }},
    {u"EraseFlash",   Row(42), Kind::Method, 1, {{u"addr", VT_I4}},                                               VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.EraseFlash(args[0].lVal); }},
    {u"ReadMemory",   Row(43), Kind::Method, 3, {{u"addr", VT_I4}, {u"len", VT_I4}, {u"buff", VT_BYREF | VT_I2}}, VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.ReadMemory(args[0].lVal, args[1].lVal, args[2].piVal); }},
    {u"WriteMemory",  Row(44), Kind::Method, 3, {{u"addr", VT_I4}, {u"len", VT_I4}, {u"buff", VT_BYREF | VT_I2}}, VT_EMPTY,   [](IDeviceLink& link, VARIANT* args, VARIANT*) { return link.WriteMemory(args[0].lVal, args[1].lVal, args[2].piVal); }},
    {u"DeviceStatus", Row(45), Kind::Get,    0, {},                                                               VT_I4,      [](IDeviceLink& link, VARIANT*, VARIANT* result) { return link.get_DeviceStatus(&result->lVal); }},
};
// clang-format on

WORD FlagOf(MemberKind kind) {
    switch (kind) {
    case MemberKind::Get:
        return DISPATCH_PROPERTYGET;
    case MemberKind::Put:
        return DISPATCH_PROPERTYPUT;
    case MemberKind::Method:
        break;
    }
    return DISPATCH_METHOD;
}

} // namespace

std::span<const Member> MemberTable::Members() {
    return kMembers;
}

const Member* MemberTable::Find(DISPID dispId, WORD flags) {
    for (const Member& member : kMembers)
        if (member.dispId == dispId && (flags & FlagOf(member.kind)) != 0) return &member;
    return nullptr;
}

const Member* MemberTable::FindByName(const char16_t* name) {
    if (name == nullptr) return nullptr;
    for (const Member& member : kMembers)
        if (platform::SameNameIgnoringCase(member.name, name)) return &member;
    return nullptr;
}
