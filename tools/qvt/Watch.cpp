#include "tools/qvt/Watch.h"

#include "tools/qvt/Host.h"
#include "tools/qvt/Interrupts.h"
#include "tools/qvt/JsonValues.h"
#include "tools/qvt/System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace qvt {

namespace {

using Clock = std::chrono::steady_clock;

struct Poll {
    std::string time;
    std::vector<qvtdevice::Result<qvtdevice::Value>> reads;
};

// Waits until the moment, looking at Ctrl-C often enough that it stops the watch at once.
bool WaitUntil(Clock::time_point moment) {
    while (!Interrupted()) {
        const auto now = Clock::now();
        if (now >= moment) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(moment - now, std::chrono::milliseconds(20)));
    }
    return false;
}

std::string CsvLine(const std::vector<int>& numbers, const Poll& poll) {
    std::string line = poll.time;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        line += "," + (poll.reads[i].ok() ? NumberValueText(numbers[i], poll.reads[i].value) : std::string());
    return line + "\n";
}

std::string JsonLine(const std::vector<int>& numbers, const Poll& poll) {
    Json values = Json::object(), failed = Json::object();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string key = std::to_string(numbers[i]);
        const auto& read = poll.reads[i];
        if (read.ok()) {
            values[key] = read.value.bits;
        } else {
            values[key] = nullptr;
            failed[key] = OutcomeJson(read);
        }
    }
    Json line = {{"time", poll.time}, {"values", values}};
    if (!failed.empty()) line["failed"] = failed;
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string TableText(const std::string& label, const WatchOptions& options, int index,
                      const std::vector<int>& numbers, const Poll& poll) {
    Table table;
    table.AddColumn("number", true);
    table.AddColumn("value", true);
    table.AddColumn("hex");
    table.AddColumn("outcome");
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto& read = poll.reads[i];
        if (read.ok())
            table.AddRow({{std::to_string(numbers[i]), {}},
                          {NumberValueText(numbers[i], read.value), {}},
                          {HexText(read.value), {}}});
        else
            table.AddRow({{std::to_string(numbers[i]), {}}, {}, {}, {ResultText(read), {}}});
    }
    return "watch " + label + " every " + std::to_string(options.intervalMs) + " ms, poll " +
           std::to_string(index + 1) + " at " + poll.time + " (Ctrl-C stops)\n" + table.ToText();
}

} // namespace

int WatchNumbers(qvtdevice::Drive& drive, const std::vector<int>& numbers, const WatchOptions& options,
                 Format format) {
    const bool redraw = format == Format::Text && IsTerminal(1);
    if (format == Format::Text && !redraw) format = Format::Csv;
    if (format == Format::Csv) {
        std::string header = "time";
        for (int number : numbers)
            header += "," + std::to_string(number);
        std::printf("%s\n", header.c_str());
        std::fflush(stdout);
    }

    int status = kExitSuccess;
    std::vector<bool> failing(numbers.size(), false);
    int drawnLines = 0;
    auto next = Clock::now();
    for (int index = 0; options.count == 0 || index < options.count; ++index) {
        if (index > 0) {
            // Polls keep their rhythm; one that ran over its interval is followed by the next at once.
            next = std::max(next + std::chrono::milliseconds(options.intervalMs),
                            Clock::now() - std::chrono::milliseconds(1));
            if (!WaitUntil(next)) break;
        }
        if (Interrupted()) break;
        Poll poll;
        poll.time = UtcTimestamp(std::chrono::system_clock::now());
        // One poll is one batch: no other caller of the drive comes between its numbers.
        poll.reads = drive.ReadMany(std::vector<qvtdevice::Parameter>(numbers.begin(), numbers.end()));
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const auto& read = poll.reads[i];
            // A failure is told when it starts, not at every poll; the table shows it in its row.
            if (!read.ok() && !failing[i]) {
                if (!redraw)
                    std::fprintf(stderr, "qvt: watch: read %d: %s\n", numbers[i], ResultText(read).c_str());
                if (status == kExitSuccess) status = ExitFor(read);
            }
            failing[i] = !read.ok();
        }
        if (redraw) {
            const std::string text = TableText(drive.Label(), options, index, numbers, poll);
            if (drawnLines > 0) std::printf("\x1b[%dA\x1b[J", drawnLines);
            std::fputs(text.c_str(), stdout);
            drawnLines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        } else {
            std::fputs((format == Format::Json ? JsonLine(numbers, poll) : CsvLine(numbers, poll)).c_str(),
                       stdout);
        }
        std::fflush(stdout);
    }
    return Interrupted() ? kExitInterrupted : status;
}

} // namespace qvt
