// QvtLink: choosing the line and opening it. The line always runs at 9600 baud, even parity, 8 data bits
// and 1 stop bit; only the port and the reply timeout vary.
#include "link/QvtLink.h"

#include "catalogue/SplitFields.h"
#include "platform/ClassCreation.h"
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

const std::array<PortCodeRow, 8> PortCodes = {{
    {"COM1", 1, 1},
    {"COM2", 2, 2},
    {"COM3", 3, 4},
    {"COM4", 4, 8},
    {"COM5", 5, 9},
    {"COM6", 6, 10},
    {"COM7", 7, 11},
    {"COM8", 8, 12},
}};

namespace {

constexpr char kLineSettings[] = "9600,E,8,1";

// A text of the host, up to its first NUL, in the ANSI code page; null is empty.
std::string FromHost(BSTR text) {
    if (text == nullptr) return {};
    std::u16string_view wide(platform::FromOleText(text));
    return platform::WideToAnsi(wide);
}

// The field that names the value in "word:value": the second field, or the only one.
const std::string* ValueField(const std::vector<std::string>& fields) {
    if (fields.empty()) return nullptr;
    return fields.size() == 1 ? &fields[0] : &fields[1];
}

// The number at the start of a field, read as atoi reads it but without its undefined overflow: the low
// 32 bits of the digits' value.
std::int32_t LeadingNumber(const std::string& field) {
    std::size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    std::uint32_t value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at)
        value = value * 10u + static_cast<std::uint32_t>(field[at] - '0');
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

const PortCodeRow* RowOfCode(std::int32_t code) {
    for (const PortCodeRow& row : PortCodes)
        if (row.code == code) return &row;
    return nullptr;
}

} // namespace

std::string QvtLink::BuildLineSpec() const {
    const PortCodeRow* row = RowOfCode(PortCode);
    const int number = row != nullptr ? row->number : 1; // a code outside the table stands for COM1
    return "COM:" + std::to_string(number) + "," + kLineSettings;
}

std::string QvtLink::BuildTimeoutPart() const {
    return std::string(kProtocolName) + ":" + std::to_string(TimeoutSetting);
}

bool QvtLink::ParseTimeoutPart(const std::string& text) {
    std::vector<std::string> fields;
    SplitFields(text.c_str(), ",", fields);
    if (!fields.empty()) TimeoutSetting = LeadingNumber(fields[0]);
    return true;
}

bool QvtLink::ParsePortPart(const std::string& text) {
    std::vector<std::string> fields;
    SplitFields(text.c_str(), ",", fields);
    const std::int32_t number = fields.empty() ? 1 : LeadingNumber(fields[0]);
    if (number < 1 || number > static_cast<std::int32_t>(PortCodes.size())) return false;
    PortCode = PortCodes[static_cast<std::size_t>(number - 1)].code;
    return true;
}

HRESULT QvtLink::get_ConfString(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    const std::u16string text = platform::AnsiToWide(BuildTimeoutPart() + "#" + BuildLineSpec());
    BSTR copy = SysAllocStringLen(platform::AsOleText(text.c_str()), static_cast<UINT>(text.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    *pVal = copy;
    return S_OK;
}

HRESULT QvtLink::put_ConfString(BSTR newVal) {
    PortCode = kDefaultPortCode;
    TimeoutSetting = kDefaultTimeout;
    const std::string text = FromHost(newVal);
    if (text.empty()) return S_OK;

    std::vector<std::string> parts;
    SplitFields(text.c_str(), "#", parts);
    std::vector<std::string> fields;
    if (parts.size() >= 1) {
        SplitFields(parts[0].c_str(), ":", fields);
        if (const std::string* field = ValueField(fields)) ParseTimeoutPart(*field);
    }
    if (parts.size() >= 2) {
        SplitFields(parts[1].c_str(), ":", fields);
        // A port outside COM1 to COM8 is no error: the port stays COM1.
        if (const std::string* field = ValueField(fields)) ParsePortPart(*field);
    }
    return S_OK;
}

void QvtLink::NoteOpenFailure() {
    try {
        OpenFailure = platform::TakeErrorDescription();
        if (!OpenFailure.empty()) return;
        // No port service to ask: the class creation says why there was none.
        const char* reason = platform::LastCreationFailure();
        const PortCodeRow* row = RowOfCode(PortCode);
        std::string text = row != nullptr ? row->name : "COM1";
        text += reason != nullptr && *reason != '\0' ? std::string(": no port service: ") + reason
                                                     : ": the line could not be opened";
        OpenFailure = platform::AnsiToWide(text);
    } catch (...) {
        OpenFailure.clear(); // out of memory for the text: ErrorString falls back to the outcome's
    }
}

HRESULT QvtLink::Init(BSTR fName) {
    TearDownLine();
    OpenFailure.clear();

    Engine.reset(new (std::nothrow) QvtProtocol());
    if (!Engine) return Failed(LINK_E_NOTREADY);
    PortWrapper.reset(new (std::nothrow) CComPort());
    if (!PortWrapper) {
        Engine.reset();
        return Failed(LINK_E_NOTREADY);
    }

    // The port comes from the argument alone: one without a valid port number opens COM1.
    PortCode = kDefaultPortCode;
    const std::string name = FromHost(fName);
    if (!name.empty()) {
        std::vector<std::string> fields;
        SplitFields(name.c_str(), ":", fields);
        if (const std::string* field = ValueField(fields)) ParsePortPart(*field);
    }

    // Error information left from an earlier call must not pass for the port service's.
    platform::ClearErrorInfo();
    if (PortWrapper->open(BuildLineSpec().c_str()) == 0) {
        NoteOpenFailure();
        TearDownLine();
        return Failed(LINK_E_PORTOPEN);
    }
    Engine->ComPort = PortWrapper.get();
    Engine->SetTimeout(static_cast<unsigned short>(TimeoutSetting));
    IsActive = true;
    return S_OK;
}

HRESULT QvtLink::get_Port(SHORT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = static_cast<SHORT>(PortCode);
    return S_OK;
}

HRESULT QvtLink::put_Port(SHORT newVal) {
    PortCode = newVal;
    return S_OK;
}

HRESULT QvtLink::get_TimeOut(SHORT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = static_cast<SHORT>(TimeoutSetting);
    return S_OK;
}

HRESULT QvtLink::put_TimeOut(SHORT newVal) {
    TimeoutSetting = newVal;
    // The engine reads the same 16 bits unsigned: -1 waits 65535 ms.
    if (Engine) Engine->SetTimeout(static_cast<unsigned short>(newVal));
    return S_OK;
}

HRESULT QvtLink::get_Address(SHORT* pVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    if (pVal == nullptr) return E_POINTER;
    Engine->GetAddress(pVal);
    return S_OK;
}

HRESULT QvtLink::put_Address(SHORT newVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    Engine->SetAddress(newVal);
    return S_OK;
}
