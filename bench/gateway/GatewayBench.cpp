// One qvt serve with many virtual drives on TCP, against Debian's mosquitto on a free loopback port:
// messages a second at a subscriber, the gateway's CPU per drive, and the latency from a write command
// (which changes a polled value in a drive) to the reply and to the value's message at the subscriber.
//
//   qvt_gateway_bench [--drives 50] [--per-gateway N] [--seconds 10] [--paced] [--interval MS]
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
};

struct Collector {
    std::mutex mutex;
    std::atomic<std::uint64_t> messages{0};
    std::map<std::string, std::map<int, Pending>> pending; // drive -> value written -> when
    std::vector<double> toMessageMs, toReplyMs;
    std::atomic<bool> subscribed{false};
    std::atomic<int> online{0};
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
    if (leaf == "state" && payload == "online") ++collector->online;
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
    } else if (isValue) {
        collector->toMessageMs.push_back(ms);
        writes.erase(found);
    }
}

int Run(int drives, int perGateway, int seconds, bool paced, int intervalMs) {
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

    std::vector<pid_t> sims;
    std::vector<int> simInputs;
    // One gateway serves them all by default; --per-gateway shares them out among several on the one broker.
    std::vector<std::vector<std::string>> serves;
    for (int i = 0; i < drives; ++i) {
        std::vector<std::string> options = {QVT_SIM_PROGRAM,       "--tcp",  "0",
                                            "--exit-on-stdin-eof", "--seed", std::to_string(i + 1)};
        if (paced) options.push_back("--pace");
        int input = -1;
        std::string port;
        sims.push_back(Spawn(options, log, &input, &port));
        simInputs.push_back(input);
        if (i % perGateway == 0)
            serves.push_back({QVT_PROGRAM, "serve", "--broker",
                              "mqtt://127.0.0.1:" + std::to_string(brokerPort), "--poll", "1000..1009,1020",
                              "--interval", std::to_string(intervalMs), "--heartbeat", "1", "--writable",
                              "1020", "--client-id", "bench" + std::to_string(serves.size())});
        serves.back().push_back("--drive");
        serves.back().push_back("d" + std::to_string(i) + "=tcp://127.0.0.1:" + port);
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

    std::vector<pid_t> gateways;
    for (const auto& serve : serves)
        gateways.push_back(Spawn(serve, log, nullptr, nullptr));
    const auto gatewayCpu = [&] {
        double total = 0;
        for (const pid_t gateway : gateways)
            total += CpuSeconds(gateway);
        return total;
    };
    for (const auto giveUp = Clock::now() + 30s; collector.online < drives && Clock::now() < giveUp;)
        std::this_thread::sleep_for(10ms);
    if (collector.online < drives)
        std::fprintf(stderr, "only %d of %d drives came online\n", collector.online.load(), drives);
    std::this_thread::sleep_for(1500ms); // past the first full publication of every value

    // Each drive is written once a second, at a moment drawn at random, with a value it did not hold.
    std::mt19937 random(7);
    const std::uint64_t messagesBefore = collector.messages;
    const double cpuBefore = gatewayCpu();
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
            const int value = 30000 + next++;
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
    const std::uint64_t messages = collector.messages - messagesBefore;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs * 3 + 500)); // the last writes' values

    std::size_t lost = 0;
    {
        std::lock_guard lock(collector.mutex);
        for (const auto& [drive, writes] : collector.pending)
            lost += writes.size();
        std::printf(
            "%s, %d drives on TCP, poll 11 numbers every %d ms, heartbeat 1 s, a write a second a drive\n",
            paced ? "paced at 9600 baud 8E1" : "unpaced", drives, intervalMs);
        std::printf("  messages at the subscriber: %.0f/s (%.1f/s a drive)\n",
                    static_cast<double>(messages) / wall, static_cast<double>(messages) / wall / drives);
        std::printf("  qvt serve CPU, all gateways: %.1f %% of one core, %.3f %% a drive\n", 100 * cpu / wall,
                    100 * cpu / wall / drives);
        std::printf("  write command -> reply:          p50 %.1f ms, p99 %.1f ms (%zu)\n",
                    Percentile(collector.toReplyMs, 0.5), Percentile(collector.toReplyMs, 0.99),
                    collector.toReplyMs.size());
        std::printf("  write command -> value message:  p50 %.1f ms, p99 %.1f ms (%zu; %zu never seen)\n",
                    Percentile(collector.toMessageMs, 0.5), Percentile(collector.toMessageMs, 0.99),
                    collector.toMessageMs.size(), lost);
    }
    for (const pid_t gateway : gateways)
        Stop(gateway);
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    for (std::size_t i = 0; i < sims.size(); ++i) {
        close(simInputs[i]);
        Stop(sims[i]);
    }
    Stop(broker);
    std::system(("rm -rf " + scratch).c_str());
    return collector.toMessageMs.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    int drives = 50, perGateway = 1000, seconds = 10, intervalMs = -1;
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--paced") {
            paced = true;
        } else if (i + 1 < argc && option == "--drives") {
            drives = std::atoi(argv[++i]);
        } else if (i + 1 < argc && option == "--per-gateway") {
            perGateway = std::atoi(argv[++i]);
        } else if (i + 1 < argc && option == "--seconds") {
            seconds = std::atoi(argv[++i]);
        } else if (i + 1 < argc && option == "--interval") {
            intervalMs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: qvt_gateway_bench [--drives N] [--per-gateway N] [--seconds S] "
                                 "[--paced] [--interval MS]\n");
            return 2;
        }
    }
    if (drives < 1 || seconds < 1 || perGateway < 1) return 2;
    // A paced cycle of 11 reads and the status takes about 140 ms of line time.
    if (intervalMs < 0) intervalMs = paced ? 200 : 20;
    std::signal(SIGPIPE, SIG_IGN);
    return Run(drives, perGateway, seconds, paced, intervalMs);
}
