// qvt demo: the drive toured through the object (Host::Demo), by default on the virtual drive.
#pragma once

namespace qvt {

// What the demo's virtual drive runs with: the real line rate, a dozen events in its history.
inline constexpr const char* kDemoSimOptions = "--pace --history-fill 12 --seed 7";

} // namespace qvt
