// The automation interface of the class Qvt. IDeviceLink is dual: its function table, after IUnknown's and
// IDispatch's, holds the 45 members below in this order, and IDispatch reaches the same implementation by
// dispatch identifier. IQvt, the default interface, derives from it and adds nothing. The identifiers are
// fixed values of the product: never change them.
#pragma once

#include "platform/com.h"

// {E01C464F-4637-435B-8DB9-62AA234DAD43}
inline constexpr CLSID CLSID_Qvt = {
    0xE01C464F, 0x4637, 0x435B, {0x8D, 0xB9, 0x62, 0xAA, 0x23, 0x4D, 0xAD, 0x43}};
inline constexpr char kQvtClassIdText[] = "{E01C464F-4637-435B-8DB9-62AA234DAD43}";
// {74C272C7-1B6B-4139-8D56-8BF25B6B0EC3}
inline constexpr IID IID_IDeviceLink = {
    0x74C272C7, 0x1B6B, 0x4139, {0x8D, 0x56, 0x8B, 0xF2, 0x5B, 0x6B, 0x0E, 0xC3}};
// {C8C7F610-7EE3-4EF8-B962-A0DE96D39D5D}
inline constexpr IID IID_IQvt = {
    0xC8C7F610, 0x7EE3, 0x4EF8, {0xB9, 0x62, 0xA0, 0xDE, 0x96, 0xD3, 0x9D, 0x5D}};
// {40B028FB-E230-47D8-A15A-9F8851C5C060}
inline constexpr GUID LIBID_QVTDEVICELib = {
    0x40B028FB, 0xE230, 0x47D8, {0xA1, 0x5A, 0x9F, 0x88, 0x51, 0xC5, 0xC0, 0x60}};

inline constexpr char16_t kQvtProgId[] = u"QvtDevice.Qvt.1";
inline constexpr char16_t kQvtVersionIndependentProgId[] = u"QvtDevice.Qvt";

// Interface-specific failures: severity set, facility 4 (FACILITY_ITF), codes 0x500 to 0x502.
inline constexpr HRESULT LINK_E_NOTREADY = static_cast<HRESULT>(0x80040500); // no engine: Init first
inline constexpr HRESULT LINK_E_FAILED = static_cast<HRESULT>(0x80040501);   // the drive operation failed
inline constexpr HRESULT LINK_E_PORTOPEN = static_cast<HRESULT>(0x80040502); // Init could not open the line

// The dispatch identifier of member row n (1-based) is kFirstDispId + n - 1; a put shares its get's.
inline constexpr DISPID kFirstDispId = 0x60020000;

struct IDeviceLink : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Address(SHORT* pVal) = 0;    // 0x60020000
    virtual HRESULT STDMETHODCALLTYPE put_Address(SHORT newVal) = 0;   // 0x60020000
    virtual HRESULT STDMETHODCALLTYPE get_MsgOn(LONG* pVal) = 0;       // 0x60020002
    virtual HRESULT STDMETHODCALLTYPE put_MsgOn(LONG newVal) = 0;      // 0x60020002
    virtual HRESULT STDMETHODCALLTYPE get_Port(SHORT* pVal) = 0;       // 0x60020004
    virtual HRESULT STDMETHODCALLTYPE put_Port(SHORT newVal) = 0;      // 0x60020004
    virtual HRESULT STDMETHODCALLTYPE get_Protocol(BSTR* pVal) = 0;    // 0x60020006
    virtual HRESULT STDMETHODCALLTYPE put_Protocol(BSTR newVal) = 0;   // 0x60020006
    virtual HRESULT STDMETHODCALLTYPE get_TimeOut(SHORT* pVal) = 0;    // 0x60020008
    virtual HRESULT STDMETHODCALLTYPE put_TimeOut(SHORT newVal) = 0;   // 0x60020008
    virtual HRESULT STDMETHODCALLTYPE get_Success(LONG* pVal) = 0;     // 0x6002000a
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(SHORT* pVal) = 0;  // 0x6002000b
    virtual HRESULT STDMETHODCALLTYPE get_ErrorString(BSTR* pVal) = 0; // 0x6002000c
    virtual HRESULT STDMETHODCALLTYPE get_Active(LONG* pVal) = 0;      // 0x6002000d
    virtual HRESULT STDMETHODCALLTYPE get_ErrTimeOut(LONG* pVal) = 0;  // 0x6002000e
    virtual HRESULT STDMETHODCALLTYPE get_Option(LONG* pVal) = 0;      // 0x6002000f
    virtual HRESULT STDMETHODCALLTYPE put_Option(LONG newVal) = 0;     // 0x6002000f
    virtual HRESULT STDMETHODCALLTYPE Config() = 0;                    // 0x60020011
    virtual HRESULT STDMETHODCALLTYPE Init(BSTR fName) = 0;            // 0x60020012
    virtual HRESULT STDMETHODCALLTYPE Packet(SHORT CmdId, BYTE* BuffOut, LONG LenOut, BYTE* BuffIn,
                                             LONG* LenIn) = 0; // 0x60020013
    virtual HRESULT STDMETHODCALLTYPE ShowMsg() = 0;           // 0x60020014
    virtual HRESULT STDMETHODCALLTYPE get_Par(LONG ipa, LONG subI, SHORT type,
                                              VARIANT* pVal) = 0; // 0x60020015
    virtual HRESULT STDMETHODCALLTYPE put_Par(LONG ipa, LONG subI, SHORT type,
                                              VARIANT newVal) = 0;                          // 0x60020015
    virtual HRESULT STDMETHODCALLTYPE get_ParDWord(LONG ipa, LONG subI, LONG* pVal) = 0;    // 0x60020017
    virtual HRESULT STDMETHODCALLTYPE put_ParDWord(LONG ipa, LONG subI, LONG newVal) = 0;   // 0x60020017
    virtual HRESULT STDMETHODCALLTYPE get_ParFloat(LONG ipa, LONG subI, FLOAT* pVal) = 0;   // 0x60020019
    virtual HRESULT STDMETHODCALLTYPE put_ParFloat(LONG ipa, LONG subI, FLOAT newVal) = 0;  // 0x60020019
    virtual HRESULT STDMETHODCALLTYPE get_ParInt(LONG ipa, LONG subI, SHORT* pVal) = 0;     // 0x6002001b
    virtual HRESULT STDMETHODCALLTYPE put_ParInt(LONG ipa, LONG subI, SHORT newVal) = 0;    // 0x6002001b
    virtual HRESULT STDMETHODCALLTYPE get_ParWord(LONG ipa, LONG subI, LONG* pVal) = 0;     // 0x6002001d
    virtual HRESULT STDMETHODCALLTYPE put_ParWord(LONG ipa, LONG subI, LONG newVal) = 0;    // 0x6002001d
    virtual HRESULT STDMETHODCALLTYPE get_InputD(LONG ipa, LONG subI, LONG* pVal) = 0;      // 0x6002001f
    virtual HRESULT STDMETHODCALLTYPE get_InputA(LONG ipa, LONG subI, VARIANT* pVal) = 0;   // 0x60020020
    virtual HRESULT STDMETHODCALLTYPE get_OutputD(LONG ipa, LONG subI, LONG* pVal) = 0;     // 0x60020021
    virtual HRESULT STDMETHODCALLTYPE put_OutputD(LONG ipa, LONG subI, LONG newVal) = 0;    // 0x60020021
    virtual HRESULT STDMETHODCALLTYPE get_OutputA(LONG ipa, LONG subI, VARIANT* pVal) = 0;  // 0x60020023
    virtual HRESULT STDMETHODCALLTYPE put_OutputA(LONG ipa, LONG subI, VARIANT newVal) = 0; // 0x60020023
    virtual HRESULT STDMETHODCALLTYPE get_ConfString(BSTR* pVal) = 0;                       // 0x60020025
    virtual HRESULT STDMETHODCALLTYPE put_ConfString(BSTR newVal) = 0;                      // 0x60020025
    virtual HRESULT STDMETHODCALLTYPE get_Broadcast(LONG* pVal) = 0;                        // 0x60020027
    virtual HRESULT STDMETHODCALLTYPE put_Broadcast(LONG newVal) = 0;                       // 0x60020027
    virtual HRESULT STDMETHODCALLTYPE EraseFlash(LONG addr) = 0;                            // 0x60020029
    virtual HRESULT STDMETHODCALLTYPE ReadMemory(LONG addr, LONG len, SHORT* buff) = 0;     // 0x6002002a
    virtual HRESULT STDMETHODCALLTYPE WriteMemory(LONG addr, LONG len, SHORT* buff) = 0;    // 0x6002002b
    virtual HRESULT STDMETHODCALLTYPE get_DeviceStatus(LONG* pVal) = 0;                     // 0x6002002c
};

// The default interface of Qvt: the same members.
struct IQvt : public IDeviceLink {};
