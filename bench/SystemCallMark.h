// The mark a measuring child makes before and after what is measured: a getppid call with a first
// argument that the kernel ignores and the library never passes, so a tracer can tell it from any other
// system call.
#pragma once

namespace bench {

constexpr long kMarkArgument = 0x51565442; // "QVTB"

void MarkSystemCalls();

} // namespace bench
