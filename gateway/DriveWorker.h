// One drive line and its own thread: opens the line, polls the numbers, publishes what changed, carries
// out the commands for this drive, and reopens the line at the poll interval when it fails. Nothing it
// does waits on another drive or on the broker.
#pragma once

#include "gateway/DriveObserver.h"
#include "gateway/MqttSession.h"
#include "gateway/ServeOptions.h"
#include "gateway/Topics.h"

#include <qvtdevice/Drive.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <vector>

namespace gateway {

struct WorkerSettings {
    std::string name;
    std::string port;
    std::vector<int> poll;
    std::chrono::milliseconds interval{1000};
    std::chrono::seconds heartbeat{60}; // 0: never
    std::set<int> writable;
    int timeoutMs = 1000;
    LineSettings line;
    std::string gatewayId;                   // named in the ident
    std::chrono::milliseconds maxAge{30000}; // a write older than this is refused; 0: any age
    DriveObserver* observer = nullptr;       // told of the drive besides its topics; may be none
};

class DriveWorker {
public:
    // Commands beyond this many waiting are answered "busy" at once rather than queued.
    static constexpr std::size_t kMaxWaitingCommands = 16;
    // A command with an id among the last this many ids is a second delivery: never carried out again.
    static constexpr std::size_t kIdWindow = 1024;

    using Log = std::function<void(const std::string& line)>;
    DriveWorker(WorkerSettings settings, const Topics& topics, MqttSession& session, Log log);
    ~DriveWorker();
    DriveWorker(const DriveWorker&) = delete;
    DriveWorker& operator=(const DriveWorker&) = delete;

    // The stack of a worker's thread: the drive's call path (the object, the port service's line, the
    // frame receiver) with room to spare, under the sanitizers too. ./dev bench-gateway shows the depth.
    static constexpr std::size_t kStackBytes = 256 * 1024;

    // When the cycle after the one scheduled at `scheduled` is due, seen at `now`: an interval later, or,
    // when that is an interval or more past, the latest time on the same beat that is not.
    using Clock = std::chrono::steady_clock;
    static Clock::time_point NextCycle(Clock::time_point scheduled, Clock::time_point now,
                                       Clock::duration interval);

    const std::string& Name() const { return settings_.name; }
    // False when the thread could not be started (the drive is then published offline with why).
    bool Start();
    // Ends the thread after the exchange in progress and publishes the drive offline.
    void Stop();

    // From the network thread; never blocks on the line. A number outside the writable ones is answered
    // at once and never reaches the worker; so is a payload that is not a command. Commands may come
    // before Start: they wait for it (or for Discard).
    void Write(const std::string& topic, int number, const std::string& payload,
               const ResponseTo& responseTo = {});
    void RequestHistory();
    // A command topic of this drive that asks for nothing it knows: answered on the reply topic with why.
    void Refuse(const std::string& topic, const std::string& payload, const std::string& why,
                const ResponseTo& responseTo = {});
    // For a drive that another gateway serves: what waits is dropped unanswered (that gateway answers).
    void Discard();

    // What the worker did, for the gateway's health topic: the numbers (and status words) read, those
    // the drive did not give, the commands that came, and those waiting now.
    struct Counters {
        std::uint64_t polls = 0, pollFailures = 0, commands = 0;
        std::size_t commandsWaiting = 0;
    };
    Counters Count();

private:
    struct Command {
        bool history = false;
        std::string topic; // write: the command topic, for the reply
        int number = 0;
        std::string value; // write: the number's text
        std::string id;    // write: as it comes back in the reply; empty when none
        ResponseTo responseTo;
        Clock::time_point arrived{};
        std::optional<std::chrono::system_clock::time_point> given;
    };
    struct Published {
        std::string key; // what counts as a change: the value or the failure, not the time
        bool sent = false;
    };

    void Run();
    // False when the id was seen before (the command is then dropped); records it otherwise.
    bool FirstDeliveryLocked(const std::string& id);
    bool Open();
    void GoOffline(const std::string& reason);
    // False when the line failed (the drive is then offline).
    bool PollCycle(bool heartbeat);
    bool RunCommands();
    bool Carry(const Command& command);
    // True when the outcome says the line itself failed, not that the drive refused one request.
    static bool LineFailed(const qvtdevice::Result<>& status);
    void Reply(const std::string& topic, const std::string& id, const ResponseTo& responseTo, int outcome,
               const std::string& text, const std::optional<qvtdevice::Value>& value);

    WorkerSettings settings_;
    const Topics& topics_;
    MqttSession& session_;
    Log log_;
    pthread_t thread_{};
    bool started_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> commands_;
    std::deque<std::string> recentIds_;
    std::set<std::string> recentIdSet_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> polls_{0}, pollFailures_{0}, commandsCame_{0};

    // The worker thread's own.
    std::unique_ptr<qvtdevice::Drive> drive_;
    std::string offlineReason_; // what was last published on the error topic
    bool online_ = false;
    bool everPublishedState_ = false;
    std::map<int, Published> values_;
    std::string lastStatus_;
};

} // namespace gateway
