// QvtLink: reading and writing drive parameters, fetching the history, and reporting the last outcome.
// Every member builds its typed value on the spot, runs one engine operation under the broadcast
// addressing, keeps the outcome, and converts the value for the host only on success.
#include "link/QvtLink.h"

#include "platform/UserInterface.h"
#include "protocol/QvtProtocol.h"

template <typename Operation> HRESULT QvtLink::RunDriveOperation(Operation operation) {
    short savedAddress = 0;
    Engine->GetAddress(&savedAddress);
    if (BroadcastOn) Engine->SetAddress(0);
    Outcome = operation(*Engine);
    OpenFailure.clear();
    // The host's address comes back whatever the outcome.
    if (BroadcastOn) Engine->SetAddress(savedAddress);
    if (Outcome != QvtProtocol::kOutcomeSuccess) {
        ShowMsg();
        return Failed(LINK_E_FAILED);
    }
    return S_OK;
}

TD_TYPE QvtLink::VarTypeToDataType(SHORT type) {
    switch (static_cast<VARTYPE>(type)) {
    case VT_I2:
        return TD_SHORT;
    case VT_I4:
        return TD_LONG;
    case VT_R4:
    case VT_R8:
        return TD_FLOAT;
    case VT_BOOL:
        return TD_BOOL;
    case VT_UI1:
        return TD_BYTE;
    case VT_UI2:
        return TD_WORD;
    case VT_UI4:
        return TD_DWORD;
    default:
        return TD_NONE;
    }
}

void QvtLink::VariantToData(const VARIANT& value, SData& data) {
    switch (value.vt) {
    case VT_I2:
        data = static_cast<short>(value.iVal);
        break;
    case VT_I4:
        data = static_cast<long>(value.lVal);
        break;
    case VT_R4:
        data = value.fltVal;
        break;
    case VT_R8: {
        // Stored clamped to the float range.
        double number = value.dblVal;
        data.SetType(TD_FLOAT);
        data.SetData(&number);
        break;
    }
    case VT_BOOL:
        data = value.boolVal != 0;
        break;
    case VT_UI1:
        data = static_cast<unsigned char>(value.bVal);
        break;
    case VT_UI2:
        data = static_cast<unsigned short>(value.uiVal);
        break;
    case VT_UI4:
        data = static_cast<unsigned long>(value.ulVal);
        break;
    default:
        break; // stays untyped; the engine refuses to write it
    }
}

void QvtLink::DataToVariant(const SData& data, VARIANT& value) {
    switch (data.GetType()) {
    case TD_CHAR:
    case TD_BYTE:
    case TD_HEX8: {
        unsigned char number = 0;
        data.GetData(number);
        value.vt = VT_UI1;
        value.bVal = number;
        break;
    }
    case TD_BOOL: {
        bool truth = false;
        data.GetData(truth);
        value.vt = VT_BOOL;
        value.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    }
    case TD_SHORT:
    case TD_WORD:
    case TD_HEX16: {
        short number = 0;
        data.GetData(number);
        value.vt = VT_I2;
        value.iVal = number;
        break;
    }
    case TD_LONG:
    case TD_DWORD:
    case TD_HEX32: {
        long number = 0;
        data.GetData(number);
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(number);
        break;
    }
    case TD_FLOAT: {
        float number = 0;
        data.GetData(number);
        value.vt = VT_R4;
        value.fltVal = number;
        break;
    }
    default:
        break; // left as the host passed it
    }
}

namespace {

// The value a by-reference variant of a listed type refers to, as a plain variant: script hosts pass their
// variables by reference. Any other variant is returned as it is.
VARIANT Dereferenced(const VARIANT& value) {
    if ((value.vt & VT_BYREF) == 0 || value.byref == nullptr) return value;
    VARIANT plain;
    VariantInit(&plain);
    switch (static_cast<VARTYPE>(value.vt & ~VT_BYREF)) {
    case VT_I2:
        plain.vt = VT_I2;
        plain.iVal = *value.piVal;
        break;
    case VT_I4:
        plain.vt = VT_I4;
        plain.lVal = *value.plVal;
        break;
    case VT_R4:
        plain.vt = VT_R4;
        plain.fltVal = *value.pfltVal;
        break;
    case VT_R8:
        plain.vt = VT_R8;
        plain.dblVal = *value.pdblVal;
        break;
    case VT_BOOL:
        plain.vt = VT_BOOL;
        plain.boolVal = *value.pboolVal;
        break;
    case VT_UI1:
        plain.vt = VT_UI1;
        plain.bVal = *value.pbVal;
        break;
    case VT_UI2:
        plain.vt = VT_UI2;
        plain.uiVal = *value.puiVal;
        break;
    case VT_UI4:
        plain.vt = VT_UI4;
        plain.ulVal = *value.pulVal;
        break;
    case VT_VARIANT:
        // A reference to a variant: one level further, never into another reference.
        if (value.pvarVal != nullptr && (value.pvarVal->vt & VT_BYREF) == 0) return *value.pvarVal;
        return value;
    default:
        return value;
    }
    return plain;
}

} // namespace

HRESULT QvtLink::get_Par(LONG ipa, LONG subI, SHORT type, VARIANT* pVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    if (pVal == nullptr) return E_POINTER;
    SData data;
    data.SetType(VarTypeToDataType(type));
    const HRESULT result =
        RunDriveOperation([&](QvtProtocol& engine) { return engine.ReadParameter(ipa, subI, &data); });
    if (result == S_OK) DataToVariant(data, *pVal);
    return result;
}

HRESULT QvtLink::put_Par(LONG ipa, LONG subI, SHORT, VARIANT newVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    SData data;
    VariantToData(Dereferenced(newVal), data);
    return RunDriveOperation([&](QvtProtocol& engine) { return engine.WriteParameter(ipa, subI, &data); });
}

HRESULT QvtLink::get_ParDWord(LONG ipa, LONG subI, LONG* pVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    if (pVal == nullptr) return E_POINTER;
    SData data;
    data.SetType(TD_DWORD);
    const HRESULT result =
        RunDriveOperation([&](QvtProtocol& engine) { return engine.ReadParameter(ipa, subI, &data); });
    if (result == S_OK) {
        long number = 0;
        data.GetData(number); // truncated toward zero, low 32 bits
        *pVal = static_cast<LONG>(number);
    }
    return result;
}

HRESULT QvtLink::put_ParDWord(LONG ipa, LONG subI, LONG newVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    SData data(static_cast<unsigned long>(static_cast<ULONG>(newVal)));
    return RunDriveOperation([&](QvtProtocol& engine) { return engine.WriteParameter(ipa, subI, &data); });
}

HRESULT QvtLink::get_ParFloat(LONG ipa, LONG subI, FLOAT* pVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    if (pVal == nullptr) return E_POINTER;
    SData data;
    data.SetType(TD_FLOAT);
    const HRESULT result =
        RunDriveOperation([&](QvtProtocol& engine) { return engine.ReadParameter(ipa, subI, &data); });
    if (result == S_OK) data.GetData(*pVal);
    return result;
}

HRESULT QvtLink::put_ParFloat(LONG ipa, LONG subI, FLOAT newVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    SData data(newVal);
    return RunDriveOperation([&](QvtProtocol& engine) { return engine.WriteParameter(ipa, subI, &data); });
}

HRESULT QvtLink::get_ParInt(LONG ipa, LONG subI, SHORT* pVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    if (pVal == nullptr) return E_POINTER;
    SData data; // no type: the engine gives the value its own
    const HRESULT result =
        RunDriveOperation([&](QvtProtocol& engine) { return engine.ReadParameter(ipa, subI, &data); });
    if (result == S_OK) {
        short number = 0;
        data.GetData(number); // truncated toward zero, low 16 bits
        *pVal = number;
    }
    return result;
}

HRESULT QvtLink::put_ParInt(LONG ipa, LONG subI, SHORT newVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    SData data(static_cast<short>(newVal));
    return RunDriveOperation([&](QvtProtocol& engine) { return engine.WriteParameter(ipa, subI, &data); });
}

HRESULT QvtLink::get_ParWord(LONG ipa, LONG subI, LONG* pVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    if (pVal == nullptr) return E_POINTER;
    SData data;
    data.SetType(TD_WORD);
    const HRESULT result =
        RunDriveOperation([&](QvtProtocol& engine) { return engine.ReadParameter(ipa, subI, &data); });
    if (result == S_OK) {
        long number = 0;
        data.GetData(number);
        *pVal = static_cast<LONG>(number);
    }
    return result;
}

HRESULT QvtLink::put_ParWord(LONG ipa, LONG subI, LONG newVal) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    SData data(static_cast<unsigned short>(newVal));
    return RunDriveOperation([&](QvtProtocol& engine) { return engine.WriteParameter(ipa, subI, &data); });
}

HRESULT QvtLink::Packet(SHORT CmdId, BYTE* BuffOut, LONG LenOut, BYTE* BuffIn, LONG* LenIn) {
    if (!Engine) return Failed(LINK_E_NOTREADY);
    if (BuffOut == nullptr || BuffIn == nullptr || LenIn == nullptr) return E_POINTER;
    // LONG is not the engine's 32-bit type on every system: the length goes through one of its own.
    std::int32_t incomingLength = *LenIn;
    const HRESULT result = RunDriveOperation([&](QvtProtocol& engine) {
        return engine.ExchangePacket(CmdId, BuffOut, LenOut, BuffIn, &incomingLength);
    });
    if (result == S_OK) *LenIn = incomingLength;
    return result;
}

HRESULT QvtLink::ShowMsg() {
    if (MessagesOn == 0) return S_OK;
    const char* text = OutcomeText();
    // The box's answer is of no interest: it only reports.
    platform::ShowMessageBox(text != nullptr ? text : "", kProtocolName, platform::kMessageBoxOkExclamation);
    return S_OK;
}
