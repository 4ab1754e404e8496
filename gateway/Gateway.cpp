#include "gateway/Gateway.h"

#include "gateway/Discovery.h"
#include "gateway/DriveWorker.h"
#include "gateway/MqttSession.h"
#include "gateway/Ownership.h"
#include "gateway/Payloads.h"
#include "gateway/Topics.h"
#include "gateway/sparkplug/SparkplugNode.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace gateway {

namespace {

int stopPipe[2] = {-1, -1};

// SIGHUP asks for the configuration to be read again; the others for a stop.
constexpr char kStopByte = 1, kReloadByte = 2;

void OnStopSignal(int signal) {
    const char byte = signal == SIGHUP ? kReloadByte : kStopByte;
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
    errno = saved;
}

void Log(const std::string& line) {
    std::fprintf(stderr, "qvt serve: %s\n", line.c_str());
}

// Waits for SIGTERM, SIGINT or SIGHUP through a pipe, so that no other thread's signal mask changes and
// the programs the drives start inherit none.
class StopSignals {
public:
    enum class Signal { None, Stop, Reload };
    StopSignals() {
        if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            sigaction(signal, &action, &saved_[signal]);
        }
        // A broker that goes away must not end the process through a write to its socket.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~StopSignals() {
        for (auto& [signal, action] : saved_)
            sigaction(signal, &action, nullptr);
        close(stopPipe[0]);
        close(stopPipe[1]);
        stopPipe[0] = stopPipe[1] = -1;
    }
    // What came within the wait; a stop (a signal, or Fail) wins over a reload, and stays.
    Signal Wait(std::chrono::milliseconds wait) {
        if (stopped_) return Signal::Stop;
        pollfd watched{stopPipe[0], POLLIN, 0};
        int ready;
        while ((ready = poll(&watched, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
        }
        if (ready <= 0) return Signal::None;
        Signal signal = Signal::None;
        char bytes[16];
        ssize_t got;
        while ((got = read(stopPipe[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < got; ++i)
                if (bytes[i] != kReloadByte)
                    signal = Signal::Stop;
                else if (signal == Signal::None)
                    signal = Signal::Reload;
        stopped_ = signal == Signal::Stop;
        return signal;
    }
    // From any thread: the gateway stops with this exit code.
    void Fail(int code) {
        int expected = 0;
        failure_.compare_exchange_strong(expected, code);
        OnStopSignal(0);
    }
    int Failure() const { return failure_; }

private:
    std::map<int, struct sigaction> saved_;
    std::atomic<int> failure_{0};
    bool stopped_ = false;
};

// This process, as the session topic names it: host, process id and a random part, so that a restart is
// never taken for the same process.
std::string Instance() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::random_device random;
    char text[64];
    std::snprintf(text, sizeof text, "pid %d, %08x", static_cast<int>(getpid()), random());
    return std::string(host) + ", " + text;
}

// The process made ready for many lines: each line holds a descriptor or two (its socket or tty, the port
// service's own), so the soft limit on open files, 1024 on most systems, is raised to the hard limit; and
// glibc, which gives each thread that allocates an arena of its own (64 MiB of address space, up to eight
// a processor), keeps to a few shared ones: what a drive thread allocates is small and short-lived, and
// its cache of small blocks stays its own.
void PrepareForLines(std::size_t lines) {
    mallopt(M_ARENA_MAX, 4);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t wanted = 2 * lines + 64;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted)
        Log("the open files limit is " + std::to_string(limit.rlim_cur) + ", and " + std::to_string(lines) +
            " drives may want " + std::to_string(wanted) +
            ": raise the hard limit (ulimit -Hn, LimitNOFILE=)");
}

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now().time_since_epoch()).count();
}

} // namespace

namespace {

WorkerSettings WorkerFor(const ServeOptions& options, const DriveLine& line, const std::string& gatewayId,
                         DriveObserver* observer) {
    const DriveSettings drive = ResolveDrive(options, line);
    WorkerSettings worker;
    worker.name = line.name;
    worker.port = line.port;
    worker.poll = drive.poll;
    worker.interval = std::chrono::milliseconds(drive.intervalMs);
    worker.heartbeat = std::chrono::seconds(options.heartbeatS);
    worker.writable = drive.writable;
    worker.timeoutMs = options.timeoutMs;
    worker.line = drive.line;
    worker.gatewayId = gatewayId;
    worker.maxAge = std::chrono::milliseconds(options.maxAgeMs);
    worker.observer = observer;
    return worker;
}

// A drive whose worker would be made the same keeps its worker and its open line across a reload.
bool SameWorker(const WorkerSettings& a, const WorkerSettings& b) {
    return a.name == b.name && a.port == b.port && a.poll == b.poll && a.interval == b.interval &&
           a.heartbeat == b.heartbeat && a.writable == b.writable && a.timeoutMs == b.timeoutMs &&
           a.line == b.line && a.gatewayId == b.gatewayId && a.maxAge == b.maxAge;
}

struct ServedDrive {
    WorkerSettings worker;
    DriveSettings settings; // for the discovery configs
    std::unique_ptr<DriveWorker> running;
};

// The settings a reload cannot change while the session runs: named in the log, kept as they were.
std::vector<std::string> FixedUntilRestart(const ServeOptions& now, const ServeOptions& read) {
    std::vector<std::string> changed;
    const auto differ = [&](bool different, const char* name) {
        if (different) changed.push_back(name);
    };
    differ(now.broker != read.broker, "broker");
    differ(now.ca != read.ca || now.cert != read.cert || now.key != read.key, "ca/cert/key");
    differ(now.username != read.username || now.passwordFile != read.passwordFile, "username/password-file");
    differ(now.prefix != read.prefix, "prefix");
    differ(now.clientId != read.clientId, "client-id");
    differ(now.mqtt != read.mqtt, "mqtt");
    differ(now.claimWaitMs != read.claimWaitMs, "claim-wait");
    differ(now.discovery != read.discovery || now.discoveryPrefix != read.discoveryPrefix, "discovery");
    differ(now.retainValues != read.retainValues, "retain-values");
    differ(now.alpn != read.alpn, "alpn");
    return changed;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

int RunGateway(const ServeOptions& given) {
    ServeOptions options = given;
    std::string why;
    BrokerAddress broker;
    if (!CheckOptions(options, why) || !ParseBroker(options.broker, broker, why)) {
        std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
        return 2;
    }
    SessionSettings settings;
    if (!ReadPassword(options, settings.password, settings.hasPassword, why)) {
        std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
        return 2;
    }
    const Topics topics(options.prefix);
    settings.host = broker.host;
    settings.port = broker.port;
    settings.tls = broker.tls;
    settings.ca = options.ca;
    settings.cert = options.cert;
    settings.key = options.key;
    settings.alpn = options.alpn;
    settings.retainValues = options.retainValues;
    settings.username = options.username;
    settings.mqtt5 = options.mqtt == "5";
    settings.clientId = options.clientId.empty() ? DefaultClientId(options) : options.clientId;
    const std::string& gatewayId = settings.clientId;
    settings.willTopic = topics.GatewayState(gatewayId);
    settings.sessionTopic = topics.Session(gatewayId);
    settings.instance = Instance();
    settings.subscriptions.push_back(topics.GatewayStates());
    std::optional<Discovery> discovery;
    if (!options.discovery.empty()) {
        discovery.emplace(options.discoveryPrefix, options.prefix, gatewayId);
        settings.subscriptions.push_back(discovery->StatusTopic());
    }
    // A drive's own subscriptions; with discovery its ident too, whose gateway says whose configs they are.
    const auto driveFilters = [&](const std::string& name) {
        std::vector<std::string> filters = {topics.Owner(name), topics.WriteFilter(name),
                                            topics.HistoryRequest(name)};
        if (discovery) filters.push_back(topics.Ident(name));
        return filters;
    };
    std::vector<std::string> names;
    for (const DriveLine& line : options.drives) {
        names.push_back(line.name);
        for (const std::string& filter : driveFilters(line.name))
            settings.subscriptions.push_back(filter);
    }

    PrepareForLines(options.drives.size());
    StopSignals signals;
    mosquitto_lib_init();
    Ownership ownership(gatewayId, names, std::chrono::milliseconds(options.claimWaitMs));
    // The drives served, by name. The network thread reads them; a reload changes them.
    std::mutex drivesMutex;
    std::map<std::string, ServedDrive> drives;
    std::map<std::string, std::string> idents; // discovery: each drive's ident as it came back
    MqttSession* session = nullptr;
    // With drivesMutex held.
    const auto publishDiscoveryLocked = [&](const std::string& name) {
        const auto drive = drives.find(name);
        const auto ident = idents.find(name);
        if (!discovery || drive == drives.end() || ident == idents.end()) return;
        for (const DiscoveryConfig& config : discovery->Configs(name, drive->second.settings, ident->second))
            session->Publish(config.topic, config.payload, Keep::Retained);
    };
    auto onMessage = [&](const std::string& topic, const std::string& payload, bool retained,
                         const ResponseTo& responseTo) {
        if (const std::string gateway = topics.GatewayOfState(topic); !gateway.empty()) {
            ownership.OnGatewayState(gateway, payload);
            return;
        }
        if (const std::string drive = topics.DriveOfOwner(topic); !drive.empty()) {
            ownership.OnClaim(drive, payload);
            return;
        }
        if (discovery) {
            // Home Assistant came (back): it asks for every config again.
            if (topic == discovery->StatusTopic()) {
                if (payload != "online") return;
                std::lock_guard lock(drivesMutex);
                for (const auto& [name, drive] : drives)
                    publishDiscoveryLocked(name);
                return;
            }
            if (const std::string drive = topics.DriveOfIdent(topic); !drive.empty()) {
                std::lock_guard lock(drivesMutex);
                if (drives.count(drive) == 0 || payload.empty()) return;
                idents[drive] = payload;
                publishDiscoveryLocked(drive);
                return;
            }
        }
        // A retained command would be carried out again at every reconnection: commands are never retained.
        if (retained) return;
        const CommandTopic command = topics.Parse(topic);
        std::lock_guard lock(drivesMutex);
        const auto found = drives.find(command.drive);
        if (command.kind == CommandTopic::Kind::None || found == drives.end()) return;
        // Another gateway serves the drive and answers its commands.
        if (!ownership.MayCommand(command.drive)) return;
        DriveWorker& worker = *found->second.running;
        switch (command.kind) {
        case CommandTopic::Kind::Write:
            worker.Write(topic, command.number, payload, responseTo);
            break;
        case CommandTopic::Kind::History:
            worker.RequestHistory();
            break;
        case CommandTopic::Kind::Malformed:
            worker.Refuse(topic, payload, command.why, responseTo);
            break;
        case CommandTopic::Kind::None:
            break;
        }
    };
    auto onFatal = [&signals](int code, const std::string& reason) {
        Log("stopping: " + reason + " (exit code " + std::to_string(code) + ")");
        signals.Fail(code);
    };
    // A DCMD's metric goes the way of a write command, to a drive this gateway serves.
    std::unique_ptr<sparkplug::SparkplugNode> sparkplugNode;
    if (!options.sparkplug.empty())
        sparkplugNode = std::make_unique<sparkplug::SparkplugNode>(
            sparkplug::SettingsFor(options, settings),
            [&](const std::string& drive, int number, const std::string& text, const std::string& topic) {
                std::lock_guard lock(drivesMutex);
                const auto found = drives.find(drive);
                if (found != drives.end() && ownership.MayCommand(drive))
                    found->second.running->Write(topic, number, text);
            },
            Log);
    int result = 0;
    {
        MqttSession mqtt(settings, onMessage, Log, onFatal);
        session = &mqtt;
        const auto makeDrive = [&](const DriveLine& line) {
            ServedDrive drive{WorkerFor(options, line, gatewayId, sparkplugNode.get()),
                              ResolveDrive(options, line), nullptr};
            drive.running = std::make_unique<DriveWorker>(drive.worker, topics, mqtt, Log);
            return drive;
        };
        for (const DriveLine& line : options.drives)
            drives[line.name] = makeDrive(line);
        const auto publishInventory = [&] {
            mqtt.Publish(topics.Inventory(gatewayId), InventoryJson(ownership.Served(), ownership.Refused()),
                         Keep::Retained);
        };
        // A drive given up on a reload: offline with why, its claim withdrawn, its configs cleared.
        const auto giveUp = [&](const std::string& name, ServedDrive drive) {
            const bool held = ownership.Remove(name);
            drive.running->Stop();
            for (const std::string& filter : driveFilters(name))
                mqtt.Unsubscribe(filter);
            mqtt.Forget(options.prefix + "/" + name + "/");
            // A drive another gateway serves: its topics and configs are that gateway's.
            if (!held) return;
            mqtt.Publish(topics.Error(name), "no longer in the configuration of the gateway " + gatewayId,
                         Keep::Retained);
            mqtt.Publish(topics.State(name), "offline", Keep::Retained);
            mqtt.Publish(topics.Owner(name), "", Keep::Retained);
            if (discovery)
                for (const std::string& topic : discovery->ConfigTopics(name, drive.settings))
                    mqtt.Publish(topic, "", Keep::Retained);
        };
        // The configs a drive had and has no more (a number no longer polled, or now writable).
        const auto withdrawStaleConfigs = [&](const std::string& name, const DriveSettings& was,
                                              const DriveSettings& is) {
            if (!discovery) return;
            const std::vector<std::string> kept = discovery->ConfigTopics(name, is);
            for (const std::string& topic : discovery->ConfigTopics(name, was))
                if (std::find(kept.begin(), kept.end(), topic) == kept.end())
                    mqtt.Publish(topic, "", Keep::Retained);
        };
        // SIGHUP: the drives added, removed or changed; the others keep their workers and lines.
        const auto reload = [&] {
            if (!options.reload) {
                Log("SIGHUP: no configuration file (--config) to read again");
                return;
            }
            ServeOptions read = options;
            std::string reason;
            if (!options.reload(read, reason)) {
                Log("SIGHUP: the configuration was not taken; the drives are served as before: " + reason);
                return;
            }
            if (const auto fixed = FixedUntilRestart(options, read); !fixed.empty())
                Log("SIGHUP: " + Joined(fixed) + " changed: that takes a restart; kept as before");
            ServeOptions next = options;
            next.drives = read.drives;
            next.poll = read.poll;
            next.intervalMs = read.intervalMs;
            next.heartbeatS = read.heartbeatS;
            next.writable = read.writable;
            next.timeoutMs = read.timeoutMs;
            next.maxAgeMs = read.maxAgeMs;
            next.line = read.line;
            next.numbers = read.numbers;
            std::vector<std::string> added, removed, changed;
            std::map<std::string, ServedDrive> gone, replaced;
            std::vector<std::string> keptNames;
            {
                std::lock_guard lock(drivesMutex);
                for (auto it = drives.begin(); it != drives.end();) {
                    const bool kept =
                        std::any_of(next.drives.begin(), next.drives.end(),
                                    [&](const DriveLine& line) { return line.name == it->first; });
                    if (kept) {
                        ++it;
                        continue;
                    }
                    removed.push_back(it->first);
                    idents.erase(it->first);
                    gone[it->first] = std::move(it->second);
                    it = drives.erase(it);
                }
                for (const DriveLine& line : next.drives) {
                    const auto found = drives.find(line.name);
                    if (found == drives.end()) {
                        added.push_back(line.name);
                        ownership.Add(line.name, Ownership::Clock::now());
                        options = next; // makeDrive reads the options
                        drives[line.name] = makeDrive(line);
                        continue;
                    }
                    const WorkerSettings worker = WorkerFor(next, line, gatewayId, sparkplugNode.get());
                    const DriveSettings settings = ResolveDrive(next, line);
                    if (SameWorker(worker, found->second.worker)) {
                        if (settings != found->second.settings) {
                            // Only what the dashboard shows changed: the configs again, the line untouched.
                            withdrawStaleConfigs(line.name, found->second.settings, settings);
                            found->second.settings = settings;
                            publishDiscoveryLocked(line.name);
                        }
                        continue;
                    }
                    changed.push_back(line.name);
                    options = next;
                    replaced[line.name] = std::move(found->second);
                    found->second = makeDrive(line);
                }
                options = next;
            }
            for (auto& [name, drive] : gone)
                giveUp(name, std::move(drive));
            const std::vector<std::string> served = ownership.Served();
            for (auto& [name, old] : replaced) {
                old.running->Stop();
                // Said before the new worker opens the line (and clears it when it does).
                mqtt.Publish(topics.Error(name), "its settings changed: the line opens again with them",
                             Keep::Retained);
                std::lock_guard lock(drivesMutex);
                ServedDrive& now = drives.at(name);
                withdrawStaleConfigs(name, old.settings, now.settings);
                publishDiscoveryLocked(name);
                if (std::find(served.begin(), served.end(), name) != served.end()) now.running->Start();
            }
            for (const std::string& name : added)
                for (const std::string& filter : driveFilters(name))
                    mqtt.Subscribe(filter);
            publishInventory();
            Log("SIGHUP: the configuration read again: " + std::to_string(next.drives.size()) + " drive(s)" +
                (added.empty() ? "" : "; added " + Joined(added)) +
                (removed.empty() ? "" : "; removed " + Joined(removed)) +
                (changed.empty() ? "" : "; changed " + Joined(changed)));
        };
        mqtt.Publish(settings.willTopic, "online", Keep::Retained);
        if ((sparkplugNode && !sparkplugNode->Start(why)) || !mqtt.Start(why)) {
            std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
            result = 2;
        } else {
            Log("serving " + std::to_string(drives.size()) + " drive(s) on " + options.broker + " under " +
                options.prefix + "/, as " + gatewayId);
            const auto started = std::chrono::steady_clock::now();
            auto nextHealth = started;
            // The claims are settled on this thread, between the signals.
            for (StopSignals::Signal signal;
                 (signal = signals.Wait(std::chrono::milliseconds(50))) != StopSignals::Signal::Stop;) {
                if (signal == StopSignals::Signal::Reload) reload();
                const Ownership::Step step =
                    ownership.Advance(Ownership::Clock::now(), mqtt.Connected(), WallMs());
                for (const auto& [drive, claim] : step.publish)
                    mqtt.Publish(topics.Owner(drive), ClaimJson(claim), Keep::Retained);
                for (const std::string& drive : step.reclaim) {
                    Log("drive " + drive + ": its owner's claim is void; claiming it");
                    mqtt.Subscribe(topics.WriteFilter(drive));
                    mqtt.Subscribe(topics.HistoryRequest(drive));
                }
                {
                    std::lock_guard lock(drivesMutex);
                    for (const auto& [drive, reason] : step.refuse) {
                        Log("drive " + drive + " refused: " + reason);
                        if (const auto found = drives.find(drive); found != drives.end())
                            found->second.running->Discard();
                        mqtt.Unsubscribe(topics.WriteFilter(drive));
                        mqtt.Unsubscribe(topics.HistoryRequest(drive));
                    }
                    for (const std::string& drive : step.serve)
                        if (const auto found = drives.find(drive); found != drives.end())
                            found->second.running->Start();
                }
                if (step.inventoryChanged) publishInventory();
                // The health at each heartbeat, from the first connection on.
                const auto now = std::chrono::steady_clock::now();
                if (options.heartbeatS > 0 && mqtt.Connected() && now >= nextHealth) {
                    nextHealth = now + std::chrono::seconds(options.heartbeatS);
                    GatewayHealth health;
                    health.uptimeS = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
                    health.connections = mqtt.Connections();
                    health.repliesWaiting = mqtt.WaitingReplies();
                    const std::vector<std::string> served = ownership.Served();
                    std::lock_guard lock(drivesMutex);
                    for (const std::string& name : served)
                        if (const auto found = drives.find(name); found != drives.end()) {
                            const DriveWorker::Counters counted = found->second.running->Count();
                            health.drives.push_back({name, counted.polls, counted.pollFailures,
                                                     counted.commands, counted.commandsWaiting});
                        }
                    mqtt.Publish(topics.Health(gatewayId), HealthJson(health, WallClock::now()),
                                 Keep::Latest);
                }
            }
            result = signals.Failure();
            Log("stopping: the drives go offline");
            // All workers are told at once, so that the slowest line sets the time to stop, not their sum.
            std::vector<std::thread> stoppers;
            for (auto& [name, drive] : drives)
                stoppers.emplace_back([&drive] { drive.running->Stop(); });
            for (std::thread& stopper : stoppers)
                stopper.join();
            if (sparkplugNode) sparkplugNode->Stop(std::chrono::seconds(3));
            mqtt.Publish(settings.willTopic, "offline", Keep::Retained);
            // A clean stop: the next start of this gateway is no takeover.
            mqtt.Publish(settings.sessionTopic, "", Keep::Retained);
            mqtt.Stop(std::chrono::seconds(3));
        }
        // The session's thread is gone; no command reaches a worker any more.
        std::lock_guard lock(drivesMutex);
        drives.clear();
    }
    mosquitto_lib_cleanup();
    return result;
}

} // namespace gateway
