#include "gateway/Gateway.h"

#include "gateway/DriveWorker.h"
#include "gateway/MqttSession.h"
#include "gateway/Topics.h"

#include <mosquitto.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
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
    void Wait() {
        pollfd watched{stopPipe[0], POLLIN, 0};
        while (poll(&watched, 1, -1) < 0 && errno == EINTR) {
        }
    }

private:
    std::map<int, struct sigaction> saved_;
};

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
    settings.username = options.username;
    settings.clientId = options.clientId.empty() ? DefaultClientId() : options.clientId;
    settings.willTopic = topics.GatewayState(settings.clientId);
    for (const DriveLine& line : options.drives) {
        settings.subscriptions.push_back(topics.WriteFilter(line.name));
        settings.subscriptions.push_back(topics.HistoryRequest(line.name));
    }

    StopSignals signals;
    mosquitto_lib_init();
    std::map<std::string, DriveWorker*> byName;
    std::vector<std::unique_ptr<DriveWorker>> workers;
    // Commands arrive before the workers exist only if the broker is quicker than this function; the
    // map is complete before the session starts.
    auto dispatch = [&byName, &topics](const std::string& topic, const std::string& payload) {
        const CommandTopic command = topics.Parse(topic);
        const auto found = byName.find(command.drive);
        if (command.kind == CommandTopic::Kind::None || found == byName.end()) return;
        if (command.kind == CommandTopic::Kind::Write)
            found->second->Write(topic, command.number, payload);
        else
            found->second->RequestHistory();
    };
    int result = 0;
    {
        MqttSession session(settings, dispatch, Log);
        for (const DriveLine& line : options.drives) {
            WorkerSettings worker;
            worker.name = line.name;
            worker.port = line.port;
            worker.poll = options.poll;
            worker.interval = std::chrono::milliseconds(options.intervalMs);
            worker.heartbeat = std::chrono::seconds(options.heartbeatS);
            worker.writable = options.writable;
            worker.timeoutMs = options.timeoutMs;
            worker.line = SettingsFor(options, line);
            workers.push_back(std::make_unique<DriveWorker>(worker, topics, session, Log));
            byName[line.name] = workers.back().get();
        }
        session.Publish(settings.willTopic, "online", Keep::Retained);
        if (!session.Start(why)) {
            std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
            result = 2;
        } else {
            Log("serving " + std::to_string(workers.size()) + " drive(s) on " + options.broker + " under " +
                options.prefix + "/, as " + settings.clientId);
            for (auto& worker : workers)
                worker->Start();
            signals.Wait();
            Log("stopping: the drives go offline");
            // All workers are told at once, so that the slowest line sets the time to stop, not their sum.
            std::vector<std::thread> stoppers;
            for (auto& worker : workers)
                stoppers.emplace_back([&worker] { worker->Stop(); });
            for (std::thread& stopper : stoppers)
                stopper.join();
            session.Publish(settings.willTopic, "offline", Keep::Retained);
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
