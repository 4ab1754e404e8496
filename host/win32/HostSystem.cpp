// Windows: the object lives in a single-threaded apartment; the serial ports are those the system lists
// under HARDWARE\DEVICEMAP\SERIALCOMM. The virtual drive is a Linux program: on Windows a drive on a COM
// port (under Wine, one that a pseudo-terminal stands behind) takes its place.
#include "host/HostSystem.h"

#include "platform/Environment.h"
#include "platform/com.h"

namespace qvtdevice {

namespace {

class MissingDrive : public EmbeddedDrive {
public:
    bool Start(const std::vector<std::string>&, std::string&, std::string& why) override {
        why = "the virtual drive runs on Linux only; start qvt-sim there and give its COM port with -p";
        return false;
    }
    void Stop() override {}
};

} // namespace

bool EnsureRegistered(std::string&) {
    return true;
}

bool JoinApartment() {
    return SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void LeaveApartment() {
    ::CoUninitialize();
}

std::string SimProgramPath() {
    if (auto named = platform::GetEnv("QVT_SIM_PROGRAM"); named && !named->empty()) return *named;
    return "qvt-sim";
}

std::string SystemDeviceFor(int comNumber) {
    return "\\\\.\\COM" + std::to_string(comNumber);
}

bool ListSerialPorts(std::vector<SerialPort>& ports, std::string& why) {
    HKEY key = nullptr;
    const LONG opened =
        ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key);
    // No key: no serial port has ever been seen on this machine.
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) {
        why = "cannot read HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM (error " + std::to_string(opened) + ")";
        return false;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE value[256];
        DWORD nameLength = sizeof name, valueLength = sizeof value - 1, type = 0;
        const LONG read = ::RegEnumValueA(key, index, name, &nameLength, nullptr, &type, value, &valueLength);
        if (read == ERROR_NO_MORE_ITEMS) break;
        if (read != ERROR_SUCCESS || type != REG_SZ) continue;
        value[valueLength] = 0;
        SerialPort info;
        info.device = "\\\\.\\" + std::string(reinterpret_cast<const char*>(value));
        info.description = name; // the system's device behind the port, such as \Device\Serial0
        ports.push_back(std::move(info));
    }
    ::RegCloseKey(key);
    return true;
}

std::string ExplainDeviceFailure(const std::string& device) {
    if (device.rfind("tcp://", 0) == 0 || device.rfind("rfc2217://", 0) == 0) return {};
    const HANDLE line =
        ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (line != INVALID_HANDLE_VALUE) {
        ::CloseHandle(line);
        return {};
    }
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "no such device";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return "the line is held by another process";
    default:
        return {};
    }
}

std::unique_ptr<EmbeddedDrive> EmbeddedDrive::Make() {
    return std::make_unique<MissingDrive>();
}

} // namespace qvtdevice
