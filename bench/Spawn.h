// Runs a program to its end, its standard output and error thrown away, timing it from before the spawn
// to after the wait: the process's whole life as a shell user sees it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Spawned {
    int exitStatus = -1; // -1 when it did not start or did not exit by itself
    double wallMs = -1;
};

Spawned SpawnAndWait(const std::vector<std::string>& argv);

} // namespace bench
