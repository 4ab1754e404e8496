#include "tools/qvt/DriveLink.h"

#include "platform/ClassCreation.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>

namespace qvt {

namespace {

constexpr int kHistoryBytes = 168 * 32;

std::string TextOf(BSTR text) {
    if (text == nullptr) return {};
    return platform::WideToAnsi(std::u16string_view(platform::FromOleText(text), SysStringLen(text)));
}

std::string HexResult(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

} // namespace

DriveLink::~DriveLink() {
    if (link_ != nullptr) link_->Release();
}

HRESULT DriveLink::Create(std::string& why) {
    const HRESULT created =
        platform::CreateInstanceByProgId(kQvtProgId, IID_IDeviceLink, reinterpret_cast<void**>(&link_));
    if (FAILED(created)) {
        link_ = nullptr;
        why = platform::LastCreationFailure();
        if (why.empty()) why = "the class QvtDevice.Qvt.1 cannot be created (" + HexResult(created) + ")";
    }
    return created;
}

HRESULT DriveLink::Open(const std::string& lineText, int timeoutMs) {
    // TimeOut is a 16-bit property that the engine reads as unsigned: 65535 travels as -1.
    link_->put_TimeOut(static_cast<SHORT>(static_cast<std::uint16_t>(timeoutMs)));
    const std::u16string wide = platform::AnsiToWide(lineText);
    BSTR name = SysAllocString(platform::AsOleText(wide.c_str()));
    const HRESULT opened = link_->Init(name);
    SysFreeString(name);
    return opened;
}

HRESULT DriveLink::SetAddress(int address) {
    return link_->put_Address(static_cast<SHORT>(address));
}

HRESULT DriveLink::SetBroadcast(bool on) {
    return link_->put_Broadcast(on ? 1 : 0);
}

Outcome DriveLink::Finish(HRESULT result) {
    Outcome outcome;
    outcome.result = result;
    if (result == S_OK) return outcome;
    SHORT code = 0;
    link_->get_ErrorCode(&code);
    outcome.code = code;
    BSTR text = nullptr;
    if (link_->get_ErrorString(&text) == S_OK) outcome.text = TextOf(text);
    SysFreeString(text);
    return outcome;
}

Outcome DriveLink::Read(int number, ValueKind kind, Reading& value) {
    HRESULT result = S_OK;
    switch (kind) {
    case ValueKind::Word:
    case ValueKind::Byte: {
        LONG word = 0;
        result = link_->get_ParWord(number, 0, &word);
        value = {ValueKind::Word, static_cast<std::uint32_t>(word), 0};
        break;
    }
    case ValueKind::Int: {
        SHORT integer = 0;
        result = link_->get_ParInt(number, 0, &integer);
        value = {ValueKind::Int, static_cast<std::uint32_t>(static_cast<std::int32_t>(integer)), 0};
        break;
    }
    case ValueKind::DWord: {
        LONG dword = 0;
        result = link_->get_ParDWord(number, 0, &dword);
        value = {ValueKind::DWord, static_cast<std::uint32_t>(dword), 0};
        break;
    }
    case ValueKind::Float: {
        FLOAT real = 0;
        result = link_->get_ParFloat(number, 0, &real);
        value = {ValueKind::Float, 0, real};
        break;
    }
    case ValueKind::Auto: {
        VARIANT variant;
        std::memset(&variant, 0, sizeof variant);
        variant.vt = VT_EMPTY;
        result = link_->get_Par(number, 0, VT_EMPTY, &variant);
        // The object hands a byte as VT_UI1, a word as VT_I2 and a double word as VT_I4: the width tells
        // them apart, and a word read this way is unsigned.
        switch (variant.vt) {
        case VT_UI1:
            value = {ValueKind::Byte, variant.bVal, 0};
            break;
        case VT_I2:
            value = {ValueKind::Word, static_cast<std::uint16_t>(variant.iVal), 0};
            break;
        case VT_I4:
            value = {ValueKind::DWord, static_cast<std::uint32_t>(variant.lVal), 0};
            break;
        case VT_R4:
            value = {ValueKind::Float, 0, variant.fltVal};
            break;
        case VT_BOOL:
            value = {ValueKind::Word, variant.boolVal != 0 ? 1u : 0u, 0};
            break;
        default:
            value = {ValueKind::Word, 0, 0};
            break;
        }
        break;
    }
    }
    return Finish(result);
}

Outcome DriveLink::Write(int number, ValueKind kind, std::int64_t integer, float real) {
    HRESULT result = S_OK;
    switch (kind) {
    case ValueKind::Int:
        result = link_->put_ParInt(number, 0, static_cast<SHORT>(integer));
        break;
    case ValueKind::DWord:
        result = link_->put_ParDWord(number, 0, static_cast<LONG>(static_cast<std::uint32_t>(integer)));
        break;
    case ValueKind::Float:
        result = link_->put_ParFloat(number, 0, real);
        break;
    default:
        result = link_->put_ParWord(number, 0, static_cast<LONG>(integer));
        break;
    }
    return Finish(result);
}

Outcome DriveLink::FetchHistory(std::vector<std::uint8_t>& records) {
    // Offset 0 asks the drive afresh; the slice holds the whole buffer and one closing byte.
    BYTE request[5] = {0, 0, 0, 0, 0};
    std::vector<BYTE> slice(kHistoryBytes + 1);
    LONG length = static_cast<LONG>(slice.size());
    const HRESULT result = link_->Packet(0, request, sizeof request, slice.data(), &length);
    if (result == S_OK) records.assign(slice.begin(), slice.begin() + kHistoryBytes);
    return Finish(result);
}

} // namespace qvt
