// A serial device through the Win32 comm functions. Reads are plain (not overlapped) ReadFile calls whose
// total timeout is set from the time left to the deadline: that wait is the system's, never a spin.
#include "portservice/SystemLines.h"

#include "portservice/LineSettings.h"
#include "portservice/win32/LineClaim.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace portservice {

namespace {

// A line that takes no byte for this long is dead.
constexpr DWORD kWriteTimeoutMs = 2000;

class CommLine final : public Line {
public:
    CommLine(HANDLE handle, std::unique_ptr<LineClaim> claim) : claim_(std::move(claim)), handle_(handle) {}
    // The device is let go before the claim, so that whoever takes the claim next finds it free.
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

    // Everything that has arrived, as soon as anything has. A plain read returns only when all the bytes
    // it asks for are there (or at its timeout), so the wait asks for one byte and a read that returns at
    // once takes the rest.
    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 16));
        DWORD got = 0;
        if (!SetReadTimeout(0) || !::ReadFile(handle_, buffer, wanted, &got, nullptr)) return -1;
        if (got > 0) return static_cast<long>(got);
        for (;;) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (ms <= 0) return 0;
            if (!SetReadTimeout(static_cast<DWORD>(std::min<long long>(ms, MAXDWORD - 1))) ||
                !::ReadFile(handle_, buffer, 1, &got, nullptr))
                return -1;
            if (got == 0) continue;
            DWORD more = 0;
            if (wanted > 1 &&
                (!SetReadTimeout(0) || !::ReadFile(handle_, buffer + 1, wanted - 1, &more, nullptr)))
                return -1;
            return static_cast<long>(1 + more);
        }
    }

    void DiscardPending() override {
        ::PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    }

    // A read waits up to totalMs for the bytes it asks for; 0: it returns at once with what has arrived.
    bool SetReadTimeout(DWORD totalMs) {
        if (timeoutSet_ && totalMs == currentTimeoutMs_) return true;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = totalMs == 0 ? MAXDWORD : 0;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = totalMs;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        if (!::SetCommTimeouts(handle_, &timeouts)) return false;
        timeoutSet_ = true;
        currentTimeoutMs_ = totalMs;
        return true;
    }

    void SetTiming(LineTiming timing) { timing_ = timing; }
    LineTiming Timing() const override { return timing_; }

private:
    std::unique_ptr<LineClaim> claim_;
    HANDLE handle_;
    LineTiming timing_ = kSerialLineTiming;
    bool timeoutSet_ = false;
    DWORD currentTimeoutMs_ = 0;
};

// What the device kept of the drive's character format, read back after asking for it.
bool ReadBack(HANDLE handle, SettingsReadBack& facts) {
    DCB kept{};
    kept.DCBlength = sizeof kept;
    if (!::GetCommState(handle, &kept)) return false;
    facts.rate9600 = kept.BaudRate == CBR_9600;
    facts.eightDataBits = kept.ByteSize == 8;
    facts.oneStopBit = kept.StopBits == ONESTOPBIT;
    // Not fParity as well: Wine reads it back as FALSE from a UART that does check even parity.
    facts.evenParity = kept.Parity == EVENPARITY;
    facts.rawNoFlowControl = kept.fBinary && !kept.fOutxCtsFlow && !kept.fOutxDsrFlow && !kept.fOutX &&
                             !kept.fInX && kept.fRtsControl != RTS_CONTROL_HANDSHAKE &&
                             kept.fDtrControl != DTR_CONTROL_HANDSHAKE;
    return true;
}

// Wine's kernel32 exports this to its own programs; real Windows has no such entry.
using UnixFileName = char*(CDECL*)(LPCWSTR);

// The Unix file behind an open device when the program runs under Wine, or empty. Wine gives the path
// it opened (a dosdevices link followed to its end) as a DOS path through Z:, and wine_get_unix_file_name
// turns that back into the Unix path: COM99 linked to /dev/pts/3 gives "\\?\Z:\dev\pts\3" and then
// "/dev/pts/3".
std::string UnixFileBehind(HANDLE handle) {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC entry = kernel != nullptr ? ::GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr;
    if (entry == nullptr) return {};
    wchar_t dosPath[MAX_PATH + 16] = {};
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, dosPath, MAX_PATH + 16, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= MAX_PATH + 16) return {};
    const auto toUnix = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(entry));
    char* unixPath = toUnix(dosPath);
    if (unixPath == nullptr) return {};
    std::string path(unixPath);
    ::HeapFree(::GetProcessHeap(), 0, unixPath);
    return path;
}

// The same device under every name a process may give it: COM3, \\.\COM3 and \\.\com3 are one line.
std::string DeviceKey(const std::string& path) {
    std::string key = path;
    for (const char* prefix : {"\\\\.\\", "\\\\?\\"})
        if (key.rfind(prefix, 0) == 0) key.erase(0, std::char_traits<char>::length(prefix));
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

std::unique_ptr<Line> OpenDeviceLine(const std::string& path, const LineOptions& options,
                                     OpenFailure& failure, std::string& why) {
    // RS-485 direction control and the latency timer are the driver's own settings here (the device's
    // properties in the Device Manager): what cannot be carried out is refused, not left undone.
    if (options.rs485 != LineOptions::Rs485::Unset || options.lowLatency == LineOptions::LowLatency::On) {
        failure = OpenFailure::Option;
        why = "RS-485 direction control and low latency are set in the driver's own properties on Windows";
        return nullptr;
    }
    // No sharing: a device that another program holds cannot be opened, and none can open it after us.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        failure = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? OpenFailure::InUse
                                                                                   : OpenFailure::NotFound;
        return nullptr;
    }
    // Under Wine the device may be a pseudo-terminal, which does not refuse a second opener: the claim
    // does, before anything touches the line. A Unix file behind the device names it best, as two ports
    // may be linked to the same one.
    const std::string unixFile = UnixFileBehind(handle);
    LineClaim::Result claimed = LineClaim::Result::Failed;
    auto claim = LineClaim::Take(unixFile.empty() ? DeviceKey(path) : "unix:" + unixFile, claimed);
    if (!claim) {
        ::CloseHandle(handle);
        failure = claimed == LineClaim::Result::InUse ? OpenFailure::InUse : OpenFailure::NotFound;
        return nullptr;
    }
    const bool pseudoTerminal = IsPseudoTerminalSlavePath(unixFile);
    auto line = std::make_unique<CommLine>(handle, std::move(claim));
    if (pseudoTerminal) line->SetTiming(kStreamLineTiming);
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
    // at 9600 8N1 a request that would change the parity alone is refused as a whole (error 87): what the
    // device kept decides, not the request's result.
    ::SetCommState(handle, &settings);
    SettingsReadBack kept;
    if (!ReadBack(handle, kept) || !SettingsAcceptable(kept, pseudoTerminal) || !line->SetReadTimeout(0)) {
        failure = OpenFailure::Settings;
        return nullptr;
    }
    line->DiscardPending();
    failure = OpenFailure::None;
    return line;
}

} // namespace portservice
