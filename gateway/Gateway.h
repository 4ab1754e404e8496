// qvt serve: one broker session, one worker per drive line, until SIGTERM or SIGINT.
//
// The gateway and libmosquitto live in a module of their own (libqvtgateway.so) that qvt loads only for
// serve, so that its other commands start without loading the broker client and its TLS libraries. qvt's
// RunGateway (GatewayLoader.cpp) loads the module and calls its entry, the module's RunGateway
// (Gateway.cpp); the module is built with qvt, from the same headers.
#pragma once

#include "gateway/ServeOptions.h"

namespace gateway {

// The exit code: 0 after a clean stop, 2 when the options do not hold together, 3 when the broker refused
// the login (kExitLoginRefused), 4 when another client took the session over again and again
// (kExitSessionTakenOver), 5 when qvt cannot load the gateway's module.
int RunGateway(const ServeOptions& options);

// The module's entry: RunGateway under a name that dlsym finds.
using GatewayEntry = int (*)(const ServeOptions* options);
inline constexpr const char* kGatewayEntryName = "QvtRunGateway";

} // namespace gateway
