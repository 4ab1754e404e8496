// The JSON the gateway publishes, and the numbers it takes from a write command's payload.
#pragma once

#include <qvtdevice/Drive.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gateway {

using WallClock = std::chrono::system_clock;

// ISO 8601 in UTC to the millisecond: 2026-12-24T12:16:51.250Z.
std::string IsoTime(WallClock::time_point time);

// {"value": 4660, "time": "..."}; a float as a JSON number with its fraction.
std::string ValueJson(const qvtdevice::Value& value, WallClock::time_point time);
// A number the drive would not give: {"value": null, "outcome": 1, "text": "...", "time": "..."}.
std::string ValueFailureJson(const qvtdevice::Status& status, WallClock::time_point time);
std::string IdentJson(const qvtdevice::Identification& ident, const std::string& line);
// {"bits": 1, "conditions": ["..."], "time": "..."}
std::string StatusJson(const qvtdevice::StatusWord& status, WallClock::time_point time);
// {"topic": "...", "outcome": 0, "text": "...", "value": 4660 or null}
std::string ReplyJson(const std::string& topic, int outcome, const std::string& text,
                      const std::optional<qvtdevice::Value>& value);
// {"outcome": 0, "text": "", "time": "...", "records": 168,
//  "events": [{"index": .., "number": .., "mask": .., "data": .., "meaning": ".."}]}
std::string HistoryJson(const qvtdevice::Status& status, const qvtdevice::HistoryLog& log,
                        WallClock::time_point time);

// A write command's payload: a whole number (decimal, or hex with 0x, optionally negative) or a decimal
// number such as 1e3 (WholeNumber decides whether it is written). Surrounding white space is allowed;
// nothing else.
struct WriteValue {
    bool isFloat = false;
    std::int64_t integer = 0;
    float real = 0;
};
std::optional<WriteValue> ParseWriteValue(const std::string& payload);

// The whole number a write payload stands for. Every number of the drive holds a whole number, so a
// fraction (1.5) would only be cut to one the sender never wrote: it is refused, as qvt write refuses it;
// a float with no fraction (1e3) is its integer. False with why.
bool WholeNumber(const WriteValue& value, std::int64_t& integer, std::string& why);

} // namespace gateway
