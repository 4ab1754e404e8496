#include "gateway/sparkplug/SparkplugPayload.h"

#include "sparkplug_b.pb-c.h"

#include <cstdio>
#include <memory>

namespace gateway::sparkplug {

namespace {

using ProtoMetric = Sparkplug__Payload__Metric;

bool IsSigned(DataType type) {
    return type == DataType::Int8 || type == DataType::Int16 || type == DataType::Int32 ||
           type == DataType::Int64;
}

bool IsLong(DataType type) {
    return type == DataType::Int64 || type == DataType::UInt64;
}

void SetValue(const Metric& metric, ProtoMetric& out) {
    switch (metric.type) {
    case DataType::Float:
        out.value_case = SPARKPLUG__PAYLOAD__METRIC__VALUE_FLOAT_VALUE;
        out.float_value = static_cast<float>(metric.real);
        break;
    case DataType::Double:
        out.value_case = SPARKPLUG__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE;
        out.double_value = metric.real;
        break;
    case DataType::Boolean:
        out.value_case = SPARKPLUG__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE;
        out.boolean_value = metric.integer != 0;
        break;
    case DataType::String:
        out.value_case = SPARKPLUG__PAYLOAD__METRIC__VALUE_STRING_VALUE;
        out.string_value = const_cast<char*>(metric.text.c_str());
        break;
    case DataType::Int64:
    case DataType::UInt64:
        out.value_case = SPARKPLUG__PAYLOAD__METRIC__VALUE_LONG_VALUE;
        out.long_value = static_cast<std::uint64_t>(metric.integer);
        break;
    default:
        // The narrower integers travel in 32 bits, a negative one as its two's complement.
        out.value_case = SPARKPLUG__PAYLOAD__METRIC__VALUE_INT_VALUE;
        out.int_value = static_cast<std::uint32_t>(metric.integer);
        break;
    }
}

// A signed type's value sign-extended from its width.
std::int64_t SignExtended(DataType type, std::uint64_t bits) {
    switch (type) {
    case DataType::Int8:
        return static_cast<std::int8_t>(bits);
    case DataType::Int16:
        return static_cast<std::int16_t>(bits);
    case DataType::Int32:
        return static_cast<std::int32_t>(bits);
    default:
        return static_cast<std::int64_t>(bits);
    }
}

} // namespace

std::string Encode(const Payload& payload) {
    std::vector<ProtoMetric> metrics(payload.metrics.size());
    std::vector<ProtoMetric*> pointers;
    for (std::size_t i = 0; i < payload.metrics.size(); ++i) {
        const Metric& metric = payload.metrics[i];
        ProtoMetric& out = metrics[i];
        sparkplug__payload__metric__init(&out);
        out.name = const_cast<char*>(metric.name.c_str());
        out.has_datatype = true;
        out.datatype = static_cast<std::uint32_t>(metric.type);
        if (metric.timestamp) {
            out.has_timestamp = true;
            out.timestamp = *metric.timestamp;
        }
        if (metric.isNull) {
            out.has_is_null = true;
            out.is_null = true;
        } else {
            SetValue(metric, out);
        }
        pointers.push_back(&out);
    }
    Sparkplug__Payload message;
    sparkplug__payload__init(&message);
    message.has_timestamp = true;
    message.timestamp = payload.timestamp;
    if (payload.seq) {
        message.has_seq = true;
        message.seq = *payload.seq;
    }
    message.n_metrics = pointers.size();
    message.metrics = pointers.data();
    std::string bytes(sparkplug__payload__get_packed_size(&message), '\0');
    sparkplug__payload__pack(&message, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

bool Decode(const std::string& bytes, Payload& payload, std::string& why) {
    const std::unique_ptr<Sparkplug__Payload, void (*)(Sparkplug__Payload*)> message(
        sparkplug__payload__unpack(nullptr, bytes.size(),
                                   reinterpret_cast<const std::uint8_t*>(bytes.data())),
        [](Sparkplug__Payload* unpacked) { sparkplug__payload__free_unpacked(unpacked, nullptr); });
    if (!message) {
        why = "not a Sparkplug B payload (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    Payload decoded;
    decoded.timestamp = message->has_timestamp ? message->timestamp : 0;
    if (message->has_seq) decoded.seq = message->seq;
    for (std::size_t i = 0; i < message->n_metrics; ++i) {
        const ProtoMetric& in = *message->metrics[i];
        Metric metric;
        metric.name = in.name != nullptr ? in.name : "";
        metric.type = static_cast<DataType>(in.has_datatype ? in.datatype : 0);
        if (in.has_timestamp) metric.timestamp = in.timestamp;
        metric.isNull = in.has_is_null && in.is_null;
        metric.hasValue = !metric.isNull;
        switch (in.value_case) {
        case SPARKPLUG__PAYLOAD__METRIC__VALUE_INT_VALUE:
            metric.integer = IsSigned(metric.type) ? SignExtended(metric.type, in.int_value) : in.int_value;
            break;
        case SPARKPLUG__PAYLOAD__METRIC__VALUE_LONG_VALUE:
            metric.integer = static_cast<std::int64_t>(in.long_value);
            if (!IsLong(metric.type) && !in.has_datatype) metric.type = DataType::Int64;
            break;
        case SPARKPLUG__PAYLOAD__METRIC__VALUE_FLOAT_VALUE:
            metric.real = in.float_value;
            if (!in.has_datatype) metric.type = DataType::Float;
            break;
        case SPARKPLUG__PAYLOAD__METRIC__VALUE_DOUBLE_VALUE:
            metric.real = in.double_value;
            if (!in.has_datatype) metric.type = DataType::Double;
            break;
        case SPARKPLUG__PAYLOAD__METRIC__VALUE_BOOLEAN_VALUE:
            metric.integer = in.boolean_value ? 1 : 0;
            if (!in.has_datatype) metric.type = DataType::Boolean;
            break;
        case SPARKPLUG__PAYLOAD__METRIC__VALUE_STRING_VALUE:
            metric.text = in.string_value != nullptr ? in.string_value : "";
            metric.type = DataType::String;
            break;
        default:
            metric.hasValue = false;
            break;
        }
        decoded.metrics.push_back(std::move(metric));
    }
    payload = std::move(decoded);
    return true;
}

Metric MetricOf(const std::string& name, const qvtdevice::Value& value, std::uint64_t timestamp) {
    Metric metric;
    metric.name = name;
    metric.timestamp = timestamp;
    switch (value.kind) {
    case qvtdevice::ValueKind::Byte:
        metric.type = DataType::UInt8;
        break;
    case qvtdevice::ValueKind::Int:
        metric.type = DataType::Int16;
        break;
    case qvtdevice::ValueKind::DWord:
        metric.type = DataType::UInt32;
        break;
    case qvtdevice::ValueKind::Float:
        metric.type = DataType::Float;
        metric.real = value.real;
        return metric;
    default:
        metric.type = DataType::UInt16;
        break;
    }
    metric.integer = value.Integer();
    return metric;
}

Metric NullMetric(const std::string& name, std::optional<DataType> type, std::uint64_t timestamp) {
    Metric metric;
    metric.name = name;
    metric.type = type.value_or(DataType::Int64);
    metric.isNull = true;
    metric.timestamp = timestamp;
    return metric;
}

bool WriteText(const Metric& metric, std::string& text, std::string& why) {
    if (!metric.hasValue) {
        why = "the metric carries no value";
        return false;
    }
    switch (metric.type) {
    case DataType::String:
        why = "a text is no number";
        return false;
    case DataType::Float:
    case DataType::Double: {
        // As many digits as the double holds: a fraction stays a fraction, for the write to refuse.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", metric.real);
        text = buffer;
        return true;
    }
    case DataType::UInt64:
        text = std::to_string(static_cast<std::uint64_t>(metric.integer));
        return true;
    default:
        text = std::to_string(metric.integer);
        return true;
    }
}

} // namespace gateway::sparkplug
