// A value as it travels through the object's members, and the names of their kinds.
#include "qvtdevice/Drive.h"

namespace qvtdevice {

const char* KindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Byte:
        return "byte";
    case ValueKind::Word:
        return "word";
    case ValueKind::Int:
        return "int";
    case ValueKind::DWord:
        return "dword";
    case ValueKind::Float:
        return "float";
    case ValueKind::Auto:
        break;
    }
    return "auto";
}

std::int64_t Value::Integer() const {
    if (kind == ValueKind::Float) return static_cast<std::int64_t>(real);
    if (kind == ValueKind::Int) return static_cast<std::int32_t>(bits);
    return bits;
}

double Value::Number() const {
    return kind == ValueKind::Float ? static_cast<double>(real) : static_cast<double>(Integer());
}

} // namespace qvtdevice
