#include "protocol/QvtProtocol.h"

#include "port/CComPort.h"
#include "protocol/EngineClock.h"
#include "protocol/ParameterTables.h"

#include <cstring>

namespace {

// Until the owner sets them: the host's default reply timeout, and the broadcast address.
constexpr unsigned short kDefaultReplyTimeout = 1000;
constexpr unsigned char kDefaultAddress = 0;

} // namespace

QvtProtocol::QvtProtocol()
    : Request{}, Reply{}, Address(kDefaultAddress), History{}, ReplyTimeout(kDefaultReplyTimeout),
      ExtendedWrite(0), StatusWord(0), Name{"Qvt"}, ComPort(nullptr) {}

QvtProtocol::~QvtProtocol() = default;

int QvtProtocol::SetAddress(int address) {
    Address = static_cast<unsigned char>(address & 0xFF);
    return kOutcomeSuccess;
}

int QvtProtocol::GetAddress(short* address) {
    if (address == nullptr) return kOutcomeRefused;
    *address = Address;
    return kOutcomeSuccess;
}

void QvtProtocol::SetTimeout(unsigned short timeout) {
    ReplyTimeout = timeout;
}

void QvtProtocol::ResetLine() {
    if (ComPort != nullptr) ComPort->reset();
}

int QvtProtocol::Transact() {
    StatusWord = 0;
    // Without a port nothing can arrive.
    if (ComPort == nullptr) return kOutcomeNoReply;
    const int outcome = SendAndReceive();
    return outcome == kAskedAgain ? Repeat() : outcome;
}

int QvtProtocol::SendAndReceive() {
    // A failed send is not looked at: it shows as a missing reply.
    ComPort->put(Request, kFrameSize);
    const int received = next_ == Next::ReadFollows
                             ? ComPort->get_frame_in_run(Reply, ReplyTimeout, kFrameSize)
                             : ComPort->get_frame(Reply, ReplyTimeout, kFrameSize);
    // A frame that may answer an earlier request is no reply to this one: nothing is sent again (whether
    // the drive heard the request is not known), and the port re-synchronises the line before the next.
    if (received == 0 || received == CComPort::kFrameUnsure) return kOutcomeNoReply;
    // The port has already drained what came with bytes that make no frame.
    if (received < 0) return kOutcomeCheckError;
    if ((Reply[0] ^ Reply[1] ^ Reply[2] ^ Reply[3]) != 0) {
        // The rest of a damaged reply may still be on its way: it must not start a later reply.
        ComPort->reject_frame();
        return kOutcomeCheckError;
    }
    // An adapter that echoes hands back the request, itself a valid frame. A reply reads the same only
    // where its code is one the drive sends (a read of register 0 holding 0); anything else is the copy,
    // whichever port service let it through, and the drive's reply may be right behind it.
    if (std::memcmp(Reply, Request, kFrameSize) == 0 && !qvt::IsDriveReplyCode(Reply[0])) {
        ComPort->reject_frame();
        return kOutcomeNoReply;
    }
    // Busy and repeat both ask for the same request again; its reply is then received and checked like the
    // first, so no reply is left behind on the line.
    if (Reply[0] == qvt::kBusyCode || Reply[0] == qvt::kRepeatCode) return kAskedAgain;
    return ClassifyReply();
}

int QvtProtocol::Repeat() {
    // The clock is read only once the drive has asked for a repeat: a plain exchange never needs it.
    const qvt::EngineClock::time_point repeatsEnd = qvt::EngineNow() + RepeatTimeBound();
    for (int attempt = 1; attempt <= kMaxRepeats; ++attempt) {
        if (qvt::EngineNow() >= repeatsEnd) break;
        const int outcome = SendAndReceive();
        if (outcome != kAskedAgain) return outcome;
    }
    return kOutcomeNoReply;
}

std::chrono::milliseconds QvtProtocol::RepeatTimeBound() const {
    return kRepeatTimeouts * std::chrono::milliseconds(ReplyTimeout);
}

int QvtProtocol::ClassifyReply() {
    // The plain acceptance, nearly every reply, reports no condition: StatusWord stays 0.
    if (Reply[0] == qvt::kAcceptedCode) return kOutcomeSuccess;
    const qvt::ReplyCode& reply = qvt::ClassifyReplyCode(Reply[0]);
    StatusWord = reply.statusBit;
    switch (reply.kind) {
    case qvt::ReplyClass::Accepted:
        return kOutcomeSuccess;
    case qvt::ReplyClass::AcceptedOnlyForRegister113Write:
        return Request[0] == qvt::kRegister113WriteCommand ? kOutcomeSuccess : kOutcomeRefused;
    case qvt::ReplyClass::Refused:
        break;
    }
    return kOutcomeRefused;
}

int QvtProtocol::Exchange(std::uint8_t command, std::uint8_t dataLow, std::uint8_t dataHigh, Next next) {
    next_ = next;
    Request[0] = command;
    Request[1] = dataLow;
    Request[2] = dataHigh;
    Request[3] = static_cast<unsigned char>(command ^ dataLow ^ dataHigh);
    return Transact();
}

int QvtProtocol::ReadRegister(std::uint8_t reg, Next next) {
    return Exchange(reg, 0, 0, next);
}

int QvtProtocol::SelectEntry(std::uint8_t index) {
    return Exchange(qvt::WriteCommand(qvt::kIndexRegister), index, 0);
}

int QvtProtocol::ReadLocation(std::uint16_t location) {
    return Exchange(qvt::kLocationRead, static_cast<std::uint8_t>(location & 0xFF),
                    static_cast<std::uint8_t>(location >> 8));
}

int QvtProtocol::ReadExtendedLocation(std::uint8_t location, Next next) {
    return Exchange(qvt::kExtendedCommand, qvt::kLocationRead, location, next);
}

std::uint16_t QvtProtocol::ReplyWord() const {
    return static_cast<std::uint16_t>(Reply[1] | (Reply[2] << 8));
}
