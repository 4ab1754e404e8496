// The protocol engine against a port service whose replies are cut from the input: parameter reads and
// writes and history slices, each reply a frame with or without its check byte, a busy or repeat reply,
// a garbled frame, part of a frame or nothing. The engine reaches the service through CComPort, which
// creates it by the port service's ProgID, as in a host.
//
// Input: a header, up to kMaxOperations operations of kOperationSize bytes, then the reply stream.
//   header[0]  bit 0: the service tells frames apart (IPortFrames); bit 1: every send fails;
//              bits 2-4: the reply timeout (kTimeouts); bits 5-7: HistoryCount at the start (kHistoryCounts)
//   header[1]  the number of operations, 1 to kMaxOperations
//   operation  kind, number low, number high, number's upper 16 bits (as one byte twice), flags, 4 value
//              bytes (see RunOperation)
//   stream     one control byte per reply (see StreamedPortService::Receive)
// No input makes more than kMaxReplies replies: after that every reply times out, and since the engine
// never repeats a failed exchange every operation then ends at its next one.
//
// What must hold: every request is a frame with its check byte, each followed by exactly one receive of
// four bytes within the engine's timeout; a frame with a wrong check byte, or the same as its request with
// a code no drive's reply has, is handed back (RejectFrame) before anything else happens on the line; the
// outcome is 0, 1, 3 or 111 and agrees with the last reply; a failed read leaves the value as it was and a
// write never changes it; a history slice copies only from History into exactly the bytes it was given, and a
// refused one touches nothing; the shared variables hold only the values the drive can give them.
#include "data/SData.h"
#include "fuzz/support/InProcessPortService.h"
#include "port/CComPort.h"
#include "protocol/ParameterTables.h"
#include "protocol/QvtProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fuzzsupport::Check;

constexpr std::size_t kMaxReplies = 300;
constexpr int kMaxOperations = 8;
constexpr std::size_t kHeaderSize = 2;
constexpr std::size_t kOperationSize = 9;
constexpr unsigned short kTimeouts[8] = {0, 1, 20, 100, 500, 1000, 30000, 65535};
// The drive sets 64 or 168; the others reach the engine only from outside, and must not reach past History.
constexpr std::int32_t kHistoryCounts[8] = {0, 0, 64, 168, 168, 1, 200, -7};
constexpr unsigned char kUntouched = 0x5C;
constexpr unsigned char kSliceEndMark = 0xAA;
constexpr std::uint8_t kBusyCode = 0x41;
constexpr std::uint8_t kRepeatCode = 0x47;

// Numbers whose reads and writes are sequences of their own, for kind 3.
constexpr std::uint16_t kKnownNumbers[] = {1005,  1020,  1130,  2000,  2006,  2103,  3000,  3100,
                                           3110,  3120,  3140,  3150,  3151,  3160,  3300,  3301,
                                           4100,  4899,  65000, 65001, 65002, 65003, 65004, 65009,
                                           65010, 65011, 65024, 65279, 65280, 65535, 999,   3299};

// What the engine was last given for a request.
// Copy: a frame the same as its request, whose code no drive's reply has (an echoing adapter's copy).
enum class Received { Nothing, Frame, BadCheck, Garbled, Busy, Timeout, Copy };

class ByteStream {
public:
    ByteStream() = default;
    ByteStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
};

std::uint8_t CheckByte(const BYTE* frame) {
    return static_cast<std::uint8_t>(frame[0] ^ frame[1] ^ frame[2]);
}

class StreamedPortService final : public fuzzsupport::InProcessPortService {
public:
    void Start(const std::uint8_t* stream, std::size_t size, bool frames, bool sendsFail,
               unsigned short timeout) {
        SetOffersFrames(frames);
        stream_ = ByteStream(stream, size);
        frames_ = frames;
        sendsFail_ = sendsFail;
        timeout_ = timeout;
        replies_ = 0;
        awaitingReply_ = false;
        awaitingReject_ = false;
        last_ = Received::Nothing;
    }
    Received Last() const { return last_; }
    void ForgetLast() { last_ = Received::Nothing; }
    bool Idle() const { return !awaitingReply_ && !awaitingReject_; }

    HRESULT STDMETHODCALLTYPE Reset() override {
        Check(Idle());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Put(const BYTE* buffer, ULONG length) override {
        Check(Idle());
        Check(buffer != nullptr && length == QvtProtocol::kFrameSize);
        Check(CheckByte(buffer) == buffer[3]);
        std::memcpy(request_, buffer, sizeof request_);
        awaitingReply_ = true;
        return sendsFail_ ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override {
        return Receive(buffer, count, timeout, false);
    }
    HRESULT STDMETHODCALLTYPE GetFrame(BYTE* buffer, ULONG count, ULONG timeout) override {
        Check(frames_);
        return Receive(buffer, count, timeout, true);
    }
    HRESULT STDMETHODCALLTYPE RejectFrame() override {
        Check(frames_ && awaitingReject_ && (last_ == Received::BadCheck || last_ == Received::Copy));
        awaitingReject_ = false;
        return S_OK;
    }

private:
    // Control byte modulo 6: 0 three bytes and their check byte; 1 four bytes as they come; 2 nothing in
    // time; 3 a count (modulo 4) of bytes, then nothing; 4 four bytes that make no trustworthy frame (a
    // plain Get takes them as a reply); 5 a busy (or, by the next byte's bit 0, repeat) reply.
    HRESULT Receive(BYTE* buffer, ULONG count, ULONG timeout, bool framed) {
        Check(awaitingReply_);
        awaitingReply_ = false;
        Check(buffer != nullptr && count == QvtProtocol::kFrameSize && timeout == timeout_);
        last_ = Received::Timeout;
        if (replies_ >= kMaxReplies || stream_.Empty()) return E_FAIL;
        ++replies_;
        BYTE frame[QvtProtocol::kFrameSize];
        switch (stream_.Next() % 6) {
        case 0:
            for (int i = 0; i < 3; ++i)
                frame[i] = stream_.Next();
            frame[3] = CheckByte(frame);
            break;
        case 1:
            for (BYTE& byte : frame)
                byte = stream_.Next();
            break;
        case 2:
            return E_FAIL;
        case 3: {
            const std::size_t partial = stream_.Next() % QvtProtocol::kFrameSize;
            for (std::size_t i = 0; i < partial; ++i)
                buffer[i] = stream_.Next();
            return E_FAIL;
        }
        case 4:
            for (BYTE& byte : frame)
                byte = stream_.Next();
            if (framed) {
                std::memcpy(buffer, frame, sizeof frame);
                last_ = Received::Garbled;
                return PORT_E_GARBLED;
            }
            break;
        default:
            frame[0] = (stream_.Next() & 1) != 0 ? kRepeatCode : kBusyCode;
            frame[1] = 0;
            frame[2] = 0;
            frame[3] = frame[0];
            break;
        }
        std::memcpy(buffer, frame, sizeof frame);
        if (CheckByte(frame) != frame[3]) {
            last_ = Received::BadCheck;
            awaitingReject_ = frames_;
        } else if (std::memcmp(frame, request_, sizeof frame) == 0 && !qvt::IsDriveReplyCode(frame[0])) {
            last_ = Received::Copy;
            awaitingReject_ = frames_;
        } else {
            last_ = frame[0] == kBusyCode || frame[0] == kRepeatCode ? Received::Busy : Received::Frame;
        }
        return S_OK;
    }

    ByteStream stream_;
    bool frames_ = false;
    bool sendsFail_ = false;
    unsigned short timeout_ = 0;
    std::size_t replies_ = 0;
    bool awaitingReply_ = false;
    bool awaitingReject_ = false;
    Received last_ = Received::Nothing;
    BYTE request_[QvtProtocol::kFrameSize] = {};
};

StreamedPortService& Service() {
    static StreamedPortService service;
    static const bool served = (fuzzsupport::ServeAsPortService(service), true);
    (void)served;
    return service;
}

void CheckOutcome(int outcome, Received last) {
    switch (last) {
    case Received::Nothing: // no exchange: the engine answered itself
    case Received::Frame:
        Check(outcome == QvtProtocol::kOutcomeSuccess || outcome == QvtProtocol::kOutcomeRefused);
        break;
    case Received::BadCheck:
    case Received::Garbled:
        Check(outcome == QvtProtocol::kOutcomeCheckError);
        break;
    case Received::Busy: // still busy when the repeats ran out
    case Received::Timeout:
    case Received::Copy:
        Check(outcome == QvtProtocol::kOutcomeNoReply);
        break;
    }
}

struct ValueBytes {
    TD_TYPE type;
    char bytes[4];
    bool operator==(const ValueBytes& other) const {
        return type == other.type && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
    }
};

ValueBytes BytesOf(const SData& value) {
    ValueBytes out{value.GetType(), {}};
    value.BufferGet(out.bytes);
    return out;
}

std::int32_t Signed32(std::uint32_t bits) {
    return static_cast<std::int32_t>(bits);
}

// A history slice at an offset and length taken from the operation, into a buffer of exactly that length
// (or a single byte where no slice of that length can be right, which must then stay untouched).
void RunSlice(QvtProtocol& engine, StreamedPortService& service, const std::uint8_t* op) {
    const std::uint8_t flags = op[4];
    const std::int32_t offset =
        op[3] == 0 ? static_cast<std::int16_t>(op[1] | op[2] << 8)
                   : Signed32(std::uint32_t{op[3]} << 24 | std::uint32_t{op[2]} << 8 | op[1]);
    const std::int32_t length =
        op[8] == 0 ? static_cast<std::int16_t>(op[5] | op[6] << 8)
                   : Signed32(std::uint32_t{op[8]} << 24 | std::uint32_t{op[7]} << 16 | op[6] << 8 | op[5]);
    unsigned char outgoing[5] = {
        op[0], static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8),
        static_cast<unsigned char>(offset >> 16), static_cast<unsigned char>(offset >> 24)};
    const bool fits = length >= 1 && length <= static_cast<std::int32_t>(QvtProtocol::kHistorySize) + 1;
    std::vector<unsigned char> incoming(fits ? static_cast<std::size_t>(length) : 1, kUntouched);
    std::int32_t claimed = length;

    service.ForgetLast();
    const int outcome = engine.ExchangePacket(
        static_cast<short>(op[7]), (flags & 0x40) != 0 ? nullptr : outgoing, 5,
        (flags & 0x10) != 0 ? nullptr : incoming.data(), (flags & 0x20) != 0 ? nullptr : &claimed);
    CheckOutcome(outcome, service.Last());
    Check(claimed == length);
    if (outcome != QvtProtocol::kOutcomeSuccess) {
        Check(std::all_of(incoming.begin(), incoming.end(), [](unsigned char b) { return b == kUntouched; }));
        return;
    }
    Check(offset >= 0 && fits &&
          std::int64_t{offset} + length - 1 <= std::int64_t{QvtProtocol::kHistorySize});
    Check(std::memcmp(incoming.data(), engine.History + offset, static_cast<std::size_t>(length - 1)) == 0);
    Check(incoming.back() == kSliceEndMark);
    if (offset != 0) return;
    // A fresh copy: each record the drive keeps holds its number, mask and high byte only, and the rest of
    // History is zero.
    const std::size_t records = static_cast<std::size_t>(std::clamp<std::int32_t>(
        QvtProtocol::HistoryCount.load(), 0, static_cast<std::int32_t>(QvtProtocol::kHistoryRecordCount)));
    for (std::size_t i = 0; i < QvtProtocol::kHistorySize; ++i) {
        const std::size_t record = i / QvtProtocol::kHistoryRecordSize;
        const std::size_t at = i % QvtProtocol::kHistoryRecordSize;
        if (record < records && (at == 0 || at == 2 || at == 3 || at == 6)) continue;
        Check(engine.History[i] == 0);
    }
}

// Kinds (modulo 4): 0 read, 1 write, 2 history slice, 3 a read (flags bit 7: a write) of a number from
// kKnownNumbers. Flags: the value's type modulo 12; bit 4 no value at all. The 4 value bytes are the
// value's buffer.
void RunOperation(QvtProtocol& engine, StreamedPortService& service, const std::uint8_t* op) {
    const int kind = op[0] % 4;
    if (kind == 2) return RunSlice(engine, service, op);
    const std::uint8_t flags = op[4];
    std::int32_t number =
        Signed32(std::uint32_t{op[3]} << 24 | std::uint32_t{op[3]} << 16 | op[2] << 8 | op[1]);
    bool write = kind == 1;
    if (kind == 3) {
        number = kKnownNumbers[op[1] % std::size(kKnownNumbers)];
        write = (flags & 0x80) != 0;
    }
    SData value;
    value.SetType(static_cast<TD_TYPE>((flags & 0x0F) % 12));
    const char buffer[4] = {static_cast<char>(op[5]), static_cast<char>(op[6]), static_cast<char>(op[7]),
                            static_cast<char>(op[8])};
    value.BufferSet(buffer);
    const ValueBytes before = BytesOf(value);
    SData* given = (flags & 0x10) != 0 ? nullptr : &value;

    service.ForgetLast();
    const int outcome =
        write ? engine.WriteParameter(number, op[2], given) : engine.ReadParameter(number, op[2], given);
    CheckOutcome(outcome, service.Last());
    const bool status = (number & 0xFFFF) == 65001;
    if (write || (outcome != QvtProtocol::kOutcomeSuccess && !status)) Check(BytesOf(value) == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderSize) return 0;
    StreamedPortService& service = Service();
    const std::uint8_t flags = data[0];
    const unsigned short timeout = kTimeouts[(flags >> 2) & 7];
    const std::int32_t initialCount = kHistoryCounts[flags >> 5];
    const std::size_t operations =
        std::min<std::size_t>(data[1] % kMaxOperations + 1, (size - kHeaderSize) / kOperationSize);
    const std::uint8_t* stream = data + kHeaderSize + operations * kOperationSize;
    service.Start(stream, size - static_cast<std::size_t>(stream - data), (flags & 1) != 0, (flags & 2) != 0,
                  timeout);

    // The shared variables as a module that has just been loaded has them (or as another engine left them).
    QvtProtocol::VariantA = 0;
    QvtProtocol::Variant9 = 0;
    QvtProtocol::HistoryCount = initialCount;

    CComPort port;
    Check(port.open("COM:1,9600,E,8,1") == 1);
    auto engine = std::make_unique<QvtProtocol>();
    engine->ComPort = &port;
    engine->SetTimeout(timeout);
    for (std::size_t i = 0; i < operations; ++i) {
        RunOperation(*engine, service, data + kHeaderSize + i * kOperationSize);
        Check(service.Idle());
        Check(engine->ExtendedWrite == 0 || engine->ExtendedWrite == 1);
        Check(QvtProtocol::VariantA == 0 || QvtProtocol::VariantA == 1);
        Check(QvtProtocol::Variant9 == 0 || QvtProtocol::Variant9 == 1);
        const std::int32_t count = QvtProtocol::HistoryCount;
        Check(count == initialCount || count == 64 || count == 168);
    }
    engine.reset();
    port.close();
    Check(service.RefCount() == 0);
    return 0;
}
