#include "gateway/Gateway.h"

#include "gateway/DriveWorker.h"
#include "gateway/MqttSession.h"
#include "gateway/Ownership.h"
#include "gateway/Payloads.h"
#include "gateway/Topics.h"
#include "gateway/sparkplug/SparkplugNode.h"

#include <mosquitto.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace gateway {

namespace {

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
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
    // True when a signal (or Fail) came within the wait.
    bool Wait(std::chrono::milliseconds wait) {
        pollfd watched{stopPipe[0], POLLIN, 0};
        int ready;
        while ((ready = poll(&watched, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
        }
        return ready > 0;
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

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now().time_since_epoch()).count();
}

} // namespace

int RunGateway(const ServeOptions& options) {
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

    settings.username = options.username;
    settings.mqtt5 = options.mqtt == "5";
    settings.clientId = options.clientId.empty() ? DefaultClientId(options) : options.clientId;
    const std::string& gatewayId = settings.clientId;
    settings.willTopic = topics.GatewayState(gatewayId);
    settings.sessionTopic = topics.Session(gatewayId);
    settings.instance = Instance();
    settings.subscriptions.push_back(topics.GatewayStates());
    std::vector<std::string> names;
    for (const DriveLine& line : options.drives) {
        names.push_back(line.name);
        settings.subscriptions.push_back(topics.Owner(line.name));
        settings.subscriptions.push_back(topics.WriteFilter(line.name));
        settings.subscriptions.push_back(topics.HistoryRequest(line.name));
    }

    StopSignals signals;
    mosquitto_lib_init();
    Ownership ownership(gatewayId, names, std::chrono::milliseconds(options.claimWaitMs));
    std::map<std::string, DriveWorker*> byName;
    std::vector<std::unique_ptr<DriveWorker>> workers;
    // The map is complete before the session starts; the network thread only reads it.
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
        // A retained command would be carried out again at every reconnection: commands are never retained.
        if (retained) return;
        const CommandTopic command = topics.Parse(topic);
        const auto found = byName.find(command.drive);
        if (command.kind == CommandTopic::Kind::None || found == byName.end()) return;
        // Another gateway serves the drive and answers its commands.
        if (!ownership.MayCommand(command.drive)) return;
        switch (command.kind) {
        case CommandTopic::Kind::Write:
            found->second->Write(topic, command.number, payload, responseTo);
            break;
        case CommandTopic::Kind::History:
            found->second->RequestHistory();
            break;
        case CommandTopic::Kind::Malformed:
            found->second->Refuse(topic, payload, command.why, responseTo);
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
                const auto found = byName.find(drive);
                if (found != byName.end() && ownership.MayCommand(drive))
                    found->second->Write(topic, number, text);
            },
            Log);
    int result = 0;
    {
        MqttSession session(settings, onMessage, Log, onFatal);
        for (const DriveLine& line : options.drives) {
            WorkerSettings worker;
            worker.name = line.name;
            worker.port = line.port;
            const DriveSettings drive = ResolveDrive(options, line);
            worker.poll = drive.poll;
            worker.interval = std::chrono::milliseconds(drive.intervalMs);
            worker.heartbeat = std::chrono::seconds(options.heartbeatS);
            worker.writable = drive.writable;
            worker.timeoutMs = options.timeoutMs;
            worker.line = drive.line;
            worker.gatewayId = gatewayId;
            worker.maxAge = std::chrono::milliseconds(options.maxAgeMs);
            worker.observer = sparkplugNode.get();
            workers.push_back(std::make_unique<DriveWorker>(worker, topics, session, Log));
            byName[line.name] = workers.back().get();
        }
        session.Publish(settings.willTopic, "online", Keep::Retained);
        if ((sparkplugNode && !sparkplugNode->Start(why)) || !session.Start(why)) {
            std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
            result = 2;
        } else {
            Log("serving " + std::to_string(workers.size()) + " drive(s) on " + options.broker + " under " +
                options.prefix + "/, as " + gatewayId);
            // The claims are settled on this thread, between the signals.
            while (!signals.Wait(std::chrono::milliseconds(50))) {
                const Ownership::Step step =
                    ownership.Advance(Ownership::Clock::now(), session.Connected(), WallMs());
                for (const auto& [drive, claim] : step.publish)
                    session.Publish(topics.Owner(drive), ClaimJson(claim), Keep::Retained);
                for (const std::string& drive : step.reclaim) {
                    Log("drive " + drive + ": its owner's claim is void; claiming it");
                    session.Subscribe(topics.WriteFilter(drive));
                    session.Subscribe(topics.HistoryRequest(drive));
                }
                for (const auto& [drive, reason] : step.refuse) {
                    Log("drive " + drive + " refused: " + reason);
                    byName[drive]->Discard();
                    session.Unsubscribe(topics.WriteFilter(drive));
                    session.Unsubscribe(topics.HistoryRequest(drive));
                }
                for (const std::string& drive : step.serve)
                    byName[drive]->Start();
                if (step.inventoryChanged)
                    session.Publish(topics.Inventory(gatewayId),
                                    InventoryJson(ownership.Served(), ownership.Refused()), Keep::Retained);
            }
            result = signals.Failure();
            Log("stopping: the drives go offline");
            // All workers are told at once, so that the slowest line sets the time to stop, not their sum.
            std::vector<std::thread> stoppers;
            for (auto& worker : workers)
                stoppers.emplace_back([&worker] { worker->Stop(); });
            for (std::thread& stopper : stoppers)
                stopper.join();
            if (sparkplugNode) sparkplugNode->Stop(std::chrono::seconds(3));
            session.Publish(settings.willTopic, "offline", Keep::Retained);
            // A clean stop: the next start of this gateway is no takeover.
            session.Publish(settings.sessionTopic, "", Keep::Retained);
            session.Stop(std::chrono::seconds(3));
        }
        // The session's thread is gone; no command reaches a worker any more.
        byName.clear();
        workers.clear();
    }
    mosquitto_lib_cleanup();
    return result;
}

} // namespace gateway
