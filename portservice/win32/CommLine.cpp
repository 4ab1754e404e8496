// A serial device through the Win32 comm functions. Reads are plain (not overlapped) ReadFile calls whose
// total timeout is set from the time left to the deadline: that wait is the system's, never a spin.
#include "portservice/SystemLines.h"

#include <windows.h>

#include <algorithm>

namespace portservice {

namespace {

// A line that takes no byte for this long is dead.
constexpr DWORD kWriteTimeoutMs = 2000;

class CommLine final : public Line {
public:
    explicit CommLine(HANDLE handle) : handle_(handle) {}
    ~CommLine() override { ::CloseHandle(handle_); }
    CommLine(const CommLine&) = delete;
    CommLine& operator=(const CommLine&) = delete;

    bool WriteAll(const std::uint8_t* data, std::size_t length) override {
        std::size_t sent = 0;
        while (sent < length) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - sent, 1u << 16));
            if (!::WriteFile(handle_, data + sent, chunk, &written, nullptr) || written == 0) return false;
            sent += written;
        }
        return true;
    }

    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 16));
        for (;;) {
            const auto left = deadline - Clock::now();
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            // All zeros would wait for ever; at the deadline the read only takes what is there.
            if (!SetReadTimeout(ms > 0 ? static_cast<DWORD>(std::min<long long>(ms, MAXDWORD - 1)) : 0))
                return -1;
            DWORD got = 0;
            if (!::ReadFile(handle_, buffer, wanted, &got, nullptr)) return -1;
            if (got > 0) return static_cast<long>(got);
            if (Clock::now() >= deadline) return 0;
        }
    }

    void DiscardPending() override {
        ::PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    }

    // A read returns as soon as anything has arrived, or after totalMs with nothing; 0: at once with what
    // has arrived.
    bool SetReadTimeout(DWORD totalMs) {
        if (timeoutSet_ && totalMs == currentTimeoutMs_) return true;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = totalMs == 0 ? 0 : MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = totalMs;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        if (!::SetCommTimeouts(handle_, &timeouts)) return false;
        timeoutSet_ = true;
        currentTimeoutMs_ = totalMs;
        return true;
    }

private:
    HANDLE handle_;
    bool timeoutSet_ = false;
    DWORD currentTimeoutMs_ = 0;
};

// The line's present settings match the wanted ones in everything but parity.
bool RunsAtSettingsButParity(HANDLE handle, const DCB& wanted) {
    DCB present{};
    present.DCBlength = sizeof present;
    return ::GetCommState(handle, &present) && present.BaudRate == wanted.BaudRate &&
           present.ByteSize == wanted.ByteSize && present.StopBits == wanted.StopBits;
}

} // namespace

std::unique_ptr<Line> OpenDeviceLine(const std::string& path, OpenFailure& failure) {
    // No sharing: a device that another program holds cannot be opened, and none can open it after us.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        failure = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? OpenFailure::InUse
                                                                                   : OpenFailure::NotFound;
        return nullptr;
    }
    auto line = std::make_unique<CommLine>(handle);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(handle, &settings)) {
        failure = OpenFailure::NotALine;
        return nullptr;
    }
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = EVENPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = TRUE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
    // A pseudo-terminal behind the device (under Wine) drops the parity it was given, and once it runs
    // at 9600 8N1 a request that would change the parity alone is refused as a whole. Such a line is
    // accepted when it already has the rate and character format asked for; a real UART keeps parity.
    if ((!::SetCommState(handle, &settings) && !RunsAtSettingsButParity(handle, settings)) ||
        !line->SetReadTimeout(0)) {
        failure = OpenFailure::Settings;
        return nullptr;
    }
    line->DiscardPending();
    failure = OpenFailure::None;
    return line;
}

} // namespace portservice
