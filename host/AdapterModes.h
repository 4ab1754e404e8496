// The modes of a line's adapter by the names its settings give them: ";echo=auto|on|off",
// ";rs485=off|rts-on-send|rts-after-send", ";low-latency=auto|on|off". One table each, read both ways:
// a host's text into OpenOptions, and OpenOptions into the endpoint's settings.
#pragma once

#include "qvtdevice/Drive.h"

namespace qvtdevice {

const char* ModeName(OpenOptions::Echo mode);
const char* ModeName(OpenOptions::Rs485 mode);
const char* ModeName(OpenOptions::LowLatency mode);

} // namespace qvtdevice
