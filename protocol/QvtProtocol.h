// QvtProtocol: the protocol engine that speaks to one drive over one serial line. Everything on the line
// is an exchange of a 4-byte request frame (command, data low, data high, check) and a 4-byte reply frame
// (code, data low, data high, check), the check byte being the XOR of the three before it. Reading and
// writing parameters and fetching the drive's history are fixed sequences of such exchanges.
//
// The engine owns no port: its owner opens a CComPort, hands it over in ComPort and sets the timeout.
// Every operation returns an outcome code (kOutcome*). Nothing is allocated per exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

class CComPort;
class SData;

class QvtProtocol {
public:
    static constexpr int kOutcomeSuccess = 0;
    static constexpr int kOutcomeRefused = 1;
    static constexpr int kOutcomeCheckError = 3;
    static constexpr int kOutcomeNoReply = 111;

    // How often one exchange sends its request again for a drive that answers busy (0x41) or asks for a
    // repeat (0x47). At 9600 baud a request and its reply take 9.17 ms of line time, so 100 repeats keep a
    // busy drive on the line for about 0.9 s: as long as the default reply timeout of 1000 ms. A drive
    // still busy after that is treated as one that does not answer in time (kOutcomeNoReply).
    static constexpr int kMaxRepeats = 100;
    // The repeats are bounded in time as well: each waits up to the reply timeout, so a drive that answers
    // busy just before each timeout would otherwise hold one exchange for 100 timeouts (100 s at the
    // default). No repeat starts later than this many timeouts after the first busy reply, so an exchange
    // with repeats ends within 2 + kRepeatTimeouts timeouts plus what the port adds (OperationBound.h); a
    // drive still busy
    // then is treated like one that does not answer. Three timeouts leave a drive that is busy for a
    // moment (a store to its memory) room to finish, while a host is never held for much longer than its
    // own timeout says.
    static constexpr int kRepeatTimeouts = 3;

    static constexpr std::size_t kFrameSize = 4;
    static constexpr std::size_t kHistoryRecordCount = 168;
    static constexpr std::size_t kHistoryRecordSize = 32;
    static constexpr std::size_t kHistorySize = kHistoryRecordCount * kHistoryRecordSize;

    // What follows an exchange: the operation's next step, which may look at the reply, or at once another
    // read whose request does not depend on it. Then the port may listen behind a paced reply while that
    // request crosses the line; whatever the listen finds fails the next exchange instead.
    enum class Next { Waits, ReadFollows };

    QvtProtocol();
    virtual ~QvtProtocol();

    // One exchange: sends Request, receives Reply within ReplyTimeout, checks it, repeats the request while
    // the drive asks for that (bounded by kMaxRepeats), and classifies the reply's code byte into the
    // outcome and StatusWord.
    int Transact();

    // number: only its low 16 bits count. subIndex is accepted and not consulted. On any outcome but
    // success the value is left as it was (except for the status parameter, 65001).
    int ReadParameter(std::int32_t number, std::int32_t subIndex, SData* value);
    // The value is read and never changed. A value without a type, for a number whose write uses the
    // value, is refused before any frame.
    int WriteParameter(std::int32_t number, std::int32_t subIndex, const SData* value);
    // Hands out a slice of History: bytes 1 to 4 of outgoing hold the offset (signed, low byte first), 0
    // asking for a fresh copy from the drive first; the first *incomingLength bytes of incoming receive
    // History[offset...] followed by 0xAA in the last byte. commandNumber and outgoingLength are not
    // consulted. A slice that does not lie within History is refused and nothing is copied.
    int ExchangePacket(short commandNumber, unsigned char* outgoing, std::int32_t outgoingLength,
                       unsigned char* incoming, std::int32_t* incomingLength);

    // The drive address is kept and reported only: no frame carries it.
    int SetAddress(int address);
    int GetAddress(short* address);
    void SetTimeout(unsigned short timeout);

    // Single exchanges in the drive's terms, the steps of the operations above. Each sets Request and runs
    // Transact.
    int Exchange(std::uint8_t command, std::uint8_t dataLow, std::uint8_t dataHigh, Next next = Next::Waits);
    int ReadRegister(std::uint8_t reg, Next next = Next::Waits);
    // Writes the index of an entry or an indexed value into the index register.
    int SelectEntry(std::uint8_t index);
    int ReadLocation(std::uint16_t location);
    int ReadExtendedLocation(std::uint8_t location, Next next = Next::Waits);
    // The data word of the last reply: data high byte * 256 + data low byte.
    std::uint16_t ReplyWord() const;
    // First step of every operation: discards what is pending on the line.
    void ResetLine();

    unsigned char Request[kFrameSize];
    unsigned char Reply[kFrameSize];
    unsigned char Address;
    unsigned char History[kHistorySize];
    unsigned short ReplyTimeout;
    unsigned char ExtendedWrite; // 0 or 1: the next write of most numbers sends the extended command
    std::uint32_t StatusWord;    // condition bits of the last reply's code byte
    char Name[20];
    CComPort* ComPort; // not owned: never opened, closed or freed here

    // Shared by every engine of the process; zero when the module is loaded and never reset. Atomic, since
    // engines of objects on different threads read and change them.
    static inline std::atomic<std::uint8_t> VariantA{0};     // identification found variant "QVTa"
    static inline std::atomic<std::uint8_t> Variant9{0};     // a read found variant "QVT9"
    static inline std::atomic<std::int32_t> HistoryCount{0}; // history records the drive keeps: 0, 64 or 168

private:
    // What SendAndReceive returns when the drive asked for the same request again (busy or repeat).
    static constexpr int kAskedAgain = -1;

    // One request and its reply, checked and classified; kAskedAgain where the drive wants it again.
    int SendAndReceive();
    // The requests sent again while the drive asks for that, within kMaxRepeats and RepeatTimeBound.
    int Repeat();
    int ClassifyReply();
    std::chrono::milliseconds RepeatTimeBound() const;

    Next next_ = Next::Waits; // of the exchange under way
};
