// One qvt serve with many virtual drives on TCP (all served by one responder thread in this process),
// against Debian's mosquitto on a free loopback port: the time until every drive is online, the gateway's
// CPU per exchange on the lines (and, with --anchor, against the least a poll of those lines costs, on the
// same responders in the same run), its memory per drive, how late each poll cycle starts against its
// beat, the latency from a write command (which changes a polled value in a drive) to the reply and to the
// value's message at the subscriber, and the commands lost. Each goal is printed met or MISSED.
//
//   qvt_gateway_bench [--drives 50] [--per-gateway N] [--seconds 10] [--paced] [--interval MS] [--anchor]
#include "bench/gateway/Anchor.h"
#include "bench/gateway/Responders.h"

#include <mosquitto.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Starts a program; its standard input is a pipe held here (the virtual drive stops when it closes),
// its standard output a pipe when firstLine is wanted, else the file.
pid_t Spawn(std::vector<std::string> arguments, const std::string& output, int* stdinWrite,
            std::string* firstLine) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinWrite != nullptr && pipe2(in, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (firstLine != nullptr && pipe2(out, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) {
        close(in[0]);
        *stdinWrite = in[1];
    }
    if (out[0] >= 0) {
        close(out[1]);
        pollfd watched{out[0], POLLIN, 0};
        char c;
        while (poll(&watched, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            firstLine->push_back(c);
        close(out[0]);
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto giveUp = Clock::now() + 5s;
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// User plus system time of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Pending {
    Clock::time_point sent;
    bool replied = false;
    bool valueSeen = false;
};

struct Collector {
    std::mutex mutex;
    std::atomic<std::uint64_t> messages{0};
    std::map<std::string, std::map<int, Pending>> pending; // drive -> value written -> when
    std::vector<double> toMessageMs, toReplyMs;
    std::atomic<bool> subscribed{false};
    std::atomic<int> online{0};
    std::vector<Clock::time_point> onlineAt; // under mutex
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// "qvt/NAME/LEAF..." -> NAME, LEAF...
bool SplitTopic(const std::string& topic, std::string& drive, std::string& leaf) {
    if (topic.rfind("qvt/", 0) != 0) return false;
    const std::size_t slash = topic.find('/', 4);
    if (slash == std::string::npos) return false;
    drive = topic.substr(4, slash - 4);
    leaf = topic.substr(slash + 1);
    return true;
}

int ValueIn(const std::string& payload) {
    const std::size_t at = payload.find("\"value\":");
    return at == std::string::npos ? -1 : std::atoi(payload.c_str() + at + 8);
}

void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    const auto now = Clock::now();
    auto* collector = static_cast<Collector*>(self);
    ++collector->messages;
    std::string drive, leaf;
    if (!SplitTopic(message->topic, drive, leaf)) return;
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    if (leaf == "state" && payload == "online") {
        std::lock_guard lock(collector->mutex);
        collector->onlineAt.push_back(now);
        ++collector->online;
    }
    const bool isValue = leaf == "param/1020", isReply = leaf == "reply";
    if (!isValue && !isReply) return;
    const int value = ValueIn(payload);
    std::lock_guard lock(collector->mutex);
    auto& writes = collector->pending[drive];
    const auto found = writes.find(value);
    if (found == writes.end()) return;
    const double ms = std::chrono::duration<double, std::milli>(now - found->second.sent).count();
    if (isReply && !found->second.replied) {
        found->second.replied = true;
        collector->toReplyMs.push_back(ms);
    } else if (isValue && !found->second.valueSeen) {
        found->second.valueSeen = true;
        collector->toMessageMs.push_back(ms);
    }
}

// Eleven numbers, registers 1 to 10 and 20 (the one written). Not register 0: its value is 0 in the virtual
// drive, and a reply the same as its request is taken by the line for the request's echo and waited past.
constexpr const char* kPoll = "1001..1010,1020";

struct Load {
    int drives = 50;
    int perGateway = 1000;
    int seconds = 10;
    bool paced = false;
    int intervalMs = -1;
    bool anchor = false;
};

// A field of /proc/PID/status in kB ("VmRSS", "VmSize"), 0 when it cannot be read.
long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// The resident part of each drive thread's stack (the anonymous mappings of the workers' stack size), in
// kB: how deep the drive's call path went, with the thread's own descriptor and TLS on top.
std::vector<long> WorkerStacksKb(pid_t pid, long stackKb) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<long> found;
    std::string line;
    bool inStack = false;
    while (std::getline(file, line)) {
        unsigned long from = 0, to = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) == 3 && line.find(':') > 12) {
            inStack = (to - from) / 1024 == static_cast<unsigned long>(stackKb) && perms[0] == 'r' &&
                      perms[1] == 'w';
        } else if (inStack && line.rfind("Rss:", 0) == 0) {
            found.push_back(std::atol(line.c_str() + 4));
            inStack = false;
        }
    }
    return found;
}

// Each line's poll cycles against its own beat: the starts less a whole interval each, set against the
// earliest of them; in ms.
std::vector<double> Lateness(const std::vector<std::vector<Clock::time_point>>& starts, int intervalMs) {
    std::vector<double> late;
    for (const auto& line : starts) {
        if (line.size() < 2) continue;
        std::vector<double> offsets;
        for (std::size_t k = 0; k < line.size(); ++k)
            offsets.push_back(std::chrono::duration<double, std::milli>(line[k] - line[0]).count() -
                              static_cast<double>(k) * intervalMs);
        const double earliest = *std::min_element(offsets.begin(), offsets.end());
        for (const double offset : offsets)
            late.push_back(offset - earliest);
    }
    return late;
}

void Goal(const char* what, bool met, const std::string& figure, const std::string& load) {
    std::printf("  goal %-48s %-22s %s  (%s)\n", what, figure.c_str(), met ? "met" : "MISSED", load.c_str());
}

std::string Text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int Run(const Load& load) {
    const int drives = load.drives, seconds = load.seconds, intervalMs = load.intervalMs;
    char scratchName[] = "/tmp/qvt-gateway-bench.XXXXXX";
    const std::string scratch = mkdtemp(scratchName);
    const std::string log = scratch + "/log";
    setenv("QVT_REGISTRY", (scratch + "/registry.reg").c_str(), 1);
    for (const char* module : {QVT_DEVICE_MODULE, QVT_PORTSERVICE_MODULE})
        if (std::system((std::string(QVT_REGSVR_PROGRAM) + " " + module + " >/dev/null").c_str()) != 0)
            return 1;

    const int brokerPort = FreeLoopbackPort();
    {
        std::ofstream(scratch + "/mosquitto.conf")
            << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
    }
    const pid_t broker =
        Spawn({"/usr/sbin/mosquitto", "-c", scratch + "/mosquitto.conf"}, log, nullptr, nullptr);
    for (const auto giveUp = Clock::now() + 5s; !Accepts(brokerPort) && Clock::now() < giveUp;)
        std::this_thread::sleep_for(10ms);

    // Every line on one set of responders, one thread and one epoll; the gateway first, then the anchor.
    gatewaybench::Responders responders(drives, load.paced);
    std::string why;
    if (!responders.Start(why)) {
        std::fprintf(stderr, "the responders did not start: %s\n", why.c_str());
        Stop(broker);
        return 1;
    }
    // One gateway serves them all by default; --per-gateway shares them out among several on the one broker.
    std::vector<std::vector<std::string>> serves;
    for (int i = 0; i < drives; ++i) {
        if (i % load.perGateway == 0)
            serves.push_back({QVT_PROGRAM, "serve", "--broker",
                              "mqtt://127.0.0.1:" + std::to_string(brokerPort), "--poll", kPoll, "--interval",
                              std::to_string(intervalMs), "--heartbeat", "1", "--writable", "1020",
                              "--client-id", "bench" + std::to_string(serves.size())});
        serves.back().push_back("--drive");
        serves.back().push_back("d" + std::to_string(i) +
                                "=tcp://127.0.0.1:" + std::to_string(responders.Ports()[i]));
    }

    Collector collector;
    mosquitto_lib_init();
    mosquitto* client = mosquitto_new(nullptr, true, &collector);
    mosquitto_connect_callback_set(
        client, [](mosquitto* c, void*, int) { mosquitto_subscribe(c, nullptr, "qvt/#", 1); });
    mosquitto_subscribe_callback_set(client, [](mosquitto*, void* self, int, int, const int*) {
        static_cast<Collector*>(self)->subscribed = true;
    });
    mosquitto_message_callback_set(client, OnMessage);
    mosquitto_connect(client, "127.0.0.1", brokerPort, 30);
    mosquitto_loop_start(client);
    for (const auto giveUp = Clock::now() + 5s; !collector.subscribed && Clock::now() < giveUp;)
        std::this_thread::sleep_for(5ms);

    const auto started = Clock::now();
    std::vector<pid_t> gateways;
    for (const auto& serve : serves)
        gateways.push_back(Spawn(serve, log, nullptr, nullptr));
    const auto gatewayCpu = [&] {
        double total = 0;
        for (const pid_t gateway : gateways)
            total += CpuSeconds(gateway);
        return total;
    };
    for (const auto giveUp = Clock::now() + 60s; collector.online < drives && Clock::now() < giveUp;)
        std::this_thread::sleep_for(10ms);
    const double toOnline = std::chrono::duration<double>(Clock::now() - started).count();
    const int online = collector.online;
    std::this_thread::sleep_for(1500ms); // past the first full publication of every value

    // Each drive is written once a second, at a moment drawn at random, with a value it did not hold.
    std::mt19937 random(7);
    const std::uint64_t messagesBefore = collector.messages;
    responders.TakeCycleStarts();
    const double cpuBefore = gatewayCpu(), respondersBefore = responders.CpuSeconds();
    const std::uint64_t exchangesBefore = responders.Exchanges();
    const auto start = Clock::now();
    int next = 1;
    for (int second = 0; second < seconds; ++second) {
        std::vector<std::pair<double, int>> moments;
        for (int i = 0; i < drives; ++i)
            moments.push_back({std::uniform_real_distribution<double>(0, 1000)(random), i});
        std::sort(moments.begin(), moments.end());
        for (const auto& [ms, drive] : moments) {
            std::this_thread::sleep_until(start + std::chrono::seconds(second) +
                                          std::chrono::microseconds(static_cast<long long>(ms * 1000)));
            const int value = 30000 + next++ % 30000;
            const std::string topic = "qvt/d" + std::to_string(drive) + "/write/1020",
                              payload = std::to_string(value);
            {
                std::lock_guard lock(collector.mutex);
                collector.pending["d" + std::to_string(drive)][value] = {Clock::now(), false};
            }
            mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, false);
        }
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = gatewayCpu() - cpuBefore;
    const double respondersCpu = responders.CpuSeconds() - respondersBefore;
    const std::uint64_t exchanges = responders.Exchanges() - exchangesBefore;
    const std::uint64_t messages = collector.messages - messagesBefore;
    const std::vector<double> late = Lateness(responders.TakeCycleStarts(), intervalMs);
    long rssKb = 0, sizeKb = 0;
    std::vector<long> stacksKb;
    for (const pid_t gateway : gateways) {
        rssKb += StatusKb(gateway, "VmRSS");
        sizeKb += StatusKb(gateway, "VmSize");
        const auto stacks = WorkerStacksKb(gateway, 256);
        stacksKb.insert(stacksKb.end(), stacks.begin(), stacks.end());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs * 3 + 1000)); // the last writes' values

    std::size_t unanswered = 0, written = 0;
    std::vector<double> toReplyMs, toMessageMs, onlineS;
    {
        std::lock_guard lock(collector.mutex);
        for (const auto& [drive, writes] : collector.pending)
            for (const auto& [value, pending] : writes) {
                ++written;
                if (!pending.replied) ++unanswered;
            }
        toReplyMs = collector.toReplyMs;
        toMessageMs = collector.toMessageMs;
        for (const Clock::time_point at : collector.onlineAt)
            onlineS.push_back(std::chrono::duration<double>(at - started).count());
    }
    for (const pid_t gateway : gateways)
        Stop(gateway);
    const double cpuPerExchangeUs = exchanges > 0 ? 1e6 * cpu / static_cast<double>(exchanges) : 0;

    gatewaybench::AnchorResult anchor;
    if (load.anchor) {
        anchor = gatewaybench::RunAnchor(responders.Ports(), std::chrono::milliseconds(intervalMs),
                                         load.paced ? std::chrono::nanoseconds(1'145'833)
                                                    : std::chrono::nanoseconds(0),
                                         2s, std::chrono::seconds(seconds));
    }
    const double anchorPerExchangeUs =
        anchor.exchanges > 0 ? 1e6 * anchor.cpuSeconds / static_cast<double>(anchor.exchanges) : 0;

    char loadText[160];
    std::snprintf(loadText, sizeof loadText, "%d %s drives polled every %d ms", drives,
                  load.paced ? "paced" : "unpaced", intervalMs);
    std::printf("%s, %d drives on TCP (one responder thread), poll 11 numbers and the status every %d ms, "
                "heartbeat 1 s, a write a second a drive, %d s\n",
                load.paced ? "paced at 9600 baud 8E1" : "unpaced", drives, intervalMs, seconds);
    std::printf("  online: %d of %d, %.1f s after qvt serve started (the first %.1f s, half %.1f s)\n",
                online, drives, toOnline, Percentile(onlineS, 0), Percentile(onlineS, 0.5));
    std::printf(
        "  exchanges on the lines: %.0f/s (the responders' thread: %.0f %% of a core); messages at the "
        "subscriber: %.0f/s\n",
        static_cast<double>(exchanges) / wall, 100 * respondersCpu / wall,
        static_cast<double>(messages) / wall);
    std::printf("  qvt serve CPU: %.1f %% of one core, %.3f %% a drive, %.1f us an exchange\n",
                100 * cpu / wall, 100 * cpu / wall / drives, cpuPerExchangeUs);
    if (load.anchor)
        std::printf("  anchor (one thread, one epoll, SO_RCVLOWAT, the same listen behind each reply): "
                    "%.1f us an exchange, %.0f exchanges/s, %llu lost, %llu stray bytes\n",
                    anchorPerExchangeUs, static_cast<double>(anchor.exchanges) / anchor.wallSeconds,
                    static_cast<unsigned long long>(anchor.lost),
                    static_cast<unsigned long long>(anchor.stray));
    std::printf("  memory: VmRSS %.1f MiB (%.0f KiB a drive), VmSize %.1f MiB (%.0f KiB a drive)\n",
                static_cast<double>(rssKb) / 1024, static_cast<double>(rssKb) / drives,
                static_cast<double>(sizeKb) / 1024, static_cast<double>(sizeKb) / drives);
    if (!stacksKb.empty())
        std::printf("  drive threads' stacks: %zu of 256 KiB, resident at most %ld KiB, median %ld KiB\n",
                    stacksKb.size(), *std::max_element(stacksKb.begin(), stacksKb.end()), [&] {
                        auto sorted = stacksKb;
                        std::sort(sorted.begin(), sorted.end());
                        return sorted[sorted.size() / 2];
                    }());
    std::printf("  poll cycle start against its beat: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu cycles)\n",
                Percentile(late, 0.5), Percentile(late, 0.99), late.empty() ? 0.0 : Percentile(late, 1.0),
                late.size());
    std::printf("  write command -> reply:          p50 %.1f ms, p99 %.1f ms (%zu of %zu)\n",
                Percentile(toReplyMs, 0.5), Percentile(toReplyMs, 0.99), toReplyMs.size(), written);
    // A value written over again before the next poll is never polled: not every write has its message.
    std::printf("  write command -> value message:  p50 %.1f ms, p99 %.1f ms (%zu of %zu)\n",
                Percentile(toMessageMs, 0.5), Percentile(toMessageMs, 0.99), toMessageMs.size(), written);
    if (load.anchor) {
        const double ratio = anchorPerExchangeUs > 0 ? cpuPerExchangeUs / anchorPerExchangeUs : 0;
        Goal("CPU per paced exchange <= 1.3x the anchor's", ratio > 0 && ratio <= 1.3, Text("%.2fx", ratio),
             loadText);
    }
    Goal("all drives online within 30 s", online == drives && toOnline <= 30,
         std::to_string(online) + " in " + Text("%.1f s", toOnline), loadText);
    const double latest = late.empty() ? 1e9 : Percentile(late, 1.0);
    Goal("every poll cycle within an interval of its beat", !late.empty() && latest < intervalMs,
         Text("max %.1f ms", latest), loadText);
    Goal("no command lost (each write answered)", unanswered == 0 && !toReplyMs.empty(),
         std::to_string(unanswered) + " lost", loadText);

    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    responders.Stop();
    Stop(broker);
    std::system(("rm -rf " + scratch).c_str());
    return toMessageMs.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    Load load;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--paced") {
            load.paced = true;
        } else if (option == "--anchor") {
            load.anchor = true;
        } else if (i + 1 < argc && option == "--drives") {
            load.drives = std::atoi(argv[++i]);
        } else if (i + 1 < argc && option == "--per-gateway") {
            load.perGateway = std::atoi(argv[++i]);
        } else if (i + 1 < argc && option == "--seconds") {
            load.seconds = std::atoi(argv[++i]);
        } else if (i + 1 < argc && option == "--interval") {
            load.intervalMs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: qvt_gateway_bench [--drives N] [--per-gateway N] [--seconds S] "
                                 "[--paced] [--interval MS] [--anchor]\n");
            return 2;
        }
    }
    if (load.drives < 1 || load.seconds < 1 || load.perGateway < 1) return 2;
    // A paced cycle of 11 reads and the status takes about 140 ms of line time.
    if (load.intervalMs < 0) load.intervalMs = load.paced ? 200 : 20;
    std::signal(SIGPIPE, SIG_IGN);
    // The bench holds two descriptors a line (the responder's listener and client) besides its own.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return Run(load);
}
