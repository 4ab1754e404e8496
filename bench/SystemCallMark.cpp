#include "bench/SystemCallMark.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

void MarkSystemCalls() {
    ::syscall(SYS_getppid, kMarkArgument);
}

} // namespace bench
