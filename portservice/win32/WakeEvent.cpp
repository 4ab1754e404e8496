#include "portservice/WakeEvent.h"

#include <windows.h>

namespace portservice {

// The lines of this system do not wait on it yet: a cancel ends the exchange under way at its own end.
WakeEvent::WakeEvent() {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    native_ = event != nullptr ? reinterpret_cast<std::intptr_t>(event) : -1;
}

WakeEvent::~WakeEvent() {
    if (native_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
}

void WakeEvent::Set() {
    if (native_ != -1) ::SetEvent(reinterpret_cast<HANDLE>(native_));
}

void WakeEvent::Clear() {
    if (native_ != -1) ::ResetEvent(reinterpret_cast<HANDLE>(native_));
}

} // namespace portservice
