#include "gateway/DriveWorker.h"

#include "gateway/Payloads.h"

#include <cstring>
#include <pthread.h>

namespace gateway {

namespace {

using qvtdevice::Outcome;

std::string Describe(const std::string& what, const qvtdevice::Result<>& status) {
    return what + ": outcome " + std::to_string(static_cast<int>(status.outcome)) + ": " + status.text;
}

} // namespace

DriveWorker::DriveWorker(WorkerSettings settings, const Topics& topics, MqttSession& session, Log log)
    : settings_(std::move(settings)), topics_(topics), session_(session), log_(std::move(log)) {}

DriveWorker::~DriveWorker() {
    Stop();
}

bool DriveWorker::Start() {
    // A thread per line, each on a small stack: a thousand lines are a thousand threads.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    const int rc = pthread_create(
        &thread_, &attributes,
        [](void* self) -> void* {
            static_cast<DriveWorker*>(self)->Run();
            return nullptr;
        },
        this);
    pthread_attr_destroy(&attributes);
    started_ = rc == 0;
    if (!started_) {
        log_("drive " + settings_.name + ": its thread could not be started: " + std::strerror(rc));
        offlineReason_ =
            std::string("the gateway could not start a thread for the drive: ") + std::strerror(rc);
        GoOffline(offlineReason_);
    }
    return started_;
}

void DriveWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (started_) {
        pthread_join(thread_, nullptr);
        started_ = false;
    } else if (!drive_) {
        // Never started (its claim was not settled yet): what waits is answered all the same.
        offlineReason_ = "the gateway stopped before it served the drive";
        RunCommands();
    }
}

void DriveWorker::Write(const std::string& topic, int number, const std::string& payload,
                        const ResponseTo& responseTo) {
    WriteCommand parsed;
    std::string why;
    if (!ParseWriteCommand(payload, parsed, why)) {
        Refuse(topic, payload, "not a command: " + why + "; nothing was sent", responseTo);
        return;
    }
    Command command{false, topic, number, parsed.value, parsed.id, responseTo, Clock::now(), parsed.given};
    {
        std::lock_guard lock(mutex_);
        if (!FirstDeliveryLocked(parsed.id)) {
            log_("drive " + settings_.name + ": command " + parsed.id + " on " + topic +
                 " came again; carried out once only");
            return;
        }
        ++commandsCame_;
        if (settings_.writable.count(number) != 0 && commands_.size() < kMaxWaitingCommands) {
            commands_.push_back(std::move(command));
            wake_.notify_all();
            return;
        }
    }
    if (settings_.writable.count(number) == 0)
        Reply(topic, parsed.id, responseTo, static_cast<int>(Outcome::Invalid),
              std::to_string(number) + " is not writable through this gateway (--writable); nothing was sent",
              std::nullopt);
    else
        Reply(topic, parsed.id, responseTo, static_cast<int>(Outcome::Invalid),
              "busy: too many commands wait for this drive; nothing was sent", std::nullopt);
}

bool DriveWorker::FirstDeliveryLocked(const std::string& id) {
    if (id.empty()) return true;
    if (!recentIdSet_.insert(id).second) return false;
    recentIds_.push_back(id);
    if (recentIds_.size() > kIdWindow) {
        recentIdSet_.erase(recentIds_.front());
        recentIds_.pop_front();
    }
    return true;
}

void DriveWorker::Refuse(const std::string& topic, const std::string& payload, const std::string& why,
                         const ResponseTo& responseTo) {
    WriteCommand parsed;
    std::string unused;
    ParseWriteCommand(payload, parsed, unused);
    {
        std::lock_guard lock(mutex_);
        if (!FirstDeliveryLocked(parsed.id)) return;
        ++commandsCame_;
    }
    Reply(topic, parsed.id, responseTo, static_cast<int>(Outcome::Invalid), why, std::nullopt);
}

DriveWorker::Counters DriveWorker::Count() {
    std::lock_guard lock(mutex_);
    return {polls_, pollFailures_, commandsCame_, commands_.size()};
}

void DriveWorker::Discard() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

void DriveWorker::RequestHistory() {
    std::lock_guard lock(mutex_);
    ++commandsCame_;
    // One history request stands for any number of them made before it runs.
    for (const Command& command : commands_)
        if (command.history) return;
    if (commands_.size() < kMaxWaitingCommands)
        commands_.push_back({true, {}, 0, {}, {}, {}, Clock::now(), {}});
    wake_.notify_all();
}

bool DriveWorker::LineFailed(const qvtdevice::Result<>& status) {
    return status.outcome == Outcome::NoReply || status.outcome == Outcome::NotOpened;
}

void DriveWorker::Reply(const std::string& topic, const std::string& id, const ResponseTo& responseTo,
                        int outcome, const std::string& text, const std::optional<qvtdevice::Value>& value) {
    // An MQTT 5 request is answered where it asked, with its correlation data.
    session_.Publish(responseTo.topic.empty() ? topics_.Reply(settings_.name) : responseTo.topic,
                     ReplyJson(topic, id, outcome, text, value), Keep::Once, responseTo.correlation);
}

DriveWorker::Clock::time_point DriveWorker::NextCycle(Clock::time_point scheduled, Clock::time_point now,
                                                      Clock::duration interval) {
    scheduled += interval;
    // Cycles that could no longer start within an interval of their time are left out; the next starts at
    // once, still on the schedule's beat.
    if (interval.count() > 0 && now - scheduled >= interval)
        scheduled += (now - scheduled) / interval * interval;
    return scheduled;
}

void DriveWorker::Run() {
    Clock::time_point nextHeartbeat = Clock::now() + settings_.heartbeat;
    Clock::time_point scheduled{};
    while (!stopping_) {
        if (!drive_) {
            if (!Open()) {
                // Commands for a drive that is offline are answered, not kept for later.
                const Clock::time_point retry = Clock::now() + settings_.interval;
                while (!stopping_ && Clock::now() < retry) {
                    RunCommands();
                    std::unique_lock lock(mutex_);
                    wake_.wait_until(lock, retry, [&] { return stopping_ || !commands_.empty(); });
                }
                continue;
            }
            // The schedule starts when the line does: each cycle at a whole number of intervals after it,
            // however long the cycles before took.
            scheduled = Clock::now();
        }
        const Clock::time_point cycleStart = Clock::now();
        const bool heartbeat = settings_.heartbeat.count() > 0 && cycleStart >= nextHeartbeat;
        if (heartbeat) nextHeartbeat = cycleStart + settings_.heartbeat;
        if (!PollCycle(heartbeat)) continue;
        scheduled = NextCycle(scheduled, Clock::now(), settings_.interval);
        const Clock::time_point nextCycle = scheduled;
        while (!stopping_ && drive_ && Clock::now() < nextCycle) {
            if (!RunCommands()) break;
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, nextCycle, [&] { return stopping_ || !commands_.empty(); });
        }
    }
    GoOffline("the gateway stopped");
    // What is still waiting is answered, so that no command goes without a reply.
    RunCommands();
}

bool DriveWorker::Open() {
    qvtdevice::OpenOptions options;
    options.timeoutMs = settings_.timeoutMs;
    if (settings_.line.thinkMs) options.thinkTime = std::chrono::milliseconds(*settings_.line.thinkMs);
    if (settings_.line.latenessMs)
        options.latenessBound = std::chrono::milliseconds(*settings_.line.latenessMs);
    // The configuration took only the modes' names.
    std::string why;
    if (const auto& rs485 = settings_.line.rs485) qvtdevice::SetAdapterMode(options, "rs485", *rs485, why);
    if (settings_.line.rs485BeforeMs)
        options.rs485Before = std::chrono::milliseconds(*settings_.line.rs485BeforeMs);
    if (settings_.line.rs485AfterMs)
        options.rs485After = std::chrono::milliseconds(*settings_.line.rs485AfterMs);
    if (const auto& lowLatency = settings_.line.lowLatency)
        qvtdevice::SetAdapterMode(options, "low-latency", *lowLatency, why);
    if (const auto& echo = settings_.line.echo) qvtdevice::SetAdapterMode(options, "echo", *echo, why);
    auto opened = qvtdevice::Drive::Open(settings_.port, options);
    if (!opened.ok() || !opened.value) {
        GoOffline(Describe("open " + settings_.port, opened));
        return false;
    }
    drive_ = std::move(opened.value);
    const auto ident = drive_->Identify();
    if (!ident.ok()) {
        GoOffline(Describe("ident", ident));
        return false;
    }
    // Everything is published afresh for a drive that comes back.
    values_.clear();
    lastStatus_.clear();
    online_ = true;
    everPublishedState_ = true;
    offlineReason_.clear();
    session_.Publish(topics_.Ident(settings_.name),
                     IdentJson(ident.value, drive_->Label(), settings_.gatewayId), Keep::Retained);
    session_.Publish(topics_.Error(settings_.name), "",
                     Keep::Retained); // an empty retained payload clears it
    session_.Publish(topics_.State(settings_.name), "online", Keep::Retained);
    log_("drive " + settings_.name + " online on " + drive_->Label());
    if (settings_.observer) settings_.observer->Online(settings_.name, settings_.poll, settings_.writable);
    return true;
}

void DriveWorker::GoOffline(const std::string& reason) {
    drive_.reset();
    if (online_ && settings_.observer) settings_.observer->Offline(settings_.name);
    if (!online_ && everPublishedState_ && reason == offlineReason_) return;
    online_ = false;
    everPublishedState_ = true;
    offlineReason_ = reason;
    // The reason first: a subscriber that sees "offline" finds why beside it.
    session_.Publish(topics_.Error(settings_.name), reason, Keep::Retained);
    session_.Publish(topics_.State(settings_.name), "offline", Keep::Retained);
    log_("drive " + settings_.name + " offline: " + reason +
         (stopping_ ? "" : "; trying again every " + std::to_string(settings_.interval.count()) + " ms"));
}

bool DriveWorker::PollCycle(bool heartbeat) {
    for (const int number : settings_.poll) {
        if (stopping_) return false;
        const auto read = drive_->Read(qvtdevice::Parameter(number));
        const auto now = WallClock::now();
        ++polls_;
        if (!read.ok()) ++pollFailures_;
        if (!read.ok() && LineFailed(read)) {
            GoOffline(Describe("read " + std::to_string(number), read));
            return false;
        }
        if (settings_.observer) settings_.observer->Polled(settings_.name, number, read, now);
        Published& last = values_[number];
        const std::string key = ChangeKey(read);
        if (heartbeat || !last.sent || last.key != key) {
            last = {key, true};
            session_.Publish(topics_.Param(settings_.name, number),
                             read.ok() ? ValueJson(read.value, now) : ValueFailureJson(read, now),
                             Keep::Latest);
        }
        if (!RunCommands()) return false;
    }
    const auto status = drive_->ReadStatusWord();
    ++polls_;
    if (!status.ok()) ++pollFailures_;
    if (settings_.observer && (status.ok() || !LineFailed(status)))
        settings_.observer->CycleDone(settings_.name, status, WallClock::now());
    if (!status.ok()) {
        if (LineFailed(status)) {
            GoOffline(Describe("status", status));
            return false;
        }
        return true;
    }
    const std::string key = std::to_string(status.value.bits);
    if (heartbeat || key != lastStatus_) {
        lastStatus_ = key;
        session_.Publish(topics_.Status(settings_.name), StatusJson(status.value, WallClock::now()),
                         Keep::Latest);
    }
    return true;
}

bool DriveWorker::RunCommands() {
    while (true) {
        Command command;
        {
            std::lock_guard lock(mutex_);
            if (commands_.empty()) return true;
            command = std::move(commands_.front());
            commands_.pop_front();
        }
        if (!Carry(command)) return false;
    }
}

bool DriveWorker::Carry(const Command& command) {
    const auto now = WallClock::now();
    if (!drive_) {
        const std::string why = "the drive is offline: " + offlineReason_;
        if (command.history)
            session_.Publish(topics_.History(settings_.name),
                             HistoryJson({Outcome::NotOpened, why, 0}, {}, now), Keep::Once);
        else
            Reply(command.topic, command.id, command.responseTo, static_cast<int>(Outcome::NotOpened), why,
                  std::nullopt);
        return true;
    }
    if (command.history) {
        const auto history = drive_->History([this](int, int) { return !stopping_.load(); });
        session_.Publish(topics_.History(settings_.name),
                         HistoryJson(history, history.value, WallClock::now()), Keep::Once);
        if (!history.ok() && LineFailed(history)) {
            GoOffline(Describe("history", history));
            return false;
        }
        return true;
    }
    // A write that waited too long is refused: a setpoint carried out late is worse than none.
    const auto age =
        command.given ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *command.given)
                      : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - command.arrived);
    if (settings_.maxAge.count() > 0 && age > settings_.maxAge) {
        Reply(command.topic, command.id, command.responseTo, static_cast<int>(Outcome::Invalid),
              "the command is " + std::to_string(age.count()) + " ms old, older than --max-age " +
                  std::to_string(settings_.maxAge.count()) + " ms; nothing was sent",
              std::nullopt);
        return true;
    }
    const auto value = ParseWriteValue(command.value);
    if (!value) {
        Reply(command.topic, command.id, command.responseTo, static_cast<int>(Outcome::Invalid),
              "not a number: \"" + command.value.substr(0, 40) + "\"; nothing was sent", std::nullopt);
        return true;
    }
    std::int64_t integer = 0;
    std::string why;
    if (!WholeNumber(*value, integer, why)) {
        Reply(command.topic, command.id, command.responseTo, static_cast<int>(Outcome::Invalid),
              why + "; nothing was sent", std::nullopt);
        return true;
    }
    const qvtdevice::Parameter parameter(command.number);
    const qvtdevice::Result<> written =
        drive_->Write(parameter, integer, qvtdevice::ValueKind::Auto, qvtdevice::Verify::ReadBack);
    if (written.outcome == Outcome::Invalid) {
        // A value that does not fit the number's field, checked before anything is sent.
        Reply(command.topic, command.id, command.responseTo, static_cast<int>(written.outcome),
              written.text + "; nothing was sent", std::nullopt);
        return true;
    }
    if (LineFailed(written)) {
        Reply(command.topic, command.id, command.responseTo, static_cast<int>(written.outcome), written.text,
              std::nullopt);
        GoOffline(Describe("write " + std::to_string(command.number), written));
        return false;
    }
    // The reply carries what the drive holds now, in the form its poll shows it.
    std::optional<qvtdevice::Value> holds;
    if (written.ok() || written.outcome == Outcome::Mismatch) {
        const auto readBack = drive_->Read(parameter);
        if (readBack.ok()) holds = readBack.value;
    }
    Reply(command.topic, command.id, command.responseTo, static_cast<int>(written.outcome), written.text,
          holds);
    return true;
}

} // namespace gateway
