// Linux: no COM runtime to join, the serial ports through libserialport, the virtual drive by posix_spawn.
#include "host/HostSystem.h"
#include "host/posix/FirstUseRegistration.h"

#include "platform/Environment.h"
#include "platform/ModulePath.h"
#include "platform/SerialAdapter.h"

#include <libserialport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

extern char** environ;

namespace qvtdevice {

namespace {

bool Executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return FolderOf(std::string(path, static_cast<std::size_t>(length)));
}

} // namespace

// QVT_SIM_PROGRAM, then beside the running program (qvt as installed), then in the bin folder beside this
// library's lib folder (any host of an installed library), then the one of the build tree, then PATH.
std::string SimProgramPath() {
    if (auto named = platform::GetEnv("QVT_SIM_PROGRAM"); named && !named->empty()) return *named;
    const std::string beside = ProgramFolder() + "/qvt-sim";
    if (Executable(beside)) return beside;
    const std::string library =
        FolderOf(platform::ModulePathOf(reinterpret_cast<const void*>(&SimProgramPath)));
    if (!library.empty()) {
        const std::string installed = library + "/" QVT_LIB_TO_BIN "/qvt-sim";
        if (Executable(installed)) return installed;
    }
#ifdef QVT_SIM_BUILD_PATH
    if (Executable(QVT_SIM_BUILD_PATH)) return QVT_SIM_BUILD_PATH;
#endif
    return "qvt-sim";
}

namespace {

std::vector<char*> Argv(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

class PseudoTerminalDrive : public EmbeddedDrive {
public:
    ~PseudoTerminalDrive() override { Stop(); }

    bool Start(const std::vector<std::string>& options, std::string& device, std::string& why) override {
        Stop();
        int toDrive[2], fromDrive[2];
        if (::pipe2(toDrive, O_CLOEXEC) != 0) return why = std::strerror(errno), false;
        if (::pipe2(fromDrive, O_CLOEXEC) != 0) {
            ::close(toDrive[0]);
            ::close(toDrive[1]);
            return why = std::strerror(errno), false;
        }
        const std::string program = SimProgramPath();
        // Its standard input is a pipe this process holds: the drive also stops when qvt ends, however.
        std::vector<std::string> arguments = {program, "--exit-on-stdin-eof"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv = Argv(arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toDrive[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromDrive[1], STDOUT_FILENO);
        // The child gets a copy of the environment, which this library never changes.
        const int spawned = ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toDrive[0]);
        ::close(fromDrive[1]);
        input_ = toDrive[1];
        output_ = fromDrive[0];
        if (spawned != 0) {
            pid_ = -1;
            why = "cannot start " + program + ": " + std::strerror(spawned);
            Stop();
            return false;
        }
        // Its first line is the pseudo-terminal's slave path.
        device.clear();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return why = program + " printed no pseudo-terminal within 10 s", Stop(), false;
            pollfd watched{output_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
            char c = 0;
            const ssize_t got = ::read(output_, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return why = program + " ended before it served a line", Stop(), false;
            if (c == '\n') return true;
            device += c;
        }
    }

    void Stop() override {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        if (pid_ > 0) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int status = 0;
            bool terminated = false;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                // The closed input stops it at once; a signal only if it lingers.
                if (!terminated && std::chrono::steady_clock::now() + std::chrono::seconds(4) > giveUp) {
                    ::kill(pid_, SIGTERM);
                    terminated = true;
                }
                if (std::chrono::steady_clock::now() >= giveUp) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        pid_ = -1;
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

std::string Text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

bool JoinApartment() {
    return true;
}

void LeaveApartment() {}

std::string SystemDeviceFor(int comNumber) {
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

namespace {

// Each stable name beside the device it leads to (a device the listing missed gets a row of its own), and
// what the system shows of a USB adapter's latency timer.
void AddStableNames(std::vector<SerialPort>& ports, const platform::DeviceRoots& roots) {
    const std::size_t listed = ports.size();
    for (const platform::StableName& name : platform::StableSerialNames(roots)) {
        auto port = std::find_if(ports.begin(), ports.end(),
                                 [&name](const SerialPort& known) { return known.device == name.device; });
        if (port == ports.end()) {
            SerialPort added;
            added.device = name.device;
            port = ports.insert(ports.end(), std::move(added));
        }
        port->stableNames.push_back(name.name);
    }
    std::sort(ports.begin() + static_cast<long>(listed), ports.end(),
              [](const SerialPort& a, const SerialPort& b) { return a.device < b.device; });
    for (SerialPort& port : ports) {
        const platform::SerialAdapter adapter = platform::AdapterBehind(port.device, roots);
        port.latencyTimerMs = adapter.latencyTimerMs;
        if (adapter.usbSerial && port.transport.empty()) port.transport = "usb";
    }
}

} // namespace

namespace {

// libserialport, loaded when the ports are first listed: the library's other users never load it.
struct SerialPortLibrary {
    decltype(&sp_list_ports) listPorts = nullptr;
    decltype(&sp_free_port_list) freePortList = nullptr;
    decltype(&sp_last_error_message) lastErrorMessage = nullptr;
    decltype(&sp_free_error_message) freeErrorMessage = nullptr;
    decltype(&sp_get_port_name) portName = nullptr;
    decltype(&sp_get_port_description) portDescription = nullptr;
    decltype(&sp_get_port_transport) portTransport = nullptr;
    decltype(&sp_get_port_usb_vid_pid) portUsbVidPid = nullptr;
    decltype(&sp_get_port_usb_manufacturer) portUsbManufacturer = nullptr;
    decltype(&sp_get_port_usb_product) portUsbProduct = nullptr;
    decltype(&sp_get_port_usb_serial) portUsbSerial = nullptr;
    std::string why; // empty once loaded

    SerialPortLibrary() {
        void* library = ::dlopen("libserialport.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* error = ::dlerror();
            why = std::string("cannot load libserialport: ") + (error != nullptr ? error : "?");
            return;
        }
        const auto find = [this, library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            if (function == nullptr && why.empty()) why = std::string("libserialport has no ") + name;
        };
        find(listPorts, "sp_list_ports");
        find(freePortList, "sp_free_port_list");
        find(lastErrorMessage, "sp_last_error_message");
        find(freeErrorMessage, "sp_free_error_message");
        find(portName, "sp_get_port_name");
        find(portDescription, "sp_get_port_description");
        find(portTransport, "sp_get_port_transport");
        find(portUsbVidPid, "sp_get_port_usb_vid_pid");
        find(portUsbManufacturer, "sp_get_port_usb_manufacturer");
        find(portUsbProduct, "sp_get_port_usb_product");
        find(portUsbSerial, "sp_get_port_usb_serial");
    }
};

const SerialPortLibrary& SerialPorts() {
    static const SerialPortLibrary library; // loaded for the life of the process
    return library;
}

} // namespace

bool ListSerialPorts(std::vector<SerialPort>& ports, std::string& why) {
    const SerialPortLibrary& sp = SerialPorts();
    if (!sp.why.empty()) return why = sp.why, false;
    sp_port** list = nullptr;
    if (sp.listPorts(&list) != SP_OK) {
        char* message = sp.lastErrorMessage();
        why = Text(message);
        sp.freeErrorMessage(message);
        return false;
    }
    for (sp_port** port = list; *port != nullptr; ++port) {
        SerialPort info;
        info.device = Text(sp.portName(*port));
        info.description = Text(sp.portDescription(*port));
        switch (sp.portTransport(*port)) {
        case SP_TRANSPORT_USB: {
            info.transport = "usb";
            int vendor = -1, product = -1;
            if (sp.portUsbVidPid(*port, &vendor, &product) == SP_OK) {
                info.usbVendor = vendor;
                info.usbProduct = product;
            }
            info.maker = Text(sp.portUsbManufacturer(*port));
            info.product = Text(sp.portUsbProduct(*port));
            info.serial = Text(sp.portUsbSerial(*port));
            break;
        }
        case SP_TRANSPORT_BLUETOOTH:
            info.transport = "bluetooth";
            break;
        default:
            info.transport = "native";
            break;
        }
        ports.push_back(std::move(info));
    }
    sp.freePortList(list);
    AddStableNames(ports, platform::ProcessDeviceRoots());
    return true;
}

std::string ExplainDeviceFailure(const std::string& device) {
    if (device.rfind("tcp://", 0) == 0 || device.rfind("rfc2217://", 0) == 0) return {};
    struct stat status {};
    if (::stat(device.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "no such device" : std::strerror(errno);
    if (!S_ISCHR(status.st_mode)) return "not a serial device";
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) return "the line is held by another process";
        if (errno == EACCES) return "permission denied (is the user in the dialout group?)";
        return std::strerror(errno);
    }
    // The port service takes this lock for as long as it holds the line.
    std::string why;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        why = "the line is held by another process";
    else if (::isatty(fd) != 1)
        why = "not a serial device";
    ::close(fd);
    return why;
}

std::unique_ptr<EmbeddedDrive> EmbeddedDrive::Make() {
    return std::make_unique<PseudoTerminalDrive>();
}

} // namespace qvtdevice
