#include "portservice/TelnetComPort.h"

namespace portservice {

TelnetComPort::TelnetComPort(bool anyParity) : anyParity_(anyParity) {}

void TelnetComPort::Start() {
    Queue(kIac, kWill, kBinary);
    ourBinary_.asked = true;
    Queue(kIac, kDo, kBinary);
    theirBinary_.asked = true;
    Queue(kIac, kWill, kComPort);
    ourComPort_.asked = true;
}

std::size_t TelnetComPort::Receive(const std::uint8_t* received, std::size_t length, std::uint8_t* data) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = received[i];
        switch (reading_) {
        case Reading::Data:
            if (byte == kIac) {
                reading_ = Reading::Command;
            } else if (phase_ == Phase::Ready && purgesOwed_ == 0) {
                data[kept++] = byte;
            }
            break;
        case Reading::SubCommand:
            if (byte == kIac) {
                if (subSize_ < sub_.size()) sub_[subSize_++] = byte;
                reading_ = Reading::Sub;
                break;
            }
            if (byte == kSe) {
                Subnegotiation();
                reading_ = Reading::Data;
                break;
            }
            // A command inside a subnegotiation ends it unheard, and is taken as the command it is.
            [[fallthrough]];
        case Reading::Command:
            reading_ = Reading::Data;
            if (byte == kIac) {
                if (phase_ == Phase::Ready && purgesOwed_ == 0) data[kept++] = byte;
            } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                verb_ = byte;
                reading_ = Reading::Option;
            } else if (byte == kSb) {
                subSize_ = 0;
                reading_ = Reading::Sub;
            }
            // Anything else (no operation, go ahead, a stray end of subnegotiation) carries nothing here.
            break;
        case Reading::Option:
            reading_ = Reading::Data;
            Command(verb_, byte);
            break;
        case Reading::Sub:
            if (byte == kIac) {
                reading_ = Reading::SubCommand;
            } else if (subSize_ < sub_.size()) {
                sub_[subSize_++] = byte;
            }
            break;
        }
    }
    return kept;
}

TelnetComPort::OptionState* TelnetComPort::Ours(std::uint8_t option) {
    if (option == kBinary) return &ourBinary_;
    if (option == kComPort) return &ourComPort_;
    return nullptr;
}

// Either side's options, the refusing way for all but binary and the com port: a request to do one is
// answered WONT, an offer DONT; a refusal of one that is off needs no answer.
void TelnetComPort::Command(std::uint8_t verb, std::uint8_t option) {
    bool refused = false;
    if (verb == kDo || verb == kDont) {
        OptionState* ours = Ours(option);
        if (ours == nullptr) {
            if (verb == kDo) Queue(kIac, kWont, option);
        } else if (verb == kDo) {
            if (!ours->on && !ours->asked) Queue(kIac, kWill, option);
            ours->on = true;
            ours->asked = false;
        } else {
            if (ours->on && !ours->asked) Queue(kIac, kWont, option);
            ours->on = false;
            ours->asked = false;
            refused = true;
        }
    } else if (option != kBinary) {
        if (verb == kWill) Queue(kIac, kDont, option);
    } else if (verb == kWill) {
        if (!theirBinary_.on && !theirBinary_.asked) Queue(kIac, kDo, option);
        theirBinary_.on = true;
        theirBinary_.asked = false;
    } else {
        if (theirBinary_.on && !theirBinary_.asked) Queue(kIac, kDont, option);
        theirBinary_.on = false;
        theirBinary_.asked = false;
        refused = true;
    }
    // Without binary both ways the stream would change bytes of the frames; without the com port option
    // nothing sets the line.
    if (refused && !Failed()) phase_ = Phase::NotComPort;
    Advance();
}

void TelnetComPort::Subnegotiation() {
    if (subSize_ < 2 || sub_[0] != kComPort) return;
    const std::uint8_t* value = sub_.data() + 2;
    const std::size_t length = subSize_ - 2;
    const std::uint8_t command = sub_[1];
    if (command == kServerOffset + kPurgeData) {
        if (purgesOwed_ > 0) --purgesOwed_;
        Advance();
        return;
    }
    // The settings answered once they were asked for; what the server tells later changes nothing.
    if (phase_ != Phase::Configuring || length == 0) return;
    switch (command) {
    case kServerOffset + kSetBaudRate:
        if (length < 4) return;
        reported_.baudRate = static_cast<std::uint32_t>(value[0]) << 24 |
                             static_cast<std::uint32_t>(value[1]) << 16 |
                             static_cast<std::uint32_t>(value[2]) << 8 | value[3];
        reported_.baud = true;
        break;
    case kServerOffset + kSetDataSize:
        reported_.dataBits = value[0];
        reported_.dataSize = true;
        break;
    case kServerOffset + kSetParity:
        reported_.parityKind = value[0];
        reported_.parity = true;
        break;
    case kServerOffset + kSetStopSize:
        reported_.stopBits = value[0];
        reported_.stopSize = true;
        break;
    case kServerOffset + kSetControl:
        // The same command also tells break, DTR and RTS states: only the outbound flow control answers.
        if (value[0] < 1 || value[0] > 3) return;
        reported_.flowControl = value[0];
        reported_.control = true;
        break;
    default:
        return;
    }
    Advance();
}

void TelnetComPort::Advance() {
    if (Failed()) return;
    if (phase_ == Phase::Negotiating && ourComPort_.on) {
        const std::uint8_t baud[] = {0x00, 0x00, 0x25, 0x80}; // 9600, most significant byte first
        QueueComPort(kSetBaudRate, baud, sizeof baud);
        const std::uint8_t dataSize = 8, parity = kParityEven, stopSize = 1, control = kNoFlowControl;
        QueueComPort(kSetDataSize, &dataSize, 1);
        QueueComPort(kSetParity, &parity, 1);
        QueueComPort(kSetStopSize, &stopSize, 1);
        QueueComPort(kSetControl, &control, 1);
        phase_ = Phase::Configuring;
    }
    if (phase_ == Phase::Configuring && reported_.All()) {
        SettingsReadBack kept;
        kept.rate9600 = reported_.baudRate == 9600;
        kept.eightDataBits = reported_.dataBits == 8;
        kept.oneStopBit = reported_.stopBits == 1;
        kept.evenParity = reported_.parityKind == kParityEven;
        kept.rawNoFlowControl = reported_.flowControl == kNoFlowControl;
        // A device without parity carries the drive's bytes when the line allows it; another parity never.
        if (!SettingsAcceptable(kept, anyParity_ && reported_.parityKind == kParityNone)) {
            phase_ = Phase::Settings;
            return;
        }
        // Whatever the device received before the session was set up is not for this session.
        Purge();
        phase_ = Phase::Purging;
    }
    if (phase_ == Phase::Purging && purgesOwed_ == 0 && ourBinary_.on && theirBinary_.on)
        phase_ = Phase::Ready;
}

void TelnetComPort::Purge() {
    const std::uint8_t both = kPurgeBoth;
    QueueComPort(kPurgeData, &both, 1);
    ++purgesOwed_;
}

std::size_t TelnetComPort::Escape(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                                  std::size_t capacity, std::size_t& consumed) {
    std::size_t written = 0;
    consumed = 0;
    while (consumed < length) {
        const std::uint8_t byte = data[consumed];
        const std::size_t needs = byte == kIac ? 2 : 1;
        if (written + needs > capacity) break;
        out[written++] = byte;
        if (byte == kIac) out[written++] = kIac;
        ++consumed;
    }
    return written;
}

std::string TelnetComPort::ReportedSettings() const {
    std::string text = reported_.baud ? std::to_string(reported_.baudRate) : std::string("?");
    text += ' ';
    text += reported_.dataSize && reported_.dataBits >= 5 && reported_.dataBits <= 8
                ? static_cast<char>('0' + reported_.dataBits)
                : '?';
    constexpr char kParityLetters[] = "?NOEMS";
    text +=
        reported_.parity && reported_.parityKind <= kParitySpace ? kParityLetters[reported_.parityKind] : '?';
    text += !reported_.stopSize       ? "?"
            : reported_.stopBits == 1 ? "1"
            : reported_.stopBits == 2 ? "2"
            : reported_.stopBits == 3 ? "1.5"
                                      : "?";
    text += !reported_.control                        ? ", flow control ?"
            : reported_.flowControl == kNoFlowControl ? ", no flow control"
            : reported_.flowControl == 2              ? ", XON/XOFF flow control"
                                                      : ", hardware flow control";
    return text;
}

void TelnetComPort::Queue(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    QueueByte(a);
    QueueByte(b);
    QueueByte(c);
}

void TelnetComPort::QueueComPort(std::uint8_t command, const std::uint8_t* value, std::size_t length) {
    Queue(kIac, kSb, kComPort);
    QueueByte(command);
    for (std::size_t i = 0; i < length; ++i) {
        QueueByte(value[i]);
        if (value[i] == kIac) QueueByte(kIac);
    }
    QueueByte(kIac);
    QueueByte(kSe);
}

void TelnetComPort::QueueByte(std::uint8_t byte) {
    if (outputSize_ == output_.size()) {
        // More commands at once than any server's answers need: the session is not what it seems.
        if (!Failed()) phase_ = Phase::NotComPort;
        return;
    }
    output_[outputSize_++] = byte;
}

} // namespace portservice
