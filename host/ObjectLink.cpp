#include "host/ObjectLink.h"

#include "platform/ClassCreation.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>

namespace qvtdevice {

namespace {

// The object keeps the largest history a drive has, 168 records of 32 bytes.
constexpr std::size_t kHistoryBufferBytes = 168 * 32;

std::string TextOf(BSTR text) {
    if (text == nullptr) return {};
    return platform::WideToAnsi(std::u16string_view(platform::FromOleText(text), SysStringLen(text)));
}

std::string HexResult(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

Value IntegerValue(ValueKind kind, std::uint32_t bits) {
    Value value;
    value.kind = kind;
    value.bits = bits;
    return value;
}

} // namespace

ObjectLink::~ObjectLink() {
    if (link_ != nullptr) link_->Release();
}

HRESULT ObjectLink::Create(std::string& why) {
    const HRESULT created =
        platform::CreateInstanceByProgId(kQvtProgId, IID_IDeviceLink, reinterpret_cast<void**>(&link_));
    if (FAILED(created)) {
        link_ = nullptr;
        why = platform::LastCreationFailure();
        if (why.empty()) why = "the class QvtDevice.Qvt.1 cannot be created (" + HexResult(created) + ")";
    }
    return created;
}

std::string ObjectLink::ErrorString() {
    BSTR text = nullptr;
    std::string result;
    if (link_->get_ErrorString(&text) == S_OK) result = TextOf(text);
    SysFreeString(text);
    return result;
}

HRESULT ObjectLink::Open(const std::string& lineText, int timeoutMs, std::string& why) {
    SetTimeout(timeoutMs);
    const std::u16string wide = platform::AnsiToWide(lineText);
    BSTR name = SysAllocString(platform::AsOleText(wide.c_str()));
    const HRESULT opened = link_->Init(name);
    SysFreeString(name);
    // After a failed Init the object's ErrorString tells why the line did not open.
    if (opened != S_OK) why = ErrorString();
    return opened;
}

HRESULT ObjectLink::SetTimeout(int timeoutMs) {
    // TimeOut is a 16-bit property that the engine reads as unsigned: 65535 travels as -1.
    return link_->put_TimeOut(static_cast<SHORT>(static_cast<std::uint16_t>(timeoutMs)));
}

HRESULT ObjectLink::SetAddress(int address) {
    return link_->put_Address(static_cast<SHORT>(address));
}

HRESULT ObjectLink::GetAddress(int& address) {
    SHORT value = 0;
    const HRESULT result = link_->get_Address(&value);
    address = value;
    return result;
}

HRESULT ObjectLink::SetBroadcast(bool on) {
    return link_->put_Broadcast(on ? 1 : 0);
}

MemberResult ObjectLink::Finish(HRESULT result) {
    MemberResult outcome;
    outcome.result = result;
    if (result == S_OK) return outcome;
    SHORT code = 0;
    link_->get_ErrorCode(&code);
    outcome.code = code;
    outcome.text = ErrorString();
    return outcome;
}

MemberResult ObjectLink::Read(Parameter parameter, ValueKind kind, Value& value) {
    const LONG number = parameter.number, sub = parameter.sub;
    HRESULT result = S_OK;
    switch (kind) {
    case ValueKind::Word:
    case ValueKind::Byte: {
        LONG word = 0;
        result = link_->get_ParWord(number, sub, &word);
        value = IntegerValue(ValueKind::Word, static_cast<std::uint32_t>(word));
        break;
    }
    case ValueKind::Int: {
        SHORT integer = 0;
        result = link_->get_ParInt(number, sub, &integer);
        value = IntegerValue(ValueKind::Int, static_cast<std::uint32_t>(static_cast<std::int32_t>(integer)));
        break;
    }
    case ValueKind::DWord: {
        LONG dword = 0;
        result = link_->get_ParDWord(number, sub, &dword);
        value = IntegerValue(ValueKind::DWord, static_cast<std::uint32_t>(dword));
        break;
    }
    case ValueKind::Float: {
        FLOAT real = 0;
        result = link_->get_ParFloat(number, sub, &real);
        value = Value{};
        value.kind = ValueKind::Float;
        value.real = real;
        break;
    }
    case ValueKind::Auto: {
        VARIANT variant;
        std::memset(&variant, 0, sizeof variant);
        variant.vt = VT_EMPTY;
        result = link_->get_Par(number, sub, VT_EMPTY, &variant);
        // The object hands a byte as VT_UI1, a word as VT_I2 and a double word as VT_I4: the width tells
        // them apart, and a word read this way is unsigned.
        switch (variant.vt) {
        case VT_UI1:
            value = IntegerValue(ValueKind::Byte, variant.bVal);
            break;
        case VT_I2:
            value = IntegerValue(ValueKind::Word, static_cast<std::uint16_t>(variant.iVal));
            break;
        case VT_I4:
            value = IntegerValue(ValueKind::DWord, static_cast<std::uint32_t>(variant.lVal));
            break;
        case VT_R4:
            value = Value{};
            value.kind = ValueKind::Float;
            value.real = variant.fltVal;
            break;
        case VT_BOOL:
            value = IntegerValue(ValueKind::Word, variant.boolVal != 0 ? 1u : 0u);
            break;
        default:
            value = IntegerValue(ValueKind::Word, 0);
            break;
        }
        break;
    }
    }
    return Finish(result);
}

MemberResult ObjectLink::Write(Parameter parameter, const Value& value) {
    const LONG number = parameter.number, sub = parameter.sub;
    HRESULT result = S_OK;
    switch (value.kind) {
    case ValueKind::Int:
        result = link_->put_ParInt(number, sub, static_cast<SHORT>(value.bits));
        break;
    case ValueKind::DWord:
        result = link_->put_ParDWord(number, sub, static_cast<LONG>(value.bits));
        break;
    case ValueKind::Float:
        result = link_->put_ParFloat(number, sub, value.real);
        break;
    default:
        result = link_->put_ParWord(number, sub, static_cast<LONG>(value.bits));
        break;
    }
    return Finish(result);
}

MemberResult ObjectLink::FetchHistory(std::vector<std::uint8_t>& records) {
    // Offset 0 asks the drive afresh; the slice holds the whole buffer and one closing byte.
    const std::size_t bytes = kHistoryBufferBytes;
    BYTE request[5] = {0, 0, 0, 0, 0};
    std::vector<BYTE> slice(bytes + 1);
    LONG length = static_cast<LONG>(slice.size());
    const HRESULT result = link_->Packet(0, request, sizeof request, slice.data(), &length);
    if (result == S_OK) records.assign(slice.begin(), slice.begin() + static_cast<std::ptrdiff_t>(bytes));
    return Finish(result);
}

MemberResult ObjectLink::Configure(std::string& confString) {
    const HRESULT shown = link_->Config();
    if (shown != S_OK) return Finish(shown);
    BSTR text = nullptr;
    const HRESULT read = link_->get_ConfString(&text);
    confString = TextOf(text);
    SysFreeString(text);
    return Finish(read);
}

} // namespace qvtdevice
