// Every allocation through operator new in the process, the port service module's included: the bench
// replaces the global operator new to count them.
#pragma once

namespace bench {

long AllocationsSoFar();

} // namespace bench
