// A TCP port on 127.0.0.1 that nobody listens on at the moment of asking: the system's pick for a socket
// bound to port 0, closed again. A test's server takes it up next, or a test uses it as a port that refuses.
#pragma once

namespace testsupport {

// 0 when the system gave none.
int FreeLoopbackPort();

} // namespace testsupport
