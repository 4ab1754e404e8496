#include "portservice/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace portservice {

WakeEvent::WakeEvent() : native_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (native_ >= 0) ::close(static_cast<int>(native_));
}

void WakeEvent::Set() {
    if (native_ < 0) return;
    const std::uint64_t one = 1;
    // A counter already at its most stays readable: a failed write changes nothing that matters.
    [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(native_), &one, sizeof one);
}

void WakeEvent::Clear() {
    if (native_ < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(static_cast<int>(native_), &count, sizeof count);
}

} // namespace portservice
