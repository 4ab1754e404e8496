#include "tools/qvt/JsonValues.h"

#include <cstdint>

namespace qvt {

Json OutcomeJson(const qvtdevice::Result<>& result) {
    return Json{{"code", static_cast<int>(result.outcome)}, {"text", result.text}};
}

Json ValueJson(const Reading& value) {
    if (value.kind == ValueKind::Float) return static_cast<double>(value.real);
    if (value.kind == ValueKind::Int) return static_cast<std::int32_t>(value.bits);
    return value.bits;
}

} // namespace qvt
