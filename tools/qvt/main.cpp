// qvt: a drive on the command line, through the automation object QvtDevice.Qvt.1 exactly as any host
// drives it. See `qvt --help`.
#include "tools/qvt/DumpRestore.h"
#include "tools/qvt/Host.h"
#include "tools/qvt/Interrupts.h"
#include "tools/qvt/NumberFacts.h"
#include "tools/qvt/ParameterDiff.h"
#include "tools/qvt/PortList.h"
#include "tools/qvt/Register.h"
#include "tools/qvt/Watch.h"

#include <CLI/CLI.hpp>
#ifdef QVT_SERVE
#include "gateway/ServeCommand.h" // qvt serve, the gateway to an MQTT broker (Linux)
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

const char* const kFooter = R"(
The port: COMn or COM:n; a device path such as /dev/ttyUSB0 (put behind a free COM number through
QVT_PORT_COMn); tcp://host:port for a raw TCP serial server; rfc2217://host:port for a serial server
that sets its line on request (RFC 2217); or sim, the virtual drive that qvt starts itself (qvt-sim,
with --sim-options). Without -p, $QVT_PORT. --think and --lateness reach the port service after the
endpoint in its map (QVT_PORT_COMn=/dev/ttyUSB0;think=20;lateness=1500); without them, the settings
the port's own mapping has, if any.

The frames carry no drive address: -a and --broadcast are kept by the object and change no frame, so a
drive answers whatever address is given. A wrong address is never why a drive does not answer.

Exit codes:
  0    success
  1    the drive refused (or an operation failed otherwise; a write that does not read back)
  2    usage: a wrong option, number or value; nothing was sent
  3    a reply's check byte was wrong
  4    no reply within the timeout
  5    the line was not opened (no object, no port service, no such device, a line held elsewhere)
  6    status --exit-code: the status names a condition
  130  interrupted (Ctrl-C): the results gathered so far are printed
diff exits 0 when the drive holds the set's values (or the two files agree) and 1 when a number differs;
a read that fails is no difference: it is named, and the diff exits with its code (1, 3, 4 or 5).
With several numbers, the exit code is that of the first that failed. A write stops at the first
assignment that fails and names those it did not send: a later one may depend on it.

Numbers are decimal or hexadecimal (0x3ED); the service numbers above 32767 also go by their signed
16-bit form (-536 is 65000). A value must fit the number's field: 2002 is a 1-bit field, 2001 a 2-bit
one; a number no write changes (3150) is refused. Either way nothing is sent.

describe and list tell what a number is (its kind: register, indexed value, entry field, bit field,
counter, mode, location or service number; its bits, what a read gives, whether a write changes it, the
registers it is kept in, a field's first bit, an entry field's entry and field, an indexed value's
index), and open no line.

Examples:
  qvt -p sim ident
  qvt -p /dev/ttyUSB0 read 1000..1010 --csv
  qvt -p COM3 write 1020=4660 --verify
  qvt -p COM3 diff before.json             # the drive against a dump: what changed since
  qvt describe 2001 3115 65000 --json)";

// Whether the command was defined and the command line chose it.
bool Chosen(const CLI::App* command) {
    return command != nullptr && command->parsed();
}

} // namespace

int main(int argc, char** argv) {
    using namespace qvt;
    // qvt sim hands every argument after it to qvt-sim, --help included.
    if (argc >= 2 && std::string(argv[1]) == "sim") return RunSimProgram({argv + 2, argv + argc});
    CLI::App app{"qvt: read and write a QVT drive through the automation object QvtDevice.Qvt.1"};
    app.footer(kFooter);
    app.require_subcommand(1);
    app.fallthrough();

    GlobalOptions options;
    std::string trace;
    bool json = false, csv = false;
    app.add_option("-p,--port", options.port,
                   "COMn, COM:n, a device path, tcp://host:port, rfc2217://host:port or sim");
    app.add_option("-t,--timeout", options.timeoutMs, "reply timeout in milliseconds (default 1000)")
        ->check(CLI::Range(1, 65535));
    app.add_option("-a,--address", options.address,
                   "drive address, 0 to 255: kept by the object, no frame carries it")
        ->check(CLI::Range(0, 255));
    app.add_flag("--broadcast", options.broadcast,
                 "the object's broadcast addressing (address 0); like -a, it changes no frame");
    CLI::Option* traceOption =
        app.add_flag("--trace{-}", trace, "append every frame to FILE (--trace=FILE; default stderr)");
    CLI::Option* jsonOption = app.add_flag("--json", json, "print JSON");
    CLI::Option* csvOption = app.add_flag("--csv", csv, "print CSV");
    jsonOption->excludes(csvOption);
    app.add_option("--sim-options", options.simOptions, "qvt-sim's options for -p sim, in one argument");
    app.add_option("--think", options.thinkMs,
                   "the drive's think-time bound: its longest from one reply's end to the next one's start, "
                   "in ms (default 50)")
        ->check(CLI::Range(0, 1000));
    app.add_option("--lateness", options.latenessMs,
                   "the lateness bound: how late a reply may come at most, in ms (default 4 timeouts)")
        ->check(CLI::Range(1, 5000));
    app.add_option("--echo", options.echo,
                   "whether the adapter echoes each request (2-wire RS-485): auto, on or off (default auto)")
        ->check(CLI::IsMember({"auto", "on", "off"}));
    app.add_option(
           "--rs485", options.rs485,
           "RS-485 direction control by the serial driver: off, rts-on-send or rts-after-send (default: "
           "as the system set the device up)")
        ->check(CLI::IsMember({"off", "rts-on-send", "rts-after-send"}));
    app.add_option("--rs485-before", options.rs485BeforeMs, "RTS raised this long before sending, in ms")
        ->check(CLI::Range(0, 1000));
    app.add_option("--rs485-after", options.rs485AfterMs, "RTS held this long after sending, in ms")
        ->check(CLI::Range(0, 1000));
    app.add_option("--low-latency", options.lowLatency,
                   "ask the driver to hand on bytes at once (a USB adapter's latency timer): auto, on or off "
                   "(default auto: asked of a USB serial adapter)")
        ->check(CLI::IsMember({"auto", "on", "off"}));

    // Only the commands the command line names are defined, with their options: defining all of them
    // would cost every run a fifth of its start-up. Where it names none, or asks for help, every command
    // is defined, so that the help and the usage errors read as they always did.
    const auto named = [argc, argv](std::string_view command) {
        return std::any_of(argv + 1, argv + argc, [command](const char* word) { return word == command; });
    };
    bool every = std::any_of(argv + 1, argv + argc, [](const char* word) {
        return std::string_view(word) == "-h" || std::string_view(word) == "--help";
    });
    const auto command = [&app, &named, &every](const char* name, const char* summary) {
        return every || named(name) ? app.add_subcommand(name, summary) : nullptr;
    };
    static constexpr const char* kCommands[] = {"ident",    "read", "write", "status",  "history",
                                                "ports",    "demo", "dump",  "restore", "diff",
                                                "describe", "list", "watch", "config",  "register"};
    bool namesOne = std::any_of(std::begin(kCommands), std::end(kCommands), named);
#ifdef QVT_SERVE
    namesOne = namesOne || named("serve");
#endif
    every = every || !namesOne;
    CLI::App* ident = command("ident", "variant, firmware series and revision, history size");
    CLI::App* read = command("read", "read parameters: read 1005 1000..1010");
    std::vector<std::string> readItems;
    std::string readKind = "auto";
    if (read) {
        read->add_option("numbers", readItems, "numbers and ranges")->required();
        read->add_option("--kind,--as", readKind, "word, int, dword, float or auto (the drive's own kind)")
            ->check(CLI::IsMember({"auto", "word", "int", "dword", "float"}));
    }

    CLI::App* write = command("write", "write parameters: write 1020=4660");
    std::vector<std::string> writeItems;
    std::string writeKind = "auto";
    bool verify = false;
    if (write) {
        write->add_option("assignments", writeItems, "NUMBER=VALUE ...")->required();
        write
            ->add_option("--kind,--as", writeKind,
                         "word, int, dword, float or auto (dword for the 32-bit fields)")
            ->check(CLI::IsMember({"auto", "word", "int", "dword", "float"}));
        write->add_flag("--verify", verify, "read each value back");
    }

    CLI::App* status = command("status", "the status word, each condition named");
    bool statusExitCode = false;
    if (status)
        status->add_flag("--exit-code", statusExitCode,
                         "exit 6 when the status names a condition (for check scripts)");
    CLI::App* history = command("history", "the drive's history records");
    CLI::App* ports = command("ports", "the serial ports of this machine");
    CLI::App* sim = command("sim", "run the virtual drive (qvt-sim's options; qvt sim --help)");
    if (sim) sim->prefix_command();
    CLI::App* demo = command("demo", "a tour of the virtual drive through the object");
    CLI::App* dump = command("dump", "every readable parameter into a parameter-set file (JSON)");
    std::string dumpFile;
    if (dump)
        dump->add_option("-o,--output", dumpFile,
                         "the file to write (default stdout); it is replaced only by a complete set: a dump "
                         "that fails or is stopped leaves it as it was");
    CLI::App* restore = command(
        "restore", "write a parameter-set file back: the values that differ, each row printed as it is "
                   "written; a restore stopped part way is finished by running it again");
    RestoreOptions restoreOptions;
    if (restore) {
        restore->add_option("file", restoreOptions.file, "a file qvt dump wrote")->required();
        restore->add_flag("--dry-run", restoreOptions.dryRun, "print the differences, write nothing");
        restore->add_flag("--force", restoreOptions.force, "write a set of another drive variant");
    }
    CLI::App* diff = command(
        "diff", "a drive against a parameter-set file, or two files: only the numbers that differ; exit 0 "
                "when equal, 1 when not");
    std::vector<std::string> diffFiles;
    if (diff)
        diff->add_option("sets", diffFiles,
                         "SET: the drive against it, reading only its numbers; SET SET2: the two files, no "
                         "line opened")
            ->required()
            ->expected(1, 2)
            ->type_name("SET [SET2]");
    CLI::App* describe =
        command("describe", "what numbers are: kind, bits, readable, writable, registers; no line is opened");
    std::vector<std::string> describeItems;
    if (describe) describe->add_option("numbers", describeItems, "numbers and ranges")->required();
    CLI::App* list = command("list", "every parameter number, as describe tells it: list 1000-1100");
    std::string listRange;
    if (list) list->add_option("range", listRange, "FIRST-LAST or FIRST..LAST (default: every number)");
    CLI::App* watch = command("watch", "poll parameters: watch 1005 3150 --interval 500");
    std::vector<std::string> watchItems;
    WatchOptions watchOptions;
    if (watch) {
        watch->add_option("numbers", watchItems, "numbers and ranges")->required();
        watch
            ->add_option("--interval", watchOptions.intervalMs,
                         "milliseconds from poll to poll (default 1000)")
            ->check(CLI::Range(1, 86400000));
        watch->add_option("--count", watchOptions.count, "stop after K polls (default: at Ctrl-C)")
            ->check(CLI::PositiveNumber);
    }
    CLI::App* config = command("config", "the object's Config dialog, then its ConfString");
    CLI::App* registration =
        command("register", "register the installed modules (Linux: in the user's registry file)");
    std::function<int()> serve; // set when the command line chose serve
#ifdef QVT_SERVE
    // serve's many options, as every command's, only where the command line names it.
    if (named("serve"))
        gateway::AddServeCommand(app, serve);
    else if (every)
        app.add_subcommand("serve", gateway::kServeSummary);
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    if (serve) return serve();
    if (traceOption->count() > 0)
        options.traceFile = trace == "-" || trace.empty() ? DefaultTraceFile() : trace;
    options.format = json ? Format::Json : csv ? Format::Csv : Format::Text;

    if (Chosen(sim)) return RunSimProgram(sim->remaining());
    if (Chosen(ports)) return ListPorts(options.format);
    if (Chosen(registration)) return RegisterCommand();
    std::string why;
    if (Chosen(describe)) {
        std::vector<int> described;
        for (const std::string& item : describeItems)
            if (!ParseNumbers(item, described, why)) {
                std::fprintf(stderr, "qvt: describe: %s\n", why.c_str());
                return kExitUsage;
            }
        return DescribeNumbers(described, options.format);
    }
    if (Chosen(list)) {
        int first = 0, last = 65535;
        if (!listRange.empty() && !ParseNumberRange(listRange, first, last, why)) {
            std::fprintf(stderr, "qvt: list: %s\n", why.c_str());
            return kExitUsage;
        }
        return ListParameters(first, last, options.format);
    }
    std::vector<ParameterSet> diffSets(diffFiles.size());
    for (std::size_t i = 0; i < diffFiles.size(); ++i)
        if (!LoadParameterSet(diffFiles[i], diffSets[i], why)) {
            std::fprintf(stderr, "qvt: diff %s: %s%s\n", diffFiles[i].c_str(), why.c_str(),
                         diffFiles.size() == 1 ? "; nothing was sent" : "");
            return kExitUsage;
        }
    if (diffSets.size() == 2)
        return DiffSets(diffSets[0], diffFiles[0], diffSets[1], diffFiles[1], options.format);

    // Every number and value is checked before the line is opened.
    std::vector<int> numbers;
    std::vector<Assignment> assignments;
    ValueKind kind = ValueKind::Auto;
    if (Chosen(read)) {
        ParseKind(readKind, kind);
        for (const std::string& item : readItems)
            if (!ParseNumbers(item, numbers, why)) {
                std::fprintf(stderr, "qvt: read: %s\n", why.c_str());
                return kExitUsage;
            }
    }
    if (Chosen(write)) {
        ParseKind(writeKind, kind);
        for (const std::string& item : writeItems) {
            Assignment assignment;
            if (!ParseAssignment(item, kind, assignment, why)) {
                std::fprintf(stderr, "qvt: write %s: %s; nothing was sent\n", item.c_str(), why.c_str());
                return kExitUsage;
            }
            assignments.push_back(assignment);
        }
    }
    if (Chosen(watch)) {
        for (const std::string& item : watchItems)
            if (!ParseNumbers(item, numbers, why)) {
                std::fprintf(stderr, "qvt: watch: %s\n", why.c_str());
                return kExitUsage;
            }
    }
    ParameterSet restoreSet;
    if (Chosen(restore) && !LoadParameterSet(restoreOptions.file, restoreSet, why)) {
        std::fprintf(stderr, "qvt: restore %s: %s; nothing was sent\n", restoreOptions.file.c_str(),
                     why.c_str());
        return kExitUsage;
    }

    WatchInterrupts();
    int result = kExitSuccess;
    {
        Host host(options);
        result = host.Open(Chosen(demo));
        if (result == kExitSuccess) {
            if (Chosen(ident)) result = host.Ident();
            if (Chosen(read)) result = host.Read(numbers, kind);
            if (Chosen(write)) result = host.Write(assignments, verify);
            if (Chosen(status)) result = host.Status(statusExitCode);
            if (Chosen(history)) result = host.History();
            if (Chosen(demo)) result = host.Demo();
            if (Chosen(dump)) result = host.Dump(dumpFile);
            if (Chosen(restore)) result = host.Restore(restoreSet, restoreOptions);
            if (Chosen(watch)) result = host.Watch(numbers, watchOptions);
            if (Chosen(diff)) result = host.Diff(diffSets[0]);
            if (Chosen(config)) result = host.Config();
        }
    }
    std::fflush(stdout);
    return result;
}
