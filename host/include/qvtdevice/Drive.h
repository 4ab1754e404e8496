// QvtDevice for C++ hosts: one drive on one line, driven through the Qvt object exactly as every host
// drives it (created by its ProgID, used through IDeviceLink), so the object, the error catalogue and the
// port service all take part. Nothing here needs the source tree or a COM header.
//
// Nothing is thrown: every operation gives back a Result<> (or a Result<T> carrying a value) with the
// outcome and its text; each member below says which outcomes it gives besides Success. Any thread may call a
// Drive: its calls take turns, one at a time, so a call waits while another thread's call is under way (a
// history transfer takes about 1.6 s at 9600 baud). Drives on different lines work side by side in as many
// threads, and may be opened from them at once: opening leaves the process's environment as it is.
//
// The object's engine keeps the variant and the history's record count once for the whole process, from
// the last drive any object identified. The answers that depend on them are still each Drive's own: 65280
// to 65535 (a word on QVT9 and QVTa, a byte on QVT5), 65011 and History. Before such a read a Drive
// identifies its drive (65000 for the variant, 65004 for the count) where it never did or where the
// process has since identified a drive of another kind, holding a lock of the process across that and the
// read. So those reads of QVT9 and QVTa drives, 65011 and the history transfers of all Drives take turns;
// every other read takes only its own Drive's turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvtdevice {

// What came of an operation. The drive's own answers, as the object reports them in ErrorCode, keep the
// drive's codes (0 to 255); the library's own outcomes are negative, so the two never meet.
enum class Outcome : int {
    // The drive's answers.
    Success = 0,
    Refused = 1,    // the drive refused the request
    CheckError = 3, // the reply's check byte was wrong, or the bytes made no frame
    NoReply = 111,  // no reply within the timeout
    // The library's own.
    NotOpened = -1,   // the line did not open or was lost, the object could not be created, or the
                      // Drive is closed
    Invalid = -2,     // the request was refused before anything was sent (a value that does not fit)
    Mismatch = -3,    // a verified write read back another value
    Interrupted = -4, // the progress callback asked to stop
    Cancelled = -5    // Cancel ended the call
};

// A short phrase for the outcome itself ("no reply within the timeout"); the text of a Result says more
// of the one case. "unknown outcome" for a number that is none of them.
const char* OutcomeText(Outcome outcome);
// Whether the outcome is one of the drive's answers (Success, Refused, CheckError, NoReply), a code the
// object's catalogue holds a text for, rather than one of the library's own.
bool IsDriveOutcome(Outcome outcome);

// What an operation gives back: Result<> its outcome alone, Result<T> the outcome and, when it succeeded,
// the value. A Result<T> is a Result<> too, so its outcome can be handed on as it is.
template <typename T = void> struct Result;

template <> struct Result<void> {
    Outcome outcome = Outcome::Success;
    std::string text;         // the catalogue text, or why the line did not open or the request was refused
    std::int32_t hresult = 0; // the object member's HRESULT, 0 when it succeeded
    bool ok() const { return outcome == Outcome::Success; }
    explicit operator bool() const { return ok(); }
};

template <typename T> struct Result : Result<void> { T value{}; };

// Whether a write reads the value back through the same member to check it (another value there is
// Outcome::Mismatch).
enum class Verify { None, ReadBack };

// The member a value travels through: word ParWord, int ParInt, dword ParDWord, float ParFloat. Auto reads
// through Par and keeps the type the drive's number gives it; an Auto write takes a double word for the
// 32-bit numbers, a signed word for a negative value, and a word otherwise.
enum class ValueKind { Auto, Byte, Word, Int, DWord, Float };

// "auto", "byte", "word", "int", "dword", "float".
const char* KindName(ValueKind kind);

struct Value {
    ValueKind kind = ValueKind::Word; // never Auto once read
    std::uint32_t bits = 0;           // the integer kinds; Int sign-extended
    float real = 0;                   // ValueKind::Float
    // Int as signed, the other integer kinds as unsigned, a float truncated toward zero.
    std::int64_t Integer() const;
    double Number() const;
};

// A parameter: its number (0 to 65535) and sub-index.
struct Parameter {
    Parameter(int number_, int sub_ = 0) : number(number_), sub(sub_) {}
    int number;
    int sub;
};

struct Identification {
    std::string variant;           // the four characters of 65000
    unsigned firmwareSeries = 0;   // 65003
    unsigned firmwareRevision = 0; // 65004
    unsigned historySize = 0;      // 65011: records in the drive's history
};

struct StatusWord {
    std::uint32_t bits = 0;              // 65001
    std::vector<std::string> conditions; // the name of each bit set, lowest first
};

struct HistoryRecord {
    int index = 0; // the record's place in the drive's history
    unsigned number = 0, mask = 0, data = 0;
    std::string meaning; // "condition E3", "code C4"
};

struct HistoryLog {
    unsigned records = 0;              // the records the drive keeps (65011)
    std::vector<HistoryRecord> events; // those that hold an event, oldest place first
};

struct OpenOptions {
    int timeoutMs = 1000; // the reply timeout, 1 to 65535
    int address = -1;     // the drive's address; -1 keeps the object's own
    bool broadcast = false;
    std::string traceFile;  // when not empty, every frame and line event is appended to it
    std::string simOptions; // for the port "sim": the virtual drive's options, as qvt-sim takes them
    // Settings of the line for the port service, carried after the endpoint in its port map
    // (";think=MS;lateness=MS;echo=auto|on|off;rs485=...;rs485-before=MS;rs485-after=MS;low-latency=...");
    // unset leaves what the port's own mapping says, else the port service's default.
    //
    // The think-time bound: the longest the drive takes between the end of one reply and the start of
    // the next, 0 to 1000 ms (the port service's default is 50 ms).
    std::optional<std::chrono::milliseconds> thinkTime;
    // The lateness bound: how late a reply may come at most, from its request, 1 to 5000 ms (the port
    // service's default is four reply timeouts).
    std::optional<std::chrono::milliseconds> latenessBound;
    // Whether the line's adapter hands back a copy of each request (a 2-wire RS-485 converter hears its
    // own transmission): the copy is dropped before the reply is judged. Auto (the port service's default)
    // judges it from what the line shows and fails an exchange it cannot tell, never guessing.
    enum class Echo { Auto, On, Off };
    std::optional<Echo> echo;
    // RS-485 direction control by the serial driver (Linux): RTS high while sending (RtsOnSend) or low
    // while sending (RtsAfterSend), raised rs485Before before the first bit and held rs485After after the
    // last, 0 to 1000 ms each (the delays need one of those two); Off asks the driver to leave RS-485
    // mode. Unset (the port service's default) leaves the device as the system set it up. A driver that
    // does not take what is asked fails the open (Outcome::NotOpened), and the text says why.
    enum class Rs485 { Off, RtsOnSend, RtsAfterSend };
    std::optional<Rs485> rs485;
    std::optional<std::chrono::milliseconds> rs485Before;
    std::optional<std::chrono::milliseconds> rs485After;
    // Whether the serial driver is asked to hand on received bytes at once instead of on a USB adapter's
    // latency timer (16 ms on many): Auto (the port service's default) asks on a USB serial adapter and
    // goes on without it if refused; On fails the open when the driver refuses; Off never asks. Not for a
    // TCP endpoint.
    enum class LowLatency { Auto, On, Off };
    std::optional<LowLatency> lowLatency;
};

// Sets the adapter's mode by the names of the line's settings: "echo" (auto, on, off), "rs485" (off,
// rts-on-send, rts-after-send) and "low-latency" (auto, on, off), as a host takes them as text. False,
// with why and options as they were, for a setting or a value that is none of these.
bool SetAdapterMode(OpenOptions& options, const std::string& setting, const std::string& value,
                    std::string& why);

// Called while the history is fetched, from another thread, about ten times a second: records done of
// total (an estimate from the line time; the last call has done == total). Returning false asks to stop:
// no more calls come, the transfer under way is let run to its end (about 1.6 s at 9600 baud; the drive
// cannot be stopped in the middle of it), and the history ends with Outcome::Interrupted. A call from it
// to its own Drive (Close too) waits until that transfer has ended.
using HistoryProgress = std::function<bool(int done, int total)>;

class Drive {
public:
    // port: COMn, COM:n, a device path (/dev/ttyUSB0, \\.\COM12), tcp://host:port (a raw TCP serial
    // server), rfc2217://host:port (a serial server that sets its line on request), or sim for the virtual
    // drive started for this Drive alone (and stopped with it). Outcomes: Invalid for a port that names
    // none or options out of range, before anything is opened; NotOpened when the object, the virtual
    // drive or the line does not come up, the text saying why and naming the port and its endpoint
    // ("COM3 -> /dev/ttyUSB0: no such device").
    static Result<std::unique_ptr<Drive>> Open(const std::string& port, const OpenOptions& options = {});
    // Closes the Drive (waiting for the calls of other threads under way), then leaves the apartment when
    // the thread that opened it destroys it.
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // Ends the call under way on this Drive, from any other thread: it fails with Outcome::Cancelled within
    // a few milliseconds where it waits for a reply (on Linux; on Windows at the end of the exchange under
    // way), and sends nothing more. A cancel never turns into a wrong value: a reply that came before it
    // is kept, and one still owed to a request already sent is never taken for a later request's. With
    // no call under way it does nothing; calls waiting for their turn are not cancelled. A history stops
    // at the record it waits for. The line's re-synchronisation after a reply it could not place is let run
    // to its end (cut short, it could not tell that nothing more is owed).
    void Cancel();

    // Releases the line and the virtual drive, after the call under way and those already waiting for
    // their turn on other threads. Every later call fails with Outcome::NotOpened; closing again does
    // nothing.
    void Close();

    // What the line is, as the port was given: "COM3 -> /dev/ttyUSB0", "/dev/ttyUSB0",
    // "tcp://10.0.0.7:4001", "sim -> /dev/pts/3". The port service's trace and its reasons why a line did
    // not open name the line so too.
    const std::string& Label() const;

    // Every member below that talks to the drive gives the drive's answers (Refused, CheckError, NoReply)
    // and NotOpened once the Drive is closed, or when the line itself was lost ("tcp://10.0.0.7:4001: the
    // connection closed", "...: the device failed or went away"; the next call opens it again); Invalid
    // where the object refuses the call itself; Cancelled when Cancel ended it. Each says what it gives
    // besides.

    // The parameter's value through the member kind names. Besides: Invalid for a number outside 0 to
    // 65535 or a negative sub-index, nothing sent.
    Result<Value> Read(Parameter parameter, ValueKind kind = ValueKind::Auto);
    // Each parameter in turn, as Read reads one, without another thread's call between them (Python's
    // read_many): each value or its own failure, in the order given. A drive that does not answer costs
    // each its timeout.
    std::vector<Result<Value>> ReadMany(const std::vector<Parameter>& parameters,
                                        ValueKind kind = ValueKind::Auto);
    // Besides: Invalid before anything is sent for an integer that does not fit the member (a word
    // 0..65535, an int -32768..32767, a dword -2^31..2^32-1) or the bits the number's write sets (a bit
    // field 0 to its largest value, 2002 holding one bit; a 16-bit number -32768..65535), and for a
    // number that no write changes ("3150 is not writable"); the object itself would keep the low bits.
    // Verify::ReadBack reads the value back through the same member: Mismatch for another value there.
    Result<> Write(Parameter parameter, std::int64_t value, ValueKind kind = ValueKind::Auto,
                   Verify verify = Verify::None);
    // The member takes the float truncated toward zero: Invalid as Write for that integer, and for a value
    // that is not a number; Mismatch as Write.
    Result<> WriteFloat(Parameter parameter, float value, Verify verify = Verify::None);

    // The drive's variant (65000), firmware series and revision (65003, 65004) and history size (65011),
    // read in that order; the first that fails ends it with its outcome.
    Result<Identification> Identify();
    // The status word (65001) and the names of the conditions it shows.
    Result<StatusWord> ReadStatusWord();
    // The drive's history, read afresh from it. Besides: Interrupted when progress asked to stop, the
    // record count then known.
    Result<HistoryLog> History(const HistoryProgress& progress = {});

    // The reply timeout in milliseconds, as opened or last set; never waits for another thread's call.
    int Timeout() const;
    // Invalid for a timeout outside 1 to 65535 ms, the timeout kept.
    Result<> SetTimeout(int ms);
    // The drive address the object sends to (0 once closed).
    int Address() const;
    Result<> SetAddress(int address);
    // Whether requests go out as broadcasts, to which no drive replies.
    bool Broadcast() const;
    Result<> SetBroadcast(bool on);

    // The object's Config: its dialog (a terminal dialog on Linux), then its ConfString, the line's
    // settings as text. The outcome is the dialog's or the reading's, as the object gives it.
    Result<std::string> Configure();

    struct State;

private:
    explicit Drive(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The member an Auto write of an integer goes through: a double word for the 32-bit numbers, a signed word
// for a negative value, a word otherwise.
ValueKind WriteKindFor(int number, std::int64_t value);

// What Write checks before anything is sent, for a host that checks a whole batch first: Success or
// Invalid.
Result<> CheckWrite(Parameter parameter, std::int64_t value, ValueKind kind = ValueKind::Auto);

struct SerialPort {
    std::string device;      // /dev/ttyUSB0, \\.\COM3
    std::string com;         // the COM name it is reached by, when one is mapped or it has one
    std::string description; // the system's text, may be empty
    std::string transport;   // "usb", "native", "bluetooth", or empty when the system does not say
    int usbVendor = -1, usbProduct = -1;
    std::string maker, product, serial;
    // The names that stay with the adapter whatever tty it comes back as (Linux: /dev/serial/by-id/...,
    // /dev/serial/by-path/...), each an endpoint a Drive may be opened by; by-id ones first.
    std::vector<std::string> stableNames;
    int latencyTimerMs = -1; // a USB adapter's latency timer, where the system shows it; else -1
    std::string options;     // the line's settings as its COM mapping gives them: "rs485=rts-on-send"
};

// The machine's serial ports, with the devices that only a stable name leads to; Invalid, with why, when
// the system cannot list them.
Result<std::vector<SerialPort>> Ports();

// Where the virtual drive's program (qvt-sim) is looked for first: QVT_SIM_PROGRAM, beside the running
// program, in the bin folder of this library's prefix, the build tree's; else "qvt-sim" for PATH.
std::string VirtualDriveProgram();

// The library's version, "major.minor.patch".
const char* Version();

// The folder the modules installed with this library are in (the object's, the port service's and the
// gateway's), ending in the system's separator; empty when the library cannot tell where it is installed.
std::string InstalledModuleFolder();

// Enters the modules installed with this library in the registry, the port service's first, then the
// object's: on Linux in the user's registry file (QVT_REGISTRY or ~/.config/qvtdevice/registry.reg), on
// Windows in the system's registry, which needs an administrator. A library of the build tree with no
// module installed beside it registers the build's modules. The value names the module files registered,
// in order, also those registered before a failure; NotOpened, with why, when the library cannot tell
// where it is installed or a module could not be loaded or registered (registering stops there).
Result<std::vector<std::string>> Register();

} // namespace qvtdevice
