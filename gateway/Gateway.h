// qvt serve: one broker session, one worker per drive line, until SIGTERM or SIGINT.
#pragma once

#include "gateway/ServeOptions.h"

namespace gateway {

// The exit code: 0 after a clean stop, 2 when the options do not hold together.
int RunGateway(const ServeOptions& options);

} // namespace gateway
