// An IDeviceLink that writes down every call made on it, with its arguments, as one line of text, and
// answers each get with a value of its own (so a test sees which member was reached and what it was
// given). A result can be set to fail the next calls.
#pragma once

#include "link/IDeviceLink.h"
#include "platform/Text.h"
#include "platform/UnservedDispatch.h"

#include <cstdio>
#include <string>
#include <vector>

namespace moduletest {

// The values every get hands back, one per result type.
inline constexpr SHORT kShortResult = -7;
inline constexpr LONG kLongResult = 70000;
inline constexpr FLOAT kFloatResult = 2.5f;
inline constexpr char16_t kTextResult[] = u"r\u00e9";
inline constexpr SHORT kVariantResult = 5; // as VT_I2

inline std::string VariantText(const VARIANT& value) {
    char text[64];
    switch (value.vt) {
    case VT_EMPTY:
        return "empty";
    case VT_I2:
        return "I2:" + std::to_string(value.iVal);
    case VT_I4:
        return "I4:" + std::to_string(value.lVal);
    case VT_R8:
        std::snprintf(text, sizeof text, "R8:%g", value.dblVal);
        return text;
    case VT_BSTR:
        return "BSTR:" + platform::WideToAnsi(value.bstrVal ? platform::FromOleText(value.bstrVal) : u"");
    case VT_BYREF | VT_I4:
        return "I4&:" + std::to_string(*value.plVal);
    default:
        std::snprintf(text, sizeof text, "vt%04X", value.vt);
        return text;
    }
}

class RecordingLink : public platform::UnservedDispatch<IDeviceLink> {
public:
    std::vector<std::string> calls;
    HRESULT result = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDispatch) &&
            !IsEqualGUID(iid, IID_IDeviceLink))
            return E_NOINTERFACE;
        *object = static_cast<IDeviceLink*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE get_Address(SHORT* p) override { return Get("get_Address()", p); }
    HRESULT STDMETHODCALLTYPE put_Address(SHORT v) override { return Put("put_Address(" + N(v) + ")"); }
    HRESULT STDMETHODCALLTYPE get_MsgOn(LONG* p) override { return Get("get_MsgOn()", p); }
    HRESULT STDMETHODCALLTYPE put_MsgOn(LONG v) override { return Put("put_MsgOn(" + N(v) + ")"); }
    HRESULT STDMETHODCALLTYPE get_Port(SHORT* p) override { return Get("get_Port()", p); }
    HRESULT STDMETHODCALLTYPE put_Port(SHORT v) override { return Put("put_Port(" + N(v) + ")"); }
    HRESULT STDMETHODCALLTYPE get_Protocol(BSTR* p) override { return Get("get_Protocol()", p); }
    HRESULT STDMETHODCALLTYPE put_Protocol(BSTR v) override { return Put("put_Protocol(" + T(v) + ")"); }
    HRESULT STDMETHODCALLTYPE get_TimeOut(SHORT* p) override { return Get("get_TimeOut()", p); }
    HRESULT STDMETHODCALLTYPE put_TimeOut(SHORT v) override { return Put("put_TimeOut(" + N(v) + ")"); }
    HRESULT STDMETHODCALLTYPE get_Success(LONG* p) override { return Get("get_Success()", p); }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(SHORT* p) override { return Get("get_ErrorCode()", p); }
    HRESULT STDMETHODCALLTYPE get_ErrorString(BSTR* p) override { return Get("get_ErrorString()", p); }
    HRESULT STDMETHODCALLTYPE get_Active(LONG* p) override { return Get("get_Active()", p); }
    HRESULT STDMETHODCALLTYPE get_ErrTimeOut(LONG* p) override { return Get("get_ErrTimeOut()", p); }
    HRESULT STDMETHODCALLTYPE get_Option(LONG* p) override { return Get("get_Option()", p); }
    HRESULT STDMETHODCALLTYPE put_Option(LONG v) override { return Put("put_Option(" + N(v) + ")"); }
    HRESULT STDMETHODCALLTYPE Config() override { return Put("Config()"); }
    HRESULT STDMETHODCALLTYPE Init(BSTR v) override { return Put("Init(" + T(v) + ")"); }
    HRESULT STDMETHODCALLTYPE Packet(SHORT cmd, BYTE* out, LONG lenOut, BYTE* in, LONG* lenIn) override {
        return Put("Packet(" + N(cmd) + "," + B(out) + "," + N(lenOut) + "," + B(in) + "," +
                   (lenIn ? N(*lenIn) : "null") + ")");
    }
    HRESULT STDMETHODCALLTYPE ShowMsg() override { return Put("ShowMsg()"); }
    HRESULT STDMETHODCALLTYPE get_Par(LONG ipa, LONG subI, SHORT type, VARIANT* p) override {
        calls.push_back("get_Par(" + N(ipa) + "," + N(subI) + "," + N(type) + ")");
        if (FAILED(result)) return result;
        p->vt = VT_I2;
        p->iVal = kVariantResult;
        return result;
    }
    HRESULT STDMETHODCALLTYPE put_Par(LONG ipa, LONG subI, SHORT type, VARIANT v) override {
        return Put("put_Par(" + N(ipa) + "," + N(subI) + "," + N(type) + "," + VariantText(v) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_ParDWord(LONG ipa, LONG subI, LONG* p) override {
        return Get("get_ParDWord(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE put_ParDWord(LONG ipa, LONG subI, LONG v) override {
        return Put("put_ParDWord(" + N(ipa) + "," + N(subI) + "," + N(v) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_ParFloat(LONG ipa, LONG subI, FLOAT* p) override {
        return Get("get_ParFloat(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE put_ParFloat(LONG ipa, LONG subI, FLOAT v) override {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return Put("put_ParFloat(" + N(ipa) + "," + N(subI) + "," + text + ")");
    }
    HRESULT STDMETHODCALLTYPE get_ParInt(LONG ipa, LONG subI, SHORT* p) override {
        return Get("get_ParInt(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE put_ParInt(LONG ipa, LONG subI, SHORT v) override {
        return Put("put_ParInt(" + N(ipa) + "," + N(subI) + "," + N(v) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_ParWord(LONG ipa, LONG subI, LONG* p) override {
        return Get("get_ParWord(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE put_ParWord(LONG ipa, LONG subI, LONG v) override {
        return Put("put_ParWord(" + N(ipa) + "," + N(subI) + "," + N(v) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_InputD(LONG ipa, LONG subI, LONG* p) override {
        return Get("get_InputD(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE get_InputA(LONG ipa, LONG subI, VARIANT* p) override {
        return GetVariant("get_InputA(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE get_OutputD(LONG ipa, LONG subI, LONG* p) override {
        return Get("get_OutputD(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE put_OutputD(LONG ipa, LONG subI, LONG v) override {
        return Put("put_OutputD(" + N(ipa) + "," + N(subI) + "," + N(v) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_OutputA(LONG ipa, LONG subI, VARIANT* p) override {
        return GetVariant("get_OutputA(" + N(ipa) + "," + N(subI) + ")", p);
    }
    HRESULT STDMETHODCALLTYPE put_OutputA(LONG ipa, LONG subI, VARIANT v) override {
        return Put("put_OutputA(" + N(ipa) + "," + N(subI) + "," + VariantText(v) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_ConfString(BSTR* p) override { return Get("get_ConfString()", p); }
    HRESULT STDMETHODCALLTYPE put_ConfString(BSTR v) override { return Put("put_ConfString(" + T(v) + ")"); }
    HRESULT STDMETHODCALLTYPE get_Broadcast(LONG* p) override { return Get("get_Broadcast()", p); }
    HRESULT STDMETHODCALLTYPE put_Broadcast(LONG v) override { return Put("put_Broadcast(" + N(v) + ")"); }
    HRESULT STDMETHODCALLTYPE EraseFlash(LONG addr) override { return Put("EraseFlash(" + N(addr) + ")"); }
    HRESULT STDMETHODCALLTYPE ReadMemory(LONG addr, LONG len, SHORT* buff) override {
        return Put("ReadMemory(" + N(addr) + "," + N(len) + "," + (buff ? N(*buff) : "null") + ")");
    }
    HRESULT STDMETHODCALLTYPE WriteMemory(LONG addr, LONG len, SHORT* buff) override {
        return Put("WriteMemory(" + N(addr) + "," + N(len) + "," + (buff ? N(*buff) : "null") + ")");
    }
    HRESULT STDMETHODCALLTYPE get_DeviceStatus(LONG* p) override { return Get("get_DeviceStatus()", p); }

private:
    static std::string N(long long v) { return std::to_string(v); }
    static std::string T(BSTR v) {
        return v == nullptr ? "null" : "'" + platform::WideToAnsi(platform::FromOleText(v)) + "'";
    }
    // The first byte the pointer shows, so a test sees that the host's own buffer arrived.
    static std::string B(const BYTE* p) { return p == nullptr ? "null" : "@" + std::to_string(*p); }

    HRESULT Put(std::string call) {
        calls.push_back(std::move(call));
        return result;
    }
    HRESULT Record(std::string call) {
        calls.push_back(std::move(call));
        return result;
    }
    HRESULT Get(std::string call, SHORT* p) {
        if (SUCCEEDED(Record(std::move(call)))) *p = kShortResult;
        return result;
    }
    HRESULT Get(std::string call, LONG* p) {
        if (SUCCEEDED(Record(std::move(call)))) *p = kLongResult;
        return result;
    }
    HRESULT Get(std::string call, FLOAT* p) {
        if (SUCCEEDED(Record(std::move(call)))) *p = kFloatResult;
        return result;
    }
    HRESULT Get(std::string call, BSTR* p) {
        if (SUCCEEDED(Record(std::move(call)))) *p = SysAllocString(platform::AsOleText(kTextResult));
        return result;
    }
    HRESULT GetVariant(std::string call, VARIANT* p) {
        if (SUCCEEDED(Record(std::move(call)))) {
            p->vt = VT_I2;
            p->iVal = kVariantResult;
        }
        return result;
    }
};

} // namespace moduletest
