#include "sim/SimCommandLine.h"

#include "sim/TextNumbers.h"

#include <optional>
#include <string_view>

namespace qvtsim {

namespace {

std::optional<std::uint16_t> ParseFirmware(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        const auto word = ParseUnsigned(text, 0xFFFF);
        return word ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*word)) : std::nullopt;
    }
    const auto series = ParseUnsigned(text.substr(0, dot), 255);
    const auto revision = ParseUnsigned(text.substr(dot + 1), 255);
    if (!series || !revision) return std::nullopt;
    return static_cast<std::uint16_t>(*series << 8 | *revision);
}

std::optional<HistoryHeaders> ParseHeaders(std::string_view text) {
    if (text == "valid") return HistoryHeaders::BothValid;
    if (text == "first-damaged") return HistoryHeaders::FirstDamaged;
    if (text == "erased") return HistoryHeaders::BothErased;
    return std::nullopt;
}

// "FRAME:FAULT" for --fault, "RATE:FAULT" for --fault-rate.
std::optional<FaultRule> ParseRule(std::string_view text, bool atRate) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto fault = FaultPlan::ParseFault(text.substr(colon + 1));
    if (!fault) return std::nullopt;
    FaultRule rule;
    rule.fault = *fault;
    if (atRate) {
        const auto rate = ParseRate(text.substr(0, colon));
        if (!rate) return std::nullopt;
        rule.rate = *rate;
    } else {
        const auto frame = ParseUnsigned(text.substr(0, colon), UINT64_MAX);
        if (!frame || *frame == 0) return std::nullopt;
        rule.frame = *frame;
    }
    return rule;
}

} // namespace

std::string SimCommandLine::Parse(const std::vector<std::string>& arguments, SimSettings& settings) {
    std::optional<std::uint64_t> historyFill;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const auto flag = [&](const char* name, bool& target) {
            if (option != name) return false;
            target = true;
            return true;
        };
        if (flag("--help", settings.help) || flag("-h", settings.help) || flag("--pace", settings.pace) ||
            flag("--trace", settings.trace) || flag("--exit-on-stdin-eof", settings.exitOnStdinEof) ||
            flag("--busy-ignore", settings.drive.ignoresWhileBusy) || flag("--echo", settings.echo))
            continue;

        if (i + 1 >= arguments.size()) return "unknown option or missing value: " + option;
        const std::string_view value = arguments[++i];
        const std::string bad = "bad value for " + option + ": " + std::string(value);
        DriveOptions& drive = settings.drive;
        if (option == "--variant") {
            const auto variant = ParseVariant(value);
            if (!variant) return bad;
            drive.variant = *variant;
        } else if (option == "--history") {
            const auto length = ParseUnsigned(value, 255);
            if (!length) return bad;
            drive.historyLength = static_cast<int>(*length);
        } else if (option == "--history-events") {
            const auto events = ParseHistoryEvents(value);
            if (!events) return bad;
            drive.historyEvents = *events;
        } else if (option == "--history-fill") {
            historyFill = ParseUnsigned(value, 1000);
            if (!historyFill) return bad;
        } else if (option == "--history-start") {
            const auto start = ParseUnsigned(value, 255);
            if (!start) return bad;
            drive.historyStart = static_cast<int>(*start);
        } else if (option == "--history-headers") {
            const auto headers = ParseHeaders(value);
            if (!headers) return bad;
            drive.historyHeaders = *headers;
        } else if (option == "--firmware") {
            const auto firmware = ParseFirmware(value);
            if (!firmware) return bad;
            drive.firmware = *firmware;
        } else if (option == "--status") {
            const auto status = ParseUnsigned(value, 0xFFFF);
            if (!status) return bad;
            drive.status = static_cast<std::uint16_t>(*status);
        } else if (option == "--condition") {
            const auto condition = ParseHexByte(value);
            if (!condition) return bad;
            drive.condition = *condition;
        } else if (option == "--seed") {
            const auto seed = ParseUnsigned(value, UINT64_MAX);
            if (!seed) return bad;
            drive.seed = *seed;
        } else if (option == "--turnaround") {
            const auto ms = ParseUnsigned(value, 60000);
            if (!ms) return bad;
            drive.turnaround = std::chrono::milliseconds(*ms);
        } else if (option == "--think") {
            const auto ms = ParseUnsigned(value, 60000);
            if (!ms) return bad;
            drive.think = std::chrono::milliseconds(*ms);
        } else if (option == "--delivery") {
            const auto delivery = DeliveryModel::Parse(value);
            if (!delivery) return bad;
            settings.delivery = *delivery;
        } else if (option == "--byte-log") {
            if (value.empty()) return bad;
            settings.byteLogPath = std::string(value);
        } else if (option == "--fault" || option == "--fault-rate") {
            const auto rule = ParseRule(value, option == "--fault-rate");
            if (!rule) return bad;
            settings.faults.push_back(*rule);
        } else if (option == "--tcp") {
            const auto port = ParseUnsigned(value, 65535);
            if (!port) return bad;
            settings.endpoint = SimSettings::Endpoint::Tcp;
            settings.tcpPort = static_cast<int>(*port);
        } else if (option == "--bind") {
            settings.bindAddress = std::string(value);
        } else if (option == "--link") {
            settings.linkPath = std::string(value);
        } else if (option == "--frame-gap") {
            const auto ms = ParseUnsigned(value, 60000);
            if (!ms) return bad;
            settings.frameGap = std::chrono::milliseconds(*ms);
        } else {
            return "unknown option: " + option;
        }
    }
    if (historyFill)
        settings.drive.historyEvents = SeededHistory(settings.drive.seed, static_cast<int>(*historyFill));
    if (settings.help) return {};
    if (settings.endpoint == SimSettings::Endpoint::Tcp && !settings.linkPath.empty())
        return "--link names a pseudo-terminal link; it does not go with --tcp";
    return settings.drive.Validate();
}

const char* SimCommandLine::Usage() {
    return R"(usage: qvt-sim [options]

Serves a virtual QVT drive on a new pseudo-terminal (its slave path is the first line of output) or on a
TCP port (the port number is the first line of output).

Where
  --link PATH            keep a symbolic link PATH to the pseudo-terminal's slave while serving
  --tcp PORT             serve on a TCP port instead, one client at a time (0: any free port)
  --bind ADDRESS         the address to listen on with --tcp (default 127.0.0.1)

The drive
  --variant 5|9|a        QVT5, QVT9 (default) or QVTa
  --history 64|168       records in the history ring (default 168; QVT9 keeps 168)
  --history-events LIST  recorded events, oldest first: hex code[:hex data],... (E3:2C,01,C4:05)
  --history-fill N       N events drawn from the seed
  --history-start SLOT   ring slot of the oldest event (default 0)
  --history-headers H    valid (default), first-damaged or erased
  --firmware S.R         register 1: series S, revision R (default: to match variant and history)
  --status WORD          register 88 (default 0x0001)
  --condition CODE       report this condition (E1-E6, EC-EE) until it is acknowledged
  --seed N               fills the drive's memory and drives random faults (default 1)
  --turnaround MS        time from the end of a request to the start of its reply (default 0)
  --think MS             time from the end of a reply to the start of the next (default 0)
                         The drive answers one request at a time, in the order they came: a reply
                         starts at max(request end + turnaround, previous reply end + think). A late
                         reply is late from when the drive takes its request up, and holds up every
                         request behind it.
  --busy-ignore          drop, never answer, a request that comes in while the drive is taken up
                         with another: from that one's end until the think time after its reply
                         (its turnaround, its lateness, its sending and its think time)

The line
  --pace                 run at 9600 baud 8E1: 1.146 ms a character in each direction; on a
                         pseudo-terminal, its own delivery (measured at start) is taken out
  --delivery MODEL       how the host's adapter hands the drive's characters on (with --pace; without
                         it every character goes at once, whatever the model):
                           byte     each one as soon as it has crossed the line (default)
                           fifo     a UART receive FIFO: together, after four character times of
                                    silence, or at once when 14 are in
                           usb[:MS] a USB latency timer: what has come goes on at each tick, every MS
                                    ms (1 to 255, default 16; 1 when set low)
  --echo                 the host's adapter hands back each request as it crosses the line (a 2-wire
                         RS-485 converter hears itself), in front of the drive's reply
  --frame-gap MS         silence that drops a torn frame (default 20; 0: never)

Faults (frames are numbered from 1)
  --fault N:FAULT        at frame N
  --fault-rate P:FAULT   at each frame with probability P, from the seed
  FAULT is no-reply, bad-check, busy[:COUNT], g-reply, refuse[:CODE], condition[:CODE], late[:MS],
  noise[:COUNT] (before the reply), noise-inside[:COUNT] or lost-byte; codes in hex; MS and COUNT of
  late and noise may be a range drawn for each frame from the seed, such as late:300-900.

Other
  --trace                every frame, reply and fault on stderr
  --byte-log FILE        a line per character, written when the server has nothing to do and at exit:
                         out DUE DONE XX (to the host: when the server meant to hand it to the link,
                         when it did) or in DUE DONE XX (from the host: when it came in whole on the
                         line, when the server read it); monotonic clock, microseconds
  --exit-on-stdin-eof    stop when standard input closes
  --help                 this text
)";
}

} // namespace qvtsim
