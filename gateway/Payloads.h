// The JSON the gateway publishes, and the numbers it takes from a write command's payload.
#pragma once

#include <qvtdevice/Drive.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gateway {

using WallClock = std::chrono::system_clock;

// ISO 8601 in UTC to the millisecond: 2026-12-24T12:16:51.250Z.
std::string IsoTime(WallClock::time_point time);

// {"value": 4660, "time": "..."}; a float as a JSON number with its fraction.
std::string ValueJson(const qvtdevice::Value& value, WallClock::time_point time);
// A number the drive would not give: {"value": null, "outcome": 1, "text": "...", "time": "..."}.
std::string ValueFailureJson(const qvtdevice::Result<>& status, WallClock::time_point time);
// The ident names the gateway that serves the drive: the drive is available only while that gateway's
// PREFIX/gateway/ID/state is online.
std::string IdentJson(const qvtdevice::Identification& ident, const std::string& line,
                      const std::string& gatewayId);
// {"bits": 1, "conditions": ["..."], "time": "..."}
std::string StatusJson(const qvtdevice::StatusWord& status, WallClock::time_point time);
// {"topic": "...", "id": ..., "outcome": 0, "text": "...", "value": 4660 or null}; "id" only when the
// command gave one (its JSON text, a string or a number, as it came).
std::string ReplyJson(const std::string& topic, const std::string& id, int outcome, const std::string& text,
                      const std::optional<qvtdevice::Value>& value);
// What makes a polled value different from the last one published; the time does not count.
std::string ChangeKey(const qvtdevice::Result<qvtdevice::Value>& read);
// {"drives": ["a", "b"], "refused": {"c": "why"}}
std::string InventoryJson(const std::vector<std::string>& served,
                          const std::vector<std::pair<std::string, std::string>>& refused);

// The gateway's health, at each heartbeat: its connection and, for each drive served, what its worker did.
struct DriveHealth {
    std::string name;
    std::uint64_t polls = 0, pollFailures = 0, commands = 0;
    std::size_t commandsWaiting = 0;
};
struct GatewayHealth {
    std::int64_t uptimeS = 0;
    std::uint64_t connections = 0; // the first connection and every reconnection
    std::size_t repliesWaiting = 0;
    std::vector<DriveHealth> drives;
};
// {"time": "...", "uptime": S, "reconnects": N, "replies_waiting": N, "polls": N, "poll_failures": N,
//  "commands": N, "commands_waiting": N, "drives": {"NAME": {"polls": N, "poll_failures": N,
//  "commands": N, "commands_waiting": N}}}: the totals are the drives' sums.
std::string HealthJson(const GatewayHealth& health, WallClock::time_point time);

// A drive's claim: {"gateway": "ID", "claimed": MS since the epoch, "time": "..."}.
struct Claim {
    std::string gateway;
    std::int64_t claimedMs = 0;
};
std::string ClaimJson(const Claim& claim);
// Empty (a claim withdrawn) or not a claim: nullopt.
std::optional<Claim> ParseClaim(const std::string& payload);

// A write command's payload: the number alone, or {"value": N, "id": "...", "time": "..."}. The id
// (a string or a number) comes back in the reply; the time, ISO 8601 in UTC as the gateway writes it,
// says when the command was given, for the maximum age.
struct WriteCommand {
    std::string value; // the number's text, for ParseWriteValue
    std::string id;    // its JSON text ("\"a7\"" or 12), empty when none
    std::optional<WallClock::time_point> given;
};
// False with why when the payload is JSON but not such a command.
bool ParseWriteCommand(const std::string& payload, WriteCommand& command, std::string& why);
// 2026-12-24T12:16:51.250Z or 2026-12-24T12:16:51Z; nullopt for anything else.
std::optional<WallClock::time_point> ParseIsoTime(const std::string& text);
// {"outcome": 0, "text": "", "time": "...", "records": 168,
//  "events": [{"index": .., "number": .., "mask": .., "data": .., "meaning": ".."}]}
std::string HistoryJson(const qvtdevice::Result<>& status, const qvtdevice::HistoryLog& log,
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
