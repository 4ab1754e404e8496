// The `serve` subcommand of qvt: its options, and what runs when it is chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace gateway {

// Adds `serve` to app. When the command line chose it, run is set after parsing: calling it serves until
// SIGTERM or SIGINT and gives the exit code.
void AddServeCommand(CLI::App& app, std::function<int()>& run);

} // namespace gateway
