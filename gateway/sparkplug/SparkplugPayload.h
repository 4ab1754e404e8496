// The payloads of spBv1.0/ messages, as the gateway sends and takes them, over protobuf-c's code for
// sparkplug_b.proto (generated at build time).
#pragma once

#include <qvtdevice/Drive.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gateway::sparkplug {

// The data type codes of the metrics the gateway sends or takes.
enum class DataType : std::uint32_t {
    Int8 = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    UInt8 = 5,
    UInt16 = 6,
    UInt32 = 7,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
};

struct Metric {
    std::string name;
    DataType type = DataType::Int64;
    bool isNull = false;      // a number the drive would not give: its type, no value
    std::int64_t integer = 0; // the integer types (signed ones sign-extended) and Boolean
    double real = 0;          // Float and Double
    std::string text;         // String
    std::optional<std::uint64_t> timestamp;
    bool hasValue = true; // taken from a command: false when the metric carried no value
};

struct Payload {
    std::uint64_t timestamp = 0; // ms since the epoch
    std::optional<std::uint64_t> seq;
    std::vector<Metric> metrics;
};

std::string Encode(const Payload& payload);
// False with why when the bytes are not a payload.
bool Decode(const std::string& bytes, Payload& payload, std::string& why);

// A polled value as a metric: its data type from the kind the drive gave (byte UInt8, word UInt16, int
// Int16, dword UInt32, float Float).
Metric MetricOf(const std::string& name, const qvtdevice::Value& value, std::uint64_t timestamp);
// A number the drive refused: its metric null, with the type it had (Int64 when it never had one).
Metric NullMetric(const std::string& name, std::optional<DataType> type, std::uint64_t timestamp);
// The text a command's metric writes, as a write command's payload takes it ("12", "-3", "1.5" for a
// float); false with why for a value that is no number (a string, none).
bool WriteText(const Metric& metric, std::string& text, std::string& why);

} // namespace gateway::sparkplug
