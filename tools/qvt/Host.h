// The commands that talk to a drive: the line is opened once, through the object, and every command is a
// sequence of its members. Each command prints its result in the form asked and returns qvt's exit code.
#pragma once

#include "qvtdevice/Drive.h"
#include "tools/qvt/ExitCodes.h"
#include "tools/qvt/Output.h"
#include "tools/qvt/System.h"
#include "tools/qvt/ValueText.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

struct GlobalOptions {
    std::string port;
    int timeoutMs = 1000;
    int address = -1; // none given: the object's own
    bool broadcast = false;
    std::string traceFile; // empty: no trace
    Format format = Format::Text;
    std::string simOptions; // for -p sim, qvt-sim's options in one text
    // The line's settings for the port service (OpenOptions::thinkTime, latenessBound); none given:
    // the port's own mapping or the port service's defaults.
    std::optional<int> thinkMs;
    std::optional<int> latenessMs;
    std::optional<std::string> echo;  // auto, on or off
    std::optional<std::string> rs485; // off, rts-on-send or rts-after-send
    std::optional<int> rs485BeforeMs;
    std::optional<int> rs485AfterMs;
    std::optional<std::string> lowLatency; // auto, on or off
};

struct ParameterSet;
struct RestoreOptions;
struct WatchOptions;

class Host {
public:
    explicit Host(GlobalOptions options) : options_(std::move(options)) {}
    ~Host();

    // Opens the line: 0, or the exit code after a message. Without a port given (and no QVT_PORT), the
    // demo takes the virtual drive with kDemoSimOptions; the other commands say how to choose one.
    int Open(bool isDemo);

    int Ident();
    int Read(const std::vector<int>& numbers, ValueKind kind);
    int Write(const std::vector<Assignment>& assignments, bool verify);
    int Status(bool conditionExitCode = false);
    int History();
    int Demo();
    int Dump(const std::string& file); // empty: stdout
    int Restore(const ParameterSet& set, const RestoreOptions& restore);
    int Watch(const std::vector<int>& numbers, const WatchOptions& watch);
    int Diff(const ParameterSet& set);
    int Config();

private:
    int Fail(const std::string& operation, const Result<>& result);
    int ReadIdentification(Record& record);
    int ReadStatusWord(Record& record, bool* condition = nullptr);
    int ReadHistory(std::vector<qvtdevice::HistoryRecord>& events, int& records);
    Result<> ReadInto(int number, ValueKind kind, Reading& value);
    Result<> WriteValue(int number, ValueKind kind, std::int64_t integer, float real);
    void Print(const Record& record) const;
    void PrintHistory(const std::vector<qvtdevice::HistoryRecord>& events, int records) const;

    GlobalOptions options_;
    std::unique_ptr<qvtdevice::Drive> link_;
    bool virtualDrive_ = false;
};

} // namespace qvt
