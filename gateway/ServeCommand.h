// The `serve` subcommand of qvt: its options, and what runs when it is chosen.
#pragma once

#include "gateway/ServeOptions.h"

#include <CLI/CLI.hpp>

#include <functional>

namespace gateway {

// What the list of qvt's commands says of serve.
inline constexpr const char* kServeSummary = "publish many drives to an MQTT broker (a gateway)";

// Adds `serve` to app. When the command line chose it, run is set after parsing: calling it serves until
// SIGTERM or SIGINT and gives the exit code.
void AddServeCommand(CLI::App& app, std::function<int()>& run);
// The same, with what serves the options gathered (RunGateway above): a test sees what the command line
// and the configuration file make of them.
void AddServeCommand(CLI::App& app, std::function<int()>& run,
                     std::function<int(const ServeOptions& options)> serve);

} // namespace gateway
