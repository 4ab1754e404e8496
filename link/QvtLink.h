// QvtLink: the automation object of class Qvt, through which a host drives one drive over one serial line.
// It keeps the line settings, owns the protocol engine and the line while it is active, and keeps the
// outcome of the last drive operation, from which the host reads Success, ErrorCode and ErrorString. A
// failed Init keeps why the line could not be opened, which ErrorString gives until the next operation.
//
// Identity: IQvt, IDeviceLink and IDispatch are one pointer; ISupportErrorInfo is a second one. The object
// can be the inner object of an aggregate: its IUnknown members then delegate to the outer unknown, and the
// outer one holds the object through a separate, non-delegating unknown. Each object holds one module lock
// count from creation to destruction.
#pragma once

#include "catalogue/ErrorCatalogue.h"
#include "data/SData.h"
#include "link/IDeviceLink.h"
#include "link/LinkHost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CComPort;
class QvtProtocol;

// The ports the object offers, COM1 to COM8, each kept as its port code; the order is that of the
// configuration dialog's list.
struct PortCodeRow {
    const char* name;  // "COM3"
    int number;        // 3, the n of "COM:n" in texts
    std::int32_t code; // 4
};
extern const std::array<PortCodeRow, 8> PortCodes;

// Creates a Qvt object and hands out its iid interface. With outer set, the object is aggregated and iid
// must be IID_IUnknown (CLASS_E_NOAGGREGATION otherwise); *out then receives the non-delegating unknown.
// E_POINTER for a null out, E_OUTOFMEMORY, E_NOINTERFACE. *out is null on every failure. The object keeps
// host, which must outlive it.
HRESULT CreateQvtLink(const LinkHost& host, IUnknown* outer, REFIID iid, void** out);

class QvtLink : public IQvt, public ISupportErrorInfo {
public:
    // The protocol name: the title of the message box, the word before the timeout in the configuration
    // string and what Protocol answers.
    static constexpr char kProtocolName[] = "Qvt";
    static constexpr std::int32_t kDefaultPortCode = 1; // COM1
    static constexpr std::int32_t kDefaultTimeout = 1000;
    // The source of the error information the object posts.
    static constexpr char16_t kErrorSource[] = u"QvtDevice.Qvt";

    // outer null: a standalone object. The module lock is taken here and the catalogue loaded.
    QvtLink(const LinkHost& host, IUnknown* outer);
    virtual ~QvtLink();
    QvtLink(const QvtLink&) = delete;
    QvtLink& operator=(const QvtLink&) = delete;

    // The non-delegating unknown: the object's own reference count and QueryInterface.
    IUnknown* InnerUnknown() { return &inner_; }

    // IUnknown, delegating to the controlling unknown (the outer one, or InnerUnknown()).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch: served by the module from the member table.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale,
                                            DISPID* dispIds) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispId, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // IDeviceLink, in the order of its function table.
    HRESULT STDMETHODCALLTYPE get_Address(SHORT* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Address(SHORT newVal) override;
    HRESULT STDMETHODCALLTYPE get_MsgOn(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_MsgOn(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_Port(SHORT* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Port(SHORT newVal) override;
    HRESULT STDMETHODCALLTYPE get_Protocol(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Protocol(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_TimeOut(SHORT* pVal) override;
    HRESULT STDMETHODCALLTYPE put_TimeOut(SHORT newVal) override;
    HRESULT STDMETHODCALLTYPE get_Success(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_ErrorCode(SHORT* pVal) override;
    HRESULT STDMETHODCALLTYPE get_ErrorString(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Active(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_ErrTimeOut(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_Option(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Option(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE Config() override;
    HRESULT STDMETHODCALLTYPE Init(BSTR fName) override;
    HRESULT STDMETHODCALLTYPE Packet(SHORT CmdId, BYTE* BuffOut, LONG LenOut, BYTE* BuffIn,
                                     LONG* LenIn) override;
    HRESULT STDMETHODCALLTYPE ShowMsg() override;
    HRESULT STDMETHODCALLTYPE get_Par(LONG ipa, LONG subI, SHORT type, VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Par(LONG ipa, LONG subI, SHORT type, VARIANT newVal) override;
    HRESULT STDMETHODCALLTYPE get_ParDWord(LONG ipa, LONG subI, LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ParDWord(LONG ipa, LONG subI, LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_ParFloat(LONG ipa, LONG subI, FLOAT* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ParFloat(LONG ipa, LONG subI, FLOAT newVal) override;
    HRESULT STDMETHODCALLTYPE get_ParInt(LONG ipa, LONG subI, SHORT* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ParInt(LONG ipa, LONG subI, SHORT newVal) override;
    HRESULT STDMETHODCALLTYPE get_ParWord(LONG ipa, LONG subI, LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ParWord(LONG ipa, LONG subI, LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_InputD(LONG ipa, LONG subI, LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_InputA(LONG ipa, LONG subI, VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE get_OutputD(LONG ipa, LONG subI, LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_OutputD(LONG ipa, LONG subI, LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_OutputA(LONG ipa, LONG subI, VARIANT* pVal) override;
    HRESULT STDMETHODCALLTYPE put_OutputA(LONG ipa, LONG subI, VARIANT newVal) override;
    HRESULT STDMETHODCALLTYPE get_ConfString(BSTR* pVal) override;
    HRESULT STDMETHODCALLTYPE put_ConfString(BSTR newVal) override;
    HRESULT STDMETHODCALLTYPE get_Broadcast(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_Broadcast(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE EraseFlash(LONG addr) override;
    HRESULT STDMETHODCALLTYPE ReadMemory(LONG addr, LONG len, SHORT* buff) override;
    HRESULT STDMETHODCALLTYPE WriteMemory(LONG addr, LONG len, SHORT* buff) override;
    HRESULT STDMETHODCALLTYPE get_DeviceStatus(LONG* pVal) override;

    // Line set-up texts.
    std::string BuildLineSpec() const;
    std::string BuildTimeoutPart() const;
    bool ParseTimeoutPart(const std::string& text);
    bool ParsePortPart(const std::string& text);

    // Conversions between the host's automation values and the engine's typed values.
    static TD_TYPE VarTypeToDataType(SHORT type);
    static void VariantToData(const VARIANT& value, SData& data);
    static void DataToVariant(const SData& data, VARIANT& value);

private:
    class NonDelegatingUnknown : public IUnknown {
    public:
        explicit NonDelegatingUnknown(QvtLink& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        QvtLink& owner_;
        ULONG refCount_ = 0;
    };

    // Closes and frees the line, then the engine; the object is inactive afterwards.
    void TearDownLine();
    // The part common to every parameter and packet member once the engine is there: broadcast addressing
    // around the engine operation, the outcome kept, and ShowMsg on a failure. S_OK or LINK_E_FAILED.
    template <typename Operation> HRESULT RunDriveOperation(Operation operation);
    // The catalogue text for the current outcome, or null.
    const char* OutcomeText();
    // Keeps in OpenFailure why CComPort::open just failed.
    void NoteOpenFailure();
    // Posts error information for a member that fails with failure (what script hosts show as
    // Err.Description) and returns failure.
    HRESULT Failed(HRESULT failure);

    const LinkHost& host_;
    NonDelegatingUnknown inner_;
    IUnknown* controllingUnknown_;

    std::int32_t Outcome = 0;
    // Why the last Init could not open the line, as the port service or the class creation told it; kept
    // until the next Init or drive operation, and given by ErrorString meanwhile.
    std::u16string OpenFailure;
    std::int32_t PortCode = kDefaultPortCode;
    std::int32_t TimeoutSetting = kDefaultTimeout;
    bool IsActive = false;
    bool BroadcastOn = false;
    std::int32_t MessagesOn = 0;
    std::unique_ptr<QvtProtocol> Engine;
    std::unique_ptr<CComPort> PortWrapper;
    ErrorCatalogue Catalogue;
};
