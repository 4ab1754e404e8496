// The client's side of a telnet session with a serial server that sets its line on request (RFC 2217),
// as bytes only: what to send to open the session and set the drive's line, the data bytes among what
// the server sends, the answers its telnet commands need, and the escaping of data on the way out. No
// socket: ComPortLine carries the bytes.
//
// The session: binary both ways (every data byte passes untouched, IAC doubled), the com port option
// offered; once the server takes it, 9600 baud, 8 data bits, even parity, 1 stop bit and no flow control
// are asked for, the server's answers judged as a local device's read-back is (LineSettings.h), and the
// server's buffers purged. Every other option either side offers is refused.
#pragma once

#include "portservice/LineSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace portservice {

class TelnetComPort {
public:
    // Telnet's command bytes and the options this session knows.
    static constexpr std::uint8_t kIac = 0xFF, kDont = 0xFE, kDo = 0xFD, kWont = 0xFC, kWill = 0xFB,
                                  kSb = 0xFA, kSe = 0xF0;
    static constexpr std::uint8_t kBinary = 0, kComPort = 44;
    // The com port option's commands, client to server; the server answers each with it plus 100.
    static constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                                  kSetControl = 5, kPurgeData = 12, kServerOffset = 100;
    static constexpr std::uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3, kParityMark = 4,
                                  kParitySpace = 5;
    static constexpr std::uint8_t kNoFlowControl = 1, kPurgeBoth = 3;

    enum class Phase {
        Negotiating, // waiting for the server to take the com port option
        Configuring, // the line's settings asked for, waiting for the server's answers
        Purging,     // settings taken, the open's purge asked for
        Ready,       // binary both ways, settings kept, purge answered: data may flow
        NotComPort,  // the server refused binary or the com port option
        Settings,    // the server's device does not keep the drive's line
    };

    // The most bytes one Receive should be given, so that the answers they need always fit the output.
    static constexpr std::size_t kMostReceived = 512;

    // anyParity: a device reported without parity is taken (LineOptions::anyParity); one with odd, mark or
    // space parity never is.
    explicit TelnetComPort(bool anyParity);

    // Queues the opening offers: IAC WILL BINARY, IAC DO BINARY, IAC WILL COM-PORT-OPTION.
    void Start();

    // Takes bytes as they came from the server, in pieces of any size (a command may be split between
    // them). The data bytes among them are written to data (which may be received itself: data never
    // runs ahead of what was read), and their number returned; commands are taken out and answered into
    // the output. Before the session is ready, and from a purge until the server answered it, data bytes
    // are dropped: the server sent them before it emptied its buffers.
    std::size_t Receive(const std::uint8_t* received, std::size_t length, std::uint8_t* data);

    // Asks the server to throw away what its device received and what it has not yet sent to it.
    void Purge();

    // Data for the server, IAC doubled: as much of data as fits in out (which must hold at least two
    // bytes); consumed says how much of data that was. Returns the bytes written to out.
    static std::size_t Escape(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                              std::size_t capacity, std::size_t& consumed);

    // Bytes to send to the server: the offers, the answers to its commands, the requests of the com port
    // option. Taken by the caller with ClearOutput after it sent them.
    const std::uint8_t* Output() const { return output_.data(); }
    std::size_t OutputSize() const { return outputSize_; }
    void ClearOutput() { outputSize_ = 0; }

    Phase CurrentPhase() const { return phase_; }
    bool Failed() const { return phase_ == Phase::NotComPort || phase_ == Phase::Settings; }
    // Whether a purge is asked for and not yet answered: data meanwhile is dropped.
    bool PurgeOwed() const { return purgesOwed_ > 0; }
    // The settings as the server reported them: "9600 8E1, no flow control"; parts not reported are "?".
    std::string ReportedSettings() const;

private:
    // Where the reader is in the server's stream: in data, after an IAC, after an option verb, inside a
    // subnegotiation, or after an IAC inside one.
    enum class Reading { Data, Command, Option, Sub, SubCommand };
    // What each side does with the two options this session keeps.
    struct OptionState {
        bool on = false;    // agreed
        bool asked = false; // we asked for it and the answer is still to come
    };
    struct Reported {
        bool baud = false, dataSize = false, parity = false, stopSize = false, control = false;
        std::uint32_t baudRate = 0;
        std::uint8_t dataBits = 0, parityKind = 0, stopBits = 0, flowControl = 0;
        bool All() const { return baud && dataSize && parity && stopSize && control; }
    };

    void Command(std::uint8_t verb, std::uint8_t option);
    void Subnegotiation();
    void Advance();
    void Queue(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    void QueueComPort(std::uint8_t command, const std::uint8_t* value, std::size_t length);
    void QueueByte(std::uint8_t byte);
    // Our side of the option, or null for one we never do.
    OptionState* Ours(std::uint8_t option);

    const bool anyParity_;
    Phase phase_ = Phase::Negotiating;
    Reading reading_ = Reading::Data;
    std::uint8_t verb_ = 0;
    // A subnegotiation's bytes after IAC SB, unescaped; longer ones (a signature's text) are cut, since
    // the com port answers this session looks at are a few bytes.
    std::array<std::uint8_t, 16> sub_{};
    std::size_t subSize_ = 0;
    OptionState ourBinary_, ourComPort_; // we send binary, we speak the com port option
    OptionState theirBinary_;            // the server sends binary
    Reported reported_;
    int purgesOwed_ = 0;
    // Enough for the answers to the commands in kMostReceived bytes and the session's own requests;
    // beyond it the session fails rather than grow.
    std::array<std::uint8_t, 1024> output_{};
    std::size_t outputSize_ = 0;
};

} // namespace portservice
