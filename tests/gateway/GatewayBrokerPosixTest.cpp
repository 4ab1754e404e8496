// qvt serve as it runs in a plant: a child process between a real broker (Debian's mosquitto, started on
// a free loopback port with a configuration file of the test's own and no persistence) and three virtual
// drives on TCP. A libmosquitto client subscribes to everything and sends the commands.
#include "DriveTrace.h"
#include "GatewayChild.h"
#include "gateway/MqttSession.h"
#include "support/TestSupport.h"
#include "support/posix/LoopbackPort.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using gatewaytest::Accepts;
using gatewaytest::Child;

class Broker {
public:
    Broker(const testsupport::ScratchDir& scratch, int port) : scratch_(scratch), port_(port) {}
    // With persistence the broker keeps its sessions, their subscriptions and queued messages across a
    // restart, as a production broker does; extra is more of its configuration (other listeners).
    bool Start(bool persistent = false, const std::string& extra = "",
               const std::string& anonymous = "allow_anonymous true\n") {
        // The broker drops root for its own user: its database goes in a folder anyone may write.
        const std::filesystem::path database = scratch_.Path() / "broker-db";
        if (persistent) {
            std::filesystem::create_directories(database);
            std::filesystem::permissions(database, std::filesystem::perms::all);
        }
        const std::string keep = persistent
                                     ? "persistence true\npersistence_location " + database.string() + "/\n"
                                     : "persistence false\n";
        const auto config = scratch_.Write("mosquitto.conf", "listener " + std::to_string(port_) +
                                                                 " 127.0.0.1\n" + anonymous + keep + extra);
        if (!process_.Start({QVT_MOSQUITTO_BROKER, "-c", config.string()}, scratch_.Path() / "mosquitto.log"))
            return false;
        for (const auto giveUp = Clock::now() + 5s; Clock::now() < giveUp; std::this_thread::sleep_for(10ms))
            if (Accepts(port_)) return true;
        return false;
    }
    void Stop() { process_.Terminate(); }
    int Port() const { return port_; }

private:
    const testsupport::ScratchDir& scratch_;
    int port_;
    Child process_;
};

struct Message {
    std::string topic, payload;
    bool retained = false;
};

// A client of the broker that subscribes to PREFIX/# and keeps every message, in order.
class Subscriber {
public:
    // A client id makes the session persistent: the broker keeps what comes while it is away.
    explicit Subscriber(int port, const std::string& clientId = "", std::string filter = "qvt/#")
        : filter_(std::move(filter)) {
        client_ = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), clientId.empty(), this);
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(client, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            auto* me = static_cast<Subscriber*>(self);
            std::lock_guard lock(me->mutex_);
            ++me->subscriptions_;
            me->arrived_.notify_all();
        });
        mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* me = static_cast<Subscriber*>(self);
            std::lock_guard lock(me->mutex_);
            me->messages_.push_back({message->topic,
                                     std::string(static_cast<const char*>(message->payload),
                                                 static_cast<std::size_t>(message->payloadlen)),
                                     message->retain});
            me->arrived_.notify_all();
        });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
    }
    ~Subscriber() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    // Whether the subscription was made, or made again after a reconnection (times in all).
    bool Subscribed(std::chrono::milliseconds wait = 5s, int times = 1) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, wait, [&] { return subscriptions_ >= times; });
    }
    void Publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                          1, false);
    }
    // The first message from index `from` on that satisfies the test, within the wait.
    std::optional<Message> WaitFor(const std::function<bool(const Message&)>& test,
                                   std::chrono::milliseconds wait = 5s, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::optional<Message> found;
        arrived_.wait_for(lock, wait, [&] {
            for (std::size_t i = from; i < messages_.size(); ++i)
                if (test(messages_[i])) {
                    found = messages_[i];
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<Message> WaitFor(const std::string& topic, std::chrono::milliseconds wait = 5s,
                                   std::size_t from = 0) {
        return WaitFor([&](const Message& m) { return m.topic == topic; }, wait, from);
    }
    std::optional<Message> WaitFor(const std::string& topic, const std::string& payload,
                                   std::chrono::milliseconds wait = 5s, std::size_t from = 0) {
        return WaitFor([&](const Message& m) { return m.topic == topic && m.payload == payload; }, wait,
                       from);
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }
    std::size_t Count(const std::function<bool(const Message&)>& test, std::size_t from = 0) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(messages_.begin() + static_cast<std::ptrdiff_t>(std::min(from, messages_.size())),
                          messages_.end(), test));
    }
    // The latest payload of each topic, as a subscriber that keeps the retained state sees it.
    std::map<std::string, std::string> Latest() {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::string> latest;
        for (const Message& message : messages_)
            latest[message.topic] = message.payload;
        return latest;
    }
    std::vector<Message> Since(std::size_t from) {
        std::lock_guard lock(mutex_);
        return {messages_.begin() + static_cast<std::ptrdiff_t>(std::min(from, messages_.size())),
                messages_.end()};
    }

private:
    std::string filter_;
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
    int subscriptions_ = 0;
};

nlohmann::json Json(const std::optional<Message>& message) {
    return message ? nlohmann::json::parse(message->payload, nullptr, false) : nlohmann::json();
}

// Now (plus offset), as the gateway writes times.
std::string IsoTimeNow(std::chrono::seconds offset) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  (std::chrono::system_clock::now() + offset).time_since_epoch())
                                  .count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
    return text;
}

// Reads what the drive's --trace wrote so far, without waiting.
using gatewaytest::Drain;

// Register r of the virtual drive holds r * 0x0101 until it is written; parameter 10rr is register rr.
constexpr int kPolled[] = {1003, 1005, 1020, 1021};

// The broker, three drives and a subscriber; one gateway serves them all unless a test says otherwise
// (startServe_ false, before SetUp).
class Gateway : public ::testing::Test {
protected:
    void SetUp() override {
        mosquitto_lib_init();
        registry_.emplace("QVT_REGISTRY", (scratch_.Path() / "registry.reg").c_str());
        for (const char* module : {QVT_DEVICE_MODULE, QVT_PORTSERVICE_MODULE})
            ASSERT_EQ(std::system((std::string(QVT_REGSVR_PROGRAM) + " " + module + " >/dev/null").c_str()),
                      0);
        ASSERT_TRUE(broker_.Start(persistent_))
            << testsupport::ReadFileBytes(scratch_.Path() / "mosquitto.log");
        // a keeps a history; b traces every frame it answers, so a test can see what reached its line.
        StartDrive(0, {"--history-events", "E3:2C,01,C4:05"});
        std::vector<std::string> traced = {"--trace"};
        if (paceB_) traced.push_back("--pace");
        StartDrive(1, traced, true);
        StartDrive(2, {});
        ::fcntl(drives_[1].ErrorOutput(), F_SETFL, ::fcntl(drives_[1].ErrorOutput(), F_GETFL) | O_NONBLOCK);
        subscriber_.emplace(broker_.Port());
        ASSERT_TRUE(subscriber_->Subscribed());
        if (!startServe_) return;
        ASSERT_TRUE(serve_.Start(ServeArguments(serveOptions_, {0, 1, 2}), scratch_.Path() / "serve.log"));
        for (const char* drive : {"qvt/a/state", "qvt/b/state", "qvt/c/state"})
            ASSERT_TRUE(subscriber_->WaitFor(drive, "online", 10s)) << drive << "\n" << ServeLog();
    }
    void TearDown() override {
        serve_.Kill();
        subscriber_.reset();
        for (auto& drive : drives_)
            drive.Stop();
        broker_.Stop();
        mosquitto_lib_cleanup();
    }

    // qvt serve's command line for the drives (0 a, 1 b, 2 c) with more options.
    std::vector<std::string> ServeArguments(const std::vector<std::string>& more,
                                            const std::vector<int>& drives, const std::string& broker = "") {
        std::vector<std::string> arguments = {
            QVT_PROGRAM,    "serve",
            "--broker",     broker.empty() ? "mqtt://127.0.0.1:" + std::to_string(broker_.Port()) : broker,
            "--poll",       "1003,1005,1020..1021",
            "--interval",   "100",
            "--heartbeat",  heartbeat_,
            "--timeout",    "200",
            "--writable",   "1020,1114",
            "--claim-wait", claimWait_};
        arguments.insert(arguments.end(), more.begin(), more.end());
        for (const int i : drives) {
            arguments.push_back("--drive");
            arguments.push_back(std::string(1, static_cast<char>('a' + i)) +
                                "=tcp://127.0.0.1:" + std::to_string(drivePorts_[i]));
        }
        return arguments;
    }
    void StartDrive(int i, std::vector<std::string> options, bool captureErrors = false) {
        options.insert(options.begin(), {"--tcp", std::to_string(drivePorts_[i])});
        std::string firstLine, error;
        ASSERT_TRUE(drives_[i].Start(QVT_SIM_PROGRAM, options, firstLine, error, captureErrors)) << error;
        drivePorts_[i] = std::stoi(firstLine);
    }
    std::string ServeLog(const std::string& file = "serve.log") {
        return testsupport::ReadFileBytes(scratch_.Path() / file);
    }
    // The writes of register 20 (command 0x94) that reached drive b's line since the last call.
    std::size_t WritesOf20OnB(std::size_t atLeast, std::chrono::milliseconds wait = 3s) {
        return gatewaytest::RequestsIn(drives_[1].ErrorOutput(), trace_, "94", atLeast, wait);
    }
    // Replies on drive's reply topic from index from on, by the id they carry.
    std::map<std::string, std::vector<nlohmann::json>> RepliesById(const std::string& drive,
                                                                   std::size_t from) {
        std::map<std::string, std::vector<nlohmann::json>> byId;
        for (const Message& message : subscriber_->Since(from)) {
            if (message.topic != "qvt/" + drive + "/reply") continue;
            const nlohmann::json reply = nlohmann::json::parse(message.payload, nullptr, false);
            if (reply.contains("id"))
                byId[reply["id"].is_string() ? reply["id"].get<std::string>() : reply["id"].dump()].push_back(
                    reply);
        }
        return byId;
    }

    bool persistent_ = false;
    bool paceB_ = false;
    bool startServe_ = true;
    std::string heartbeat_ = "1";
    std::string claimWait_ = "300";
    std::vector<std::string> serveOptions_ = {"--client-id", "test"};
    testsupport::ScratchDir scratch_;
    std::optional<testsupport::ScopedEnv> registry_;
    Broker broker_{scratch_, testsupport::FreeLoopbackPort()};
    testsupport::SimProcess drives_[3];
    int drivePorts_[3] = {0, 0, 0};
    std::optional<Subscriber> subscriber_;
    Child serve_;
    std::string trace_;
};

TEST_F(Gateway, RetainedIdentAndStateReachALateSubscriberAndPolledValuesArePublished) {
    // A subscriber that comes later gets the retained topics from the broker, marked retained.
    Subscriber late(broker_.Port());
    ASSERT_TRUE(late.Subscribed());
    for (const std::string drive : {"a", "b", "c"}) {
        const auto state = late.WaitFor("qvt/" + drive + "/state");
        ASSERT_TRUE(state) << drive;
        EXPECT_EQ(state->payload, "online") << drive;
        EXPECT_TRUE(state->retained) << drive;
        const auto ident = late.WaitFor("qvt/" + drive + "/ident");
        ASSERT_TRUE(ident) << drive;
        EXPECT_TRUE(ident->retained) << drive;
        const nlohmann::json facts = Json(ident);
        EXPECT_EQ(facts.value("variant", ""), "QVT9") << ident->payload;
        EXPECT_EQ(facts.value("history_size", 0), 168) << ident->payload;
        EXPECT_EQ(facts.value("firmware_series", 0), 9) << ident->payload;
    }
    const auto gateway = late.WaitFor("qvt/gateway/test/state");
    ASSERT_TRUE(gateway);
    EXPECT_EQ(gateway->payload, "online");
    EXPECT_TRUE(gateway->retained);

    // Every polled number of every drive, with the drive's value and a UTC time to the millisecond.
    for (const std::string drive : {"a", "b", "c"})
        for (const int number : kPolled) {
            const std::string topic = "qvt/" + drive + "/param/" + std::to_string(number);
            const nlohmann::json value = Json(subscriber_->WaitFor(topic));
            EXPECT_EQ(value.value("value", -1), (number - 1000) * 0x0101) << topic << ": " << value.dump();
            EXPECT_TRUE(std::regex_match(value.value("time", ""),
                                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
                << topic << ": " << value.dump();
        }
    const nlohmann::json status = Json(subscriber_->WaitFor("qvt/a/status"));
    EXPECT_TRUE(status.contains("bits") && status["conditions"].is_array()) << status.dump();
}

TEST_F(Gateway, AWritableNumberIsWrittenAndReadBackAndAnyOtherNeverReachesTheLine) {
    std::string trace;
    Drain(drives_[1].ErrorOutput(), trace);
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish("qvt/b/write/1021", "4660");
    subscriber_->Publish("qvt/b/write/1020", "not a number");
    subscriber_->Publish("qvt/b/write/1020", "1.5");
    subscriber_->Publish("qvt/b/write/1020", "4660");
    const auto reply = [&](const std::string& payloadPart) {
        return Json(subscriber_->WaitFor(
            [&](const Message& m) {
                return m.topic == "qvt/b/reply" && m.payload.find(payloadPart) != std::string::npos;
            },
            5s, from));
    };
    const nlohmann::json refused = reply("\"qvt/b/write/1021\"");
    EXPECT_EQ(refused.value("outcome", 0), -2) << refused.dump();
    EXPECT_TRUE(refused["value"].is_null()) << refused.dump();
    EXPECT_NE(refused.value("text", "").find("not writable"), std::string::npos) << refused.dump();
    const nlohmann::json notNumber = reply("not a number");
    EXPECT_EQ(notNumber.value("outcome", 0), -2) << notNumber.dump();
    // A fraction would be cut to a whole number the sender never wrote: refused before the line.
    const nlohmann::json fraction = reply("1.5 is not a whole number; nothing was sent");
    EXPECT_EQ(fraction.value("outcome", 0), -2) << fraction.dump();
    EXPECT_TRUE(fraction["value"].is_null()) << fraction.dump();
    const nlohmann::json written = reply("\"value\":4660");
    EXPECT_EQ(written.value("topic", ""), "qvt/b/write/1020") << written.dump();
    EXPECT_EQ(written.value("outcome", -9), 0) << written.dump();
    // The poll shows the new value; the refused number keeps the drive's own.
    EXPECT_TRUE(subscriber_->WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/b/param/1020" && m.payload.find("\"value\":4660") != std::string::npos;
        },
        5s, from));
    const auto later = subscriber_->Count();
    const nlohmann::json kept =
        Json(subscriber_->WaitFor("qvt/b/param/1021", 3s, later)); // the next heartbeat
    EXPECT_EQ(kept.value("value", -1), 0x1515) << kept.dump();

    // On the line: one write of register 20 (command 0x94) and no other write, never register 21 (0x95).
    // The drive traces a frame before it answers it, so the trace holds the write once its reply is here.
    for (const auto giveUp = Clock::now() + 2s;
         trace.find(" 94 ") == std::string::npos && Clock::now() < giveUp; std::this_thread::sleep_for(10ms))
        Drain(drives_[1].ErrorOutput(), trace);
    std::size_t writes20 = 0;
    for (std::size_t at = trace.find(" #"); at != std::string::npos; at = trace.find(" #", at + 1)) {
        const std::size_t request = trace.find(' ', at + 2);
        const std::string command = trace.substr(request + 1, 2);
        EXPECT_NE(command, "95") << "a write of register 21 reached the drive:\n" << trace.substr(at, 40);
        EXPECT_TRUE(command < "80" || command == "94") << trace.substr(at, 40);
        writes20 += command == "94";
    }
    EXPECT_EQ(writes20, 1u) << trace;
}

TEST_F(Gateway, AHistoryRequestIsAnsweredWithTheRecords) {
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish("qvt/a/get/history", "");
    const nlohmann::json history = Json(subscriber_->WaitFor("qvt/a/history", 10s, from));
    ASSERT_EQ(history.value("outcome", -9), 0) << history.dump();
    EXPECT_EQ(history.value("records", 0), 168);
    ASSERT_EQ(history["events"].size(), 3u) << history.dump();
    EXPECT_EQ(history["events"][0].value("meaning", ""), "condition E3") << history.dump();
    EXPECT_EQ(history["events"][2].value("meaning", ""), "code C4") << history.dump();
}

TEST_F(Gateway, AKilledDriveGoesOfflineWithItsReasonWithoutSlowingTheOthersAndComesBack) {
    const std::size_t from = subscriber_->Count();
    drives_[2].Stop();
    const auto offline = subscriber_->WaitFor("qvt/c/state", "offline", 5s, from);
    ASSERT_TRUE(offline) << ServeLog();
    const auto reason = subscriber_->WaitFor("qvt/c/error", 1s, from);
    ASSERT_TRUE(reason);
    EXPECT_FALSE(reason->payload.empty());
    EXPECT_NE(reason->payload.find("outcome"), std::string::npos) << reason->payload;

    // While c is away, a and b go on: each heartbeat (1 s) brings their values.
    const std::size_t whileAway = subscriber_->Count();
    for (const std::string drive : {"a", "b"})
        EXPECT_TRUE(subscriber_->WaitFor("qvt/" + drive + "/param/1005", 2500ms, whileAway)) << drive;

    // The drive comes back on the same TCP port: the gateway opens it again at its poll interval.
    const std::size_t before = subscriber_->Count();
    StartDrive(2, {});
    EXPECT_TRUE(subscriber_->WaitFor("qvt/c/state", "online", 5s, before)) << ServeLog();
    EXPECT_TRUE(subscriber_->WaitFor("qvt/c/param/1005", 3s, before));
    // Its error topic is cleared: nothing retained is left there.
    EXPECT_TRUE(subscriber_->WaitFor("qvt/c/error", "", 1s, before));
}

TEST_F(Gateway, ABrokerThatRestartsGetsTheRetainedTopicsAndTheLatestValuesAgain) {
    broker_.Stop();
    subscriber_.reset();
    ASSERT_TRUE(broker_.Start());
    // The new broker keeps nothing (no persistence): what a new subscriber finds, the gateway sent again.
    Subscriber fresh(broker_.Port());
    ASSERT_TRUE(fresh.Subscribed());
    for (const std::string drive : {"a", "b", "c"}) {
        const auto state = fresh.WaitFor("qvt/" + drive + "/state", "online", 10s);
        ASSERT_TRUE(state) << drive << "\n" << ServeLog();
        EXPECT_TRUE(fresh.WaitFor("qvt/" + drive + "/ident", 2s)) << drive;
        EXPECT_TRUE(fresh.WaitFor("qvt/" + drive + "/param/1003", 2s)) << drive;
    }
    EXPECT_TRUE(fresh.WaitFor("qvt/gateway/test/state", "online", 2s));
    // And commands work over the new connection.
    fresh.Publish("qvt/a/write/1020", "7");
    EXPECT_TRUE(fresh.WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/a/reply" && m.payload.find("\"outcome\":0") != std::string::npos;
        },
        5s));
}

TEST_F(Gateway, SigtermPublishesEveryDriveOfflineAndTheGatewayOfflineAndExitsCleanly) {
    const std::size_t from = subscriber_->Count();
    EXPECT_EQ(serve_.Terminate(), 0) << ServeLog();
    for (const std::string drive : {"a", "b", "c"})
        EXPECT_TRUE(subscriber_->WaitFor("qvt/" + drive + "/state", "offline", 2s, from)) << drive;
    EXPECT_TRUE(subscriber_->WaitFor("qvt/gateway/test/state", "offline", 2s, from));
    // A clean stop, not the will: the offline states are retained for whoever comes later.
    Subscriber late(broker_.Port());
    ASSERT_TRUE(late.Subscribed());
    const auto state = late.WaitFor("qvt/a/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->payload, "offline");
}

// The rule a subscriber follows: a drive is available only while its own state and the state of the
// gateway its ident names are both online.
bool Available(const std::map<std::string, std::string>& retained, const std::string& drive) {
    const auto state = retained.find("qvt/" + drive + "/state");
    const auto ident = retained.find("qvt/" + drive + "/ident");
    if (state == retained.end() || state->second != "online" || ident == retained.end()) return false;
    const nlohmann::json facts = nlohmann::json::parse(ident->second, nullptr, false);
    const auto gateway = retained.find("qvt/gateway/" + facts.value("gateway", "") + "/state");
    return gateway != retained.end() && gateway->second == "online";
}

TEST_F(Gateway, AKilledGatewayLeavesEveryDriveItServedUnavailableByTheRule) {
    // The inventory names the drives, each ident the gateway.
    const nlohmann::json inventory = Json(subscriber_->WaitFor("qvt/gateway/test/drives", 5s));
    EXPECT_EQ(inventory["drives"], nlohmann::json::array({"a", "b", "c"})) << inventory.dump();
    {
        Subscriber late(broker_.Port());
        ASSERT_TRUE(late.Subscribed());
        ASSERT_TRUE(late.WaitFor("qvt/gateway/test/state", 2s));
        std::this_thread::sleep_for(200ms);
        const auto retained = late.Latest();
        for (const std::string drive : {"a", "b", "c"}) {
            EXPECT_TRUE(Available(retained, drive)) << drive;
            EXPECT_EQ(nlohmann::json::parse(retained.at("qvt/" + drive + "/ident")).value("gateway", ""),
                      "test");
        }
    }
    serve_.Kill(); // SIGKILL: nothing of the gateway's own runs, only the broker's last will
    ASSERT_TRUE(subscriber_->WaitFor("qvt/gateway/test/state", "offline", 5s));
    Subscriber late(broker_.Port());
    ASSERT_TRUE(late.Subscribed());
    ASSERT_TRUE(late.WaitFor("qvt/gateway/test/drives", 2s));
    std::this_thread::sleep_for(200ms);
    const auto retained = late.Latest();
    const nlohmann::json served = nlohmann::json::parse(retained.at("qvt/gateway/test/drives"));
    ASSERT_EQ(served["drives"].size(), 3u) << served.dump();
    for (const auto& drive : served["drives"]) {
        // The drive's own state is still the retained "online" the gateway left: only the rule tells.
        EXPECT_EQ(retained.at("qvt/" + drive.get<std::string>() + "/state"), "online");
        EXPECT_FALSE(Available(retained, drive.get<std::string>())) << drive;
    }
}

TEST_F(Gateway, EveryCommandIsAnsweredOnceWithItsIdAndAWriteIsCarriedOutOnce) {
    const std::size_t from = subscriber_->Count();
    const std::size_t writesBefore = WritesOf20OnB(0, 0ms);
    const std::string old = IsoTimeNow(-60s);
    const std::pair<const char*, std::string> commands[] = {
        {"qvt/b/write/abc", R"({"value": 1, "id": "m1"})"},
        {"qvt/b/write/01020", R"({"value": 1, "id": "m2"})"},
        {"qvt/b/write/1020", R"({"value": 4660, "id": "j1"})"},
        {"qvt/b/write/1020", R"({"value": 1111, "id": "j1"})"}, // a second delivery of j1
        {"qvt/b/write/1020", R"({"value": 7, "id": "old", "time": ")" + old + R"("})"},
        {"qvt/b/write/1020", R"({"value": "0x10", "id": 42})"},
        {"qvt/b/write/1020", R"({"valu": 1, "id": "bad"})"},
    };
    for (const auto& [topic, payload] : commands)
        subscriber_->Publish(topic, payload);
    subscriber_->Publish("qvt/b/write/65536", "5"); // no id: answered by its topic
    ASSERT_TRUE(subscriber_->WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/b/reply" && m.payload.find("65536") != std::string::npos;
        },
        5s, from))
        << ServeLog();
    ASSERT_TRUE(subscriber_->WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/b/reply" && m.payload.find("\"id\":42") != std::string::npos;
        },
        5s, from))
        << ServeLog();
    std::this_thread::sleep_for(500ms);
    const auto byId = RepliesById("b", from);
    for (const char* id : {"m1", "m2", "j1", "old", "42", "bad"})
        ASSERT_EQ(byId.count(id) ? byId.at(id).size() : 0u, 1u) << id << "\n" << ServeLog();
    struct Expected {
        const char* id;
        int outcome;
        const char* says;
    };
    const Expected expected[] = {
        {"m1", -2, "\"abc\" is not a parameter number"},
        {"m2", -2, "\"01020\" is not a parameter number"},
        {"j1", 0, ""},
        {"old", -2, "older than --max-age"},
        {"42", 0, ""},
        {"bad", -2, "not a command: no \"value\""},
    };
    for (const Expected& e : expected) {
        const nlohmann::json& reply = byId.at(e.id)[0];
        EXPECT_EQ(reply.value("outcome", -9), e.outcome) << reply.dump();
        EXPECT_NE(reply.value("text", "").find(e.says), std::string::npos) << reply.dump();
    }
    EXPECT_EQ(byId.at("j1")[0].value("value", -1), 4660); // the first delivery, not the second
    EXPECT_EQ(byId.at("42")[0].value("value", -1), 16);
    EXPECT_EQ(byId.at("j1")[0].value("topic", ""), "qvt/b/write/1020");
    // j1 once and 42: two writes reached the line, no other.
    EXPECT_EQ(WritesOf20OnB(writesBefore + 2) - writesBefore, 2u) << trace_;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(WritesOf20OnB(0, 0ms) - writesBefore, 2u) << trace_;
}

// A broker that keeps its sessions across a restart, and a paced drive b, so that replies are made while
// the broker is away and commands are published while the gateway is still in its backoff.
class GatewayThroughABrokerRestart : public Gateway {
protected:
    GatewayThroughABrokerRestart() {
        persistent_ = true;
        paceB_ = true;
    }
};

TEST_F(GatewayThroughABrokerRestart, EachCommandIsAnsweredExactlyOnceByItsId) {
    const std::size_t from = subscriber_->Count();
    const std::size_t writesBefore = WritesOf20OnB(0, 0ms);
    // Ten writes queue on the paced line (about 35 ms each); the broker goes 80 ms later.
    for (int i = 0; i < 10; ++i)
        subscriber_->Publish("qvt/b/write/1020", R"({"value": )" + std::to_string(100 + i) + R"(, "id": "q)" +
                                                     std::to_string(i) + "\"}");
    std::this_thread::sleep_for(80ms);
    broker_.Stop();
    // Down long enough for the gateway's backoff to pass a second, then ten more from a client that
    // comes first, while the gateway has not reconnected yet: the broker keeps them in its session. The
    // subscriber is back before the gateway too (its reconnect delay is a second).
    std::this_thread::sleep_for(1600ms);
    ASSERT_TRUE(broker_.Start(true));
    ASSERT_TRUE(subscriber_->Subscribed(3s, 2));
    EXPECT_EQ(ServeLog().find("connected to the broker", ServeLog().find("lost the connection")),
              std::string::npos)
        << "the gateway came back before the commands: they do not test its session\n"
        << ServeLog();
    {
        Subscriber early(broker_.Port());
        ASSERT_TRUE(early.Subscribed());
        for (int i = 0; i < 10; ++i)
            early.Publish("qvt/b/write/1020", R"({"value": )" + std::to_string(200 + i) + R"(, "id": "r)" +
                                                  std::to_string(i) + "\"}");
        std::this_thread::sleep_for(300ms);
    }
    const auto allAnswered = [&] {
        const auto byId = RepliesById("b", from);
        return byId.size() >= 20;
    };
    for (const auto giveUp = Clock::now() + 15s; !allAnswered() && Clock::now() < giveUp;)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1s); // time for any second answer
    const auto byId = RepliesById("b", from);
    for (int i = 0; i < 10; ++i)
        for (const auto& [prefix, base] : {std::pair<std::string, int>{"q", 100}, {"r", 200}}) {
            const std::string id = prefix + std::to_string(i);
            ASSERT_EQ(byId.count(id) ? byId.at(id).size() : 0u, 1u) << id << "\n" << ServeLog();
            EXPECT_EQ(byId.at(id)[0].value("outcome", -9), 0) << byId.at(id)[0].dump();
            EXPECT_EQ(byId.at(id)[0].value("value", -1), base + i) << byId.at(id)[0].dump();
        }
    EXPECT_EQ(byId.size(), 20u);
    EXPECT_EQ(WritesOf20OnB(writesBefore + 20) - writesBefore, 20u);
}

// Gateways the test starts itself, with their own options.
class Gateways : public Gateway {
protected:
    Gateways() { startServe_ = false; }
    // The broker started again with its own security plugin, whose configuration (clients, groups, roles
    // and their ACLs) is the JSON given.
    bool RestartBrokerWithSecurity(const std::string& json) {
        const std::filesystem::path folder = scratch_.Path() / "security";
        std::filesystem::create_directories(folder);
        // The broker drops root for its own user: the plugin's file must be readable and writable by it.
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        const auto config = scratch_.Write("security/dynamic-security.json", json);
        std::filesystem::permissions(config, std::filesystem::perms::all);
        broker_.Stop();
        return broker_.Start(false, std::string("plugin ") + QVT_MOSQUITTO_SECURITY_PLUGIN +
                                        "\nplugin_opt_config_file " + config.string() + "\n");
    }
    Child other_;
};

TEST_F(Gateways, TwoOnOneHostWithDefaultSettingsBothRun) {
    ASSERT_TRUE(serve_.Start(ServeArguments({}, {0, 1}), scratch_.Path() / "serve.log"));
    ASSERT_TRUE(other_.Start(ServeArguments({}, {2}), scratch_.Path() / "other.log"));
    for (const char* drive : {"qvt/a/state", "qvt/b/state", "qvt/c/state"})
        ASSERT_TRUE(subscriber_->WaitFor(drive, "online", 10s)) << drive << "\n"
                                                                << ServeLog() << ServeLog("other.log");
    // Each has its own id, and holds its session: no takeover for a while, both still running.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(serve_.Exited(0ms), -1) << ServeLog();
    EXPECT_EQ(other_.Exited(0ms), -1) << ServeLog("other.log");
    for (const std::string& log : {ServeLog(), ServeLog("other.log")}) {
        EXPECT_EQ(log.find("TAKEN OVER"), std::string::npos) << log;
        EXPECT_EQ(log.find("lost the connection"), std::string::npos) << log;
    }
    const auto retained = subscriber_->Latest();
    std::set<std::string> gateways;
    for (const std::string drive : {"a", "b", "c"}) {
        EXPECT_TRUE(Available(retained, drive)) << drive;
        gateways.insert(nlohmann::json::parse(retained.at("qvt/" + drive + "/ident")).value("gateway", ""));
    }
    EXPECT_EQ(gateways.size(), 2u);
}

TEST_F(Gateways, OneClientIdForTwoIsATakeoverToldLoudlyAndEndsOneOfThem) {
    // MQTT 3.1.1 shows it only on the session topic; MQTT 5's broker says so in its DISCONNECT.
    for (const std::string mqtt : {"3.1.1", "5"}) {
        const std::string id = "same-" + mqtt, log = "serve-" + mqtt + ".log",
                          otherLog = "other-" + mqtt + ".log";
        const std::size_t from = subscriber_->Count();
        ASSERT_TRUE(
            serve_.Start(ServeArguments({"--client-id", id, "--mqtt", mqtt}, {0, 1}), scratch_.Path() / log));
        ASSERT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 10s, from)) << ServeLog(log);
        ASSERT_TRUE(other_.Start(ServeArguments({"--client-id", id, "--mqtt", mqtt}, {2}),
                                 scratch_.Path() / otherLog));
        int first = -1, second = -1;
        for (const auto giveUp = Clock::now() + 30s; first == -1 && second == -1 && Clock::now() < giveUp;) {
            first = serve_.Exited(0ms);
            second = other_.Exited(50ms);
        }
        EXPECT_TRUE(first == 4 || second == 4) << mqtt << ": " << first << " " << second << "\n"
                                               << ServeLog(log) << ServeLog(otherLog);
        const std::string logs = ServeLog(log) + ServeLog(otherLog);
        EXPECT_NE(logs.find("SESSION TAKEN OVER"), std::string::npos) << logs;
        serve_.Kill();
        other_.Kill();
    }
}

TEST_F(Gateways, ADriveHasOneOwnerAndTheOtherGatewayRefusesItUntilTheOwnerIsGone) {
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "g1"}, {0, 1}), scratch_.Path() / "serve.log"));
    ASSERT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 10s)) << ServeLog();
    ASSERT_TRUE(other_.Start(ServeArguments({"--client-id", "g2"}, {0, 2}), scratch_.Path() / "other.log"));
    const auto inventory = subscriber_->WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/gateway/g2/drives" && m.payload.find("\"c\"") != std::string::npos;
        },
        10s);
    ASSERT_TRUE(inventory) << ServeLog("other.log");
    const nlohmann::json served = Json(inventory);
    EXPECT_EQ(served["drives"], nlohmann::json::array({"c"})) << served.dump();
    EXPECT_NE(served["refused"].value("a", "").find("served by the gateway g1"), std::string::npos)
        << served.dump();
    EXPECT_NE(ServeLog("other.log").find("drive a refused: served by the gateway g1"), std::string::npos);
    const nlohmann::json claim = Json(subscriber_->WaitFor("qvt/a/owner", 2s));
    EXPECT_EQ(claim.value("gateway", ""), "g1") << claim.dump();
    // One write, one answer: only the owner's.
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish("qvt/a/write/1020", R"({"value": 5, "id": "once"})");
    ASSERT_TRUE(subscriber_->WaitFor("qvt/a/reply", 5s, from));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(RepliesById("a", from)["once"].size(), 1u);

    // The owner dies: its claim is void, and the other gateway takes the drive up.
    const std::size_t killed = subscriber_->Count();
    serve_.Kill();
    const auto ident = subscriber_->WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/a/ident" && m.payload.find("\"gateway\":\"g2\"") != std::string::npos;
        },
        10s, killed);
    ASSERT_TRUE(ident) << ServeLog("other.log");
    EXPECT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 5s, killed));
    EXPECT_EQ(Json(subscriber_->WaitFor("qvt/a/owner", 5s, killed)).value("gateway", ""), "g2");
}

// A CA, the broker's certificate for 127.0.0.1 and a client's, both signed by it, and another CA that
// signed neither; made with openssl for the test.
bool MakeCertificates(const std::filesystem::path& folder) {
    const std::string openssl = QVT_OPENSSL_PROGRAM;
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string sign = " -CA ca.pem -CAkey ca.key -CAcreateserial -days 2";
    const std::string script =
        "cd '" + folder.string() + "' && " + openssl + " req -x509 -days 2" + key +
        " -keyout ca.key -out ca.pem -subj /CN=plant-ca && " + openssl + " req -x509 -days 2" + key +
        " -keyout other-ca.key -out other-ca.pem -subj /CN=other-ca && " +
        "printf 'subjectAltName=IP:127.0.0.1\\n' > san.cnf && " + openssl + " req -new" + key +
        " -keyout server.key -out server.csr -subj /CN=127.0.0.1 && " + openssl +
        " x509 -req -in server.csr" + sign + " -extfile san.cnf -out server.pem && " + openssl + " req -new" +
        key + " -keyout client.key -out client.csr -subj /CN=gateway && " + openssl +
        " x509 -req -in client.csr" + sign +
        " -out client.pem && chmod 0644 *.key"; // the broker reads its key as its own user
    return std::system(("(" + script + ") >'" + (folder / "openssl.log").string() + "' 2>&1").c_str()) == 0;
}

// The broker's log lines and the gateway's, once the text is there or the wait is over.
bool LogSays(const std::function<std::string()>& log, const std::string& text,
             std::chrono::milliseconds wait) {
    for (const auto giveUp = Clock::now() + wait; Clock::now() < giveUp; std::this_thread::sleep_for(50ms))
        if (log().find(text) != std::string::npos) return true;
    return log().find(text) != std::string::npos;
}

TEST_F(Gateways, TlsWithAClientCertificateWorksAndAnUnknownCaIsLogged) {
    const std::filesystem::path certificates = scratch_.Path() / "certificates";
    std::filesystem::create_directories(certificates);
    ASSERT_TRUE(MakeCertificates(certificates)) << testsupport::ReadFileBytes(certificates / "openssl.log");
    const auto file = [&](const char* name) { return (certificates / name).string(); };
    // The broker asks every client on its TLS listener for a certificate of its CA.
    const int tlsPort = testsupport::FreeLoopbackPort();
    broker_.Stop();
    ASSERT_TRUE(broker_.Start(false, "listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " +
                                         file("ca.pem") + "\ncertfile " + file("server.pem") + "\nkeyfile " +
                                         file("server.key") + "\nrequire_certificate true\n"))
        << testsupport::ReadFileBytes(scratch_.Path() / "mosquitto.log");
    ASSERT_TRUE(subscriber_->Subscribed(5s, 2));
    const std::string secure = "mqtts://127.0.0.1:" + std::to_string(tlsPort);
    ASSERT_TRUE(serve_.Start(ServeArguments({"--ca", file("ca.pem"), "--cert", file("client.pem"), "--key",
                                             file("client.key"), "--client-id", "secure"},
                                            {0}, secure),
                             scratch_.Path() / "serve.log"));
    EXPECT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 10s)) << ServeLog();
    EXPECT_TRUE(subscriber_->WaitFor("qvt/gateway/secure/state", "online", 1s));

    // A broker whose certificate no CA given vouches for: the reason is in the log, not just "lost".
    ASSERT_TRUE(
        other_.Start(ServeArguments({"--ca", file("other-ca.pem"), "--client-id", "unknown-ca"}, {1}, secure),
                     scratch_.Path() / "other.log"));
    EXPECT_TRUE(LogSays([&] { return ServeLog("other.log"); }, "certificate verify failed", 5s))
        << ServeLog("other.log");
    // Plain MQTT at the TLS port, and TLS without the client's certificate: each with its reason.
    Child plain, anonymous;
    ASSERT_TRUE(plain.Start(
        ServeArguments({"--client-id", "plain"}, {2}, "mqtt://127.0.0.1:" + std::to_string(tlsPort)),
        scratch_.Path() / "plain.log"));
    ASSERT_TRUE(
        anonymous.Start(ServeArguments({"--ca", file("ca.pem"), "--client-id", "anonymous"}, {2}, secure),
                        scratch_.Path() / "anonymous.log"));
    EXPECT_TRUE(
        LogSays([&] { return ServeLog("plain.log"); }, "closed the connection before its CONNACK", 5s))
        << ServeLog("plain.log");
    EXPECT_TRUE(LogSays([&] { return ServeLog("anonymous.log"); }, "certificate required", 5s))
        << ServeLog("anonymous.log");
}

TEST_F(Gateways, ARefusedLoginEndsTheGatewayWithItsExitCodeAfterAFewTries) {
    broker_.Stop();
    ASSERT_TRUE(broker_.Start(false, "", "allow_anonymous false\n"));
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "nobody"}, {0}), scratch_.Path() / "serve.log"));
    EXPECT_EQ(serve_.Exited(15s), 3) << ServeLog();
    const std::string log = ServeLog();
    EXPECT_NE(log.find("refused the connection (CONNACK 5): Connection Refused: not authorised"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the broker refused the login 3 times"), std::string::npos) << log;
}

TEST_F(Gateways, ASubscriptionTheBrokerRefusesIsLogged) {
    // The broker's own security plugin, whose ACL refuses a subscription in the SUBACK: the gateway may
    // receive drive a's topics and its fellow gateways', not drive b's commands.
    ASSERT_TRUE(RestartBrokerWithSecurity(R"({
        "defaultACLAccess": {"publishClientSend": true, "publishClientReceive": true, "subscribe": false,
                             "unsubscribe": true},
        "clients": [], "groups": [{"groupname": "anonymous", "roles": [{"rolename": "gateway"}]}],
        "roles": [{"rolename": "gateway", "acls": [
            {"acltype": "subscribePattern", "topic": "qvt/a/#", "allow": true},
            {"acltype": "subscribePattern", "topic": "qvt/b/owner", "allow": true},
            {"acltype": "subscribePattern", "topic": "qvt/gateway/#", "allow": true}]}],
        "anonymousGroup": "anonymous"})"))
        << testsupport::ReadFileBytes(scratch_.Path() / "mosquitto.log");
    ASSERT_TRUE(
        serve_.Start(ServeArguments({"--client-id", "limited"}, {0, 1}), scratch_.Path() / "serve.log"));
    EXPECT_TRUE(
        LogSays([&] { return ServeLog(); }, "the broker refused the subscription to qvt/b/write/+", 5s))
        << ServeLog();
    EXPECT_TRUE(
        LogSays([&] { return ServeLog(); }, "the broker refused the subscription to qvt/b/get/history", 1s))
        << ServeLog();
    EXPECT_EQ(ServeLog().find("refused the subscription to qvt/a/"), std::string::npos) << ServeLog();
}

TEST_F(Gateways, APublicationAnMqtt5BrokerRefusesInItsPubackIsLogged) {
    // The broker's ACL refuses drive b's state: an MQTT 5 broker says so in the PUBACK, and only there.
    ASSERT_TRUE(RestartBrokerWithSecurity(R"({
        "defaultACLAccess": {"publishClientSend": true, "publishClientReceive": true, "subscribe": true,
                             "unsubscribe": true},
        "clients": [], "groups": [{"groupname": "anonymous", "roles": [{"rolename": "gateway"}]}],
        "roles": [{"rolename": "gateway", "acls": [
            {"acltype": "publishClientSend", "topic": "qvt/b/state", "allow": false}]}],
        "anonymousGroup": "anonymous"})"))
        << testsupport::ReadFileBytes(scratch_.Path() / "mosquitto.log");
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "refused", "--mqtt", "5"}, {0, 1}),
                             scratch_.Path() / "serve.log"));
    EXPECT_TRUE(LogSays([&] { return ServeLog(); }, "the broker refused the publication to qvt/b/state", 5s))
        << ServeLog();
    EXPECT_EQ(ServeLog().find("refused the publication to qvt/a/"), std::string::npos) << ServeLog();
}

// No heartbeat: a value is published only when it changes.
class QuietGateway : public Gateway {
protected:
    QuietGateway() { heartbeat_ = "0"; }
};

TEST_F(QuietGateway, AChangedIntegerValueIsPublishedAgain) {
    const auto is = [](const std::string& value) {
        return [value](const Message& m) {
            return m.topic == "qvt/b/param/1020" &&
                   m.payload.find("\"value\":" + value + ",") != std::string::npos;
        };
    };
    ASSERT_TRUE(subscriber_->WaitFor(is(std::to_string(0x1414)), 2s));
    const std::size_t from = subscriber_->Count();
    std::this_thread::sleep_for(500ms); // five polls of the same value: nothing new
    EXPECT_EQ(subscriber_->Count([](const Message& m) { return m.topic == "qvt/b/param/1020"; }, from), 0u);
    subscriber_->Publish("qvt/b/write/1020", "4660");
    EXPECT_TRUE(subscriber_->WaitFor(is("4660"), 3s, from)) << ServeLog();
}

TEST_F(QuietGateway, AWriteWhoseReadBackDiffersIsAnsweredWithTheValueTheDriveHolds) {
    // The drive takes a 1 in its acknowledge register and holds 0 there again at once.
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish("qvt/c/write/1114", R"({"value": 1, "id": "ack"})");
    ASSERT_TRUE(subscriber_->WaitFor("qvt/c/reply", 5s, from)) << ServeLog();
    const nlohmann::json reply = RepliesById("c", from)["ack"].at(0);
    EXPECT_EQ(reply.value("outcome", 0), -3) << reply.dump(); // read back another value
    EXPECT_EQ(reply.value("value", -1), 0) << reply.dump();
}

TEST_F(Gateways, TwoHistoryRequestsBeforeTheWorkerRunsGiveOneHistory) {
    // The worker starts once the claims are settled, two waits after the gateway connected.
    claimWait_ = "1000";
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "test"}, {0}), scratch_.Path() / "serve.log"));
    // Online means subscribed: the broker handles the subscriptions before the state.
    ASSERT_TRUE(subscriber_->WaitFor("qvt/gateway/test/state", "online", 5s)) << ServeLog();
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish("qvt/a/get/history", "");
    subscriber_->Publish("qvt/a/get/history", "");
    ASSERT_TRUE(subscriber_->WaitFor("qvt/a/history", 10s, from)) << ServeLog();
    ASSERT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 1s, from));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(subscriber_->Count([](const Message& m) { return m.topic == "qvt/a/history"; }, from), 1u);
}

// An MQTT 5 client that asks for its answers on a topic of its own, with correlation data.
class Requester {
public:
    struct Answer {
        std::string topic, payload, correlation;
    };
    explicit Requester(int port) {
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            auto* me = static_cast<Requester*>(self);
            std::lock_guard lock(me->mutex_);
            me->subscribed_ = true;
            me->arrived_.notify_all();
        });
        mosquitto_connect_callback_set(client_, [](mosquitto* client, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(client, nullptr, "requester/#", 1);
        });
        mosquitto_message_v5_callback_set(client_, [](mosquitto*, void* self,
                                                      const mosquitto_message* message,
                                                      const mosquitto_property* props) {
            auto* me = static_cast<Requester*>(self);
            Answer answer{message->topic,
                          std::string(static_cast<const char*>(message->payload),
                                      static_cast<std::size_t>(message->payloadlen)),
                          {}};
            void* data = nullptr;
            std::uint16_t length = 0;
            if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &length, false)) {
                answer.correlation.assign(static_cast<const char*>(data), length);
                std::free(data);
            }
            std::lock_guard lock(me->mutex_);
            me->answers_.push_back(answer);
            me->arrived_.notify_all();
        });
        mosquitto_connect_bind_v5(client_, "127.0.0.1", port, 30, nullptr, nullptr);
        mosquitto_loop_start(client_);
    }
    ~Requester() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    bool Subscribed() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 5s, [&] { return subscribed_; });
    }
    // expirySeconds 0: the command never expires.
    void Request(const std::string& topic, const std::string& payload, const std::string& correlation,
                 std::uint32_t expirySeconds = 0) {
        mosquitto_property* props = nullptr;
        mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, "requester/answers");
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<std::uint16_t>(correlation.size()));
        if (expirySeconds > 0)
            mosquitto_property_add_int32(&props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, expirySeconds);
        mosquitto_publish_v5(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, false, props);
        mosquitto_property_free_all(&props);
    }
    std::vector<Answer> WaitForAnswers(std::size_t count, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, wait, [&] { return answers_.size() >= count; });
        return answers_;
    }

private:
    std::string filter_;
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Answer> answers_;
    bool subscribed_ = false;
};

// The gateway on MQTT 5, with a broker that keeps its sessions.
class Gateway5 : public Gateway {
protected:
    Gateway5() {
        serveOptions_ = {"--client-id", "test", "--mqtt", "5"};
        persistent_ = true;
    }
};

TEST_F(Gateway5, ACommandIsAnsweredOnItsResponseTopicWithItsCorrelationData) {
    Requester requester(broker_.Port());
    ASSERT_TRUE(requester.Subscribed());
    const std::string correlation("\x01\x00request-7", 11);
    requester.Request("qvt/b/write/1020", "4660", correlation);
    requester.Request("qvt/b/write/abc", "1", "second");
    const auto answers = requester.WaitForAnswers(2, 5s);
    ASSERT_EQ(answers.size(), 2u) << ServeLog();
    // The refusal is answered at once, the write once it is carried out: found by correlation.
    std::map<std::string, Requester::Answer> byCorrelation;
    for (const Requester::Answer& answer : answers)
        byCorrelation[answer.correlation] = answer;
    ASSERT_EQ(byCorrelation.count(correlation), 1u);
    ASSERT_EQ(byCorrelation.count("second"), 1u);
    EXPECT_EQ(byCorrelation[correlation].topic, "requester/answers");
    const nlohmann::json written = nlohmann::json::parse(byCorrelation[correlation].payload);
    EXPECT_EQ(written["value"], 4660) << written.dump();
    EXPECT_NE(byCorrelation["second"].payload.find("is not a parameter number"), std::string::npos)
        << byCorrelation["second"].payload;
}

TEST_F(Gateway5, TheSessionOutlivesAKilledGatewayAndAnExpiredCommandIsNeverCarriedOut) {
    Requester requester(broker_.Port());
    ASSERT_TRUE(requester.Subscribed());
    const std::size_t writesBefore = WritesOf20OnB(0, 0ms);
    serve_.Kill();
    ASSERT_TRUE(subscriber_->WaitFor("qvt/gateway/test/state", "offline", 5s));
    requester.Request("qvt/b/write/1020", "1111", "expires", 1);
    requester.Request("qvt/b/write/1020", "2222", "kept");
    std::this_thread::sleep_for(2500ms); // the first one's expiry passes while the gateway is away
    ASSERT_TRUE(serve_.Start(ServeArguments(serveOptions_, {0, 1, 2}), scratch_.Path() / "serve.log"));
    const auto answers = requester.WaitForAnswers(1, 10s);
    ASSERT_EQ(answers.size(), 1u) << ServeLog();
    EXPECT_EQ(answers[0].correlation, "kept");
    EXPECT_EQ(Json(Message{answers[0].topic, answers[0].payload}).value("value", -1), 2222)
        << answers[0].payload;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(requester.WaitForAnswers(2, 0ms).size(), 1u);
    EXPECT_EQ(WritesOf20OnB(writesBefore + 1) - writesBefore, 1u);
}

TEST_F(Gateways, ACommandWaitingForItsDrivesClaimIsAnsweredWhenTheGatewayStops) {
    claimWait_ = "3000";
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "test"}, {0}), scratch_.Path() / "serve.log"));
    ASSERT_TRUE(subscriber_->WaitFor("qvt/gateway/test/state", "online", 5s)) << ServeLog();
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish("qvt/a/write/1020", R"({"value": 5, "id": "early"})");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(serve_.Terminate(), 0) << ServeLog();
    const auto replies = RepliesById("a", from);
    ASSERT_EQ(replies.count("early"), 1u) << ServeLog();
    ASSERT_EQ(replies.at("early").size(), 1u);
    EXPECT_NE(replies.at("early")[0].value("text", "").find("stopped before it served the drive"),
              std::string::npos)
        << replies.at("early")[0].dump();
}

TEST_F(Gateways, RepliesWaitInOrderWhileTheBrokerIsAwayUpToTheirBound) {
    // The session itself, in this process: replies published before it ever connected.
    using gateway::Keep, gateway::MqttSession, gateway::ResponseTo, gateway::SessionSettings;
    SessionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker_.Port();
    settings.clientId = "bounded";
    settings.willTopic = "qvt/gateway/bounded/state";
    std::mutex logMutex;
    std::string log;
    MqttSession session(
        settings, [](const std::string&, const std::string&, bool, const ResponseTo&) {},
        [&](const std::string& line) {
            std::lock_guard lock(logMutex);
            log += line + "\n";
        },
        [](int, const std::string&) {});
    const std::size_t from = subscriber_->Count();
    const std::size_t count = MqttSession::kMaxWaitingReplies + 3;
    for (std::size_t i = 0; i < count; ++i)
        session.Publish("qvt/x/reply", std::to_string(i), Keep::Once);
    std::string why;
    ASSERT_TRUE(session.Start(why)) << why;
    const auto isReply = [](const Message& m) { return m.topic == "qvt/x/reply"; };
    for (const auto giveUp = Clock::now() + 10s;
         subscriber_->Count(isReply, from) < MqttSession::kMaxWaitingReplies && Clock::now() < giveUp;)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    session.Stop(1s);
    // The newest ones, in order; the three oldest went, and the log says so.
    std::vector<std::string> payloads;
    for (const Message& message : subscriber_->Since(from))
        if (isReply(message)) payloads.push_back(message.payload);
    ASSERT_EQ(payloads.size(), MqttSession::kMaxWaitingReplies);
    for (std::size_t i = 0; i < payloads.size(); ++i)
        ASSERT_EQ(payloads[i], std::to_string(i + 3)) << i;
    std::lock_guard lock(logMutex);
    EXPECT_NE(log.find("3 replies were dropped while the broker was away"), std::string::npos) << log;
}

TEST_F(Gateways, ASessionWhoseSocketIsNumberedAboveWhatSelectTakesConnectsAndPublishes) {
    // A gateway with a thousand lines open gets a broker socket numbered above FD_SETSIZE.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < FD_SETSIZE + 64)
        GTEST_SKIP() << "the hard limit on open files is " << limit.rlim_max;
    std::vector<int> taken;
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < FD_SETSIZE + 16;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
        taken.push_back(fd);
    using gateway::Keep, gateway::MqttSession, gateway::ResponseTo, gateway::SessionSettings;
    SessionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker_.Port();
    settings.clientId = "many-lines";
    settings.willTopic = "qvt/gateway/many-lines/state";
    {
        MqttSession session(
            settings, [](const std::string&, const std::string&, bool, const ResponseTo&) {},
            [](const std::string&) {}, [](int, const std::string&) {});
        std::string why;
        ASSERT_TRUE(session.Start(why)) << why;
        session.Publish("qvt/x/state", "online", Keep::Retained);
        EXPECT_TRUE(subscriber_->WaitFor("qvt/x/state", "online", 5s));
        EXPECT_TRUE(session.Connected());
        session.Stop(1s);
    }
    for (const int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(Gateways, TwoGatewaysStartedTogetherLeaveTheDriveToOne) {
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "g1"}, {0}), scratch_.Path() / "serve.log"));
    ASSERT_TRUE(other_.Start(ServeArguments({"--client-id", "g2"}, {0}), scratch_.Path() / "other.log"));
    const auto decided = [&](const std::string& gateway) {
        return subscriber_->WaitFor(
            [&](const Message& m) {
                return m.topic == "qvt/gateway/" + gateway + "/drives" &&
                       m.payload.find("\"a\"") != std::string::npos;
            },
            10s);
    };
    const nlohmann::json one = Json(decided("g1")), two = Json(decided("g2"));
    ASSERT_FALSE(one.is_null() || two.is_null()) << ServeLog() << ServeLog("other.log");
    // One serves it, the other refuses it, and the retained claim names the one.
    EXPECT_EQ(one["drives"].size() + two["drives"].size(), 1u) << one.dump() << " " << two.dump();
    EXPECT_EQ(one["refused"].size() + two["refused"].size(), 1u) << one.dump() << " " << two.dump();
    const std::string owner = one["drives"].empty() ? "g2" : "g1";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(nlohmann::json::parse(subscriber_->Latest().at("qvt/a/owner")).value("gateway", ""), owner);
    EXPECT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 5s));
    const nlohmann::json ident = nlohmann::json::parse(subscriber_->Latest().at("qvt/a/ident"));
    EXPECT_EQ(ident.value("gateway", ""), owner) << ident.dump();
}

// A prefix of two levels, and a drive with its own poll list and writable set in the configuration file
// beside one that takes the global ones.
TEST_F(Gateways, APrefixOfTwoLevelsAndADrivesOwnPollListAndWritableSet) {
    Subscriber hall(broker_.Port(), "", "plant/hall2/#");
    ASSERT_TRUE(hall.Subscribed());
    const auto config = scratch_.Write(
        "serve.json", R"({"prefix": "plant/hall2", "drives": {"a": "tcp://127.0.0.1:)" +
                          std::to_string(drivePorts_[0]) + R"(", "b": {"port": "tcp://127.0.0.1:)" +
                          std::to_string(drivePorts_[1]) + R"(", "poll": [1005], "writable": []}}})");
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "hall2", "--config", config.string()}, {}),
                             scratch_.Path() / "serve.log"));
    for (const char* drive : {"plant/hall2/a/state", "plant/hall2/b/state"})
        ASSERT_TRUE(hall.WaitFor(drive, "online", 10s)) << drive << "\n" << ServeLog();
    EXPECT_TRUE(hall.WaitFor("plant/hall2/gateway/hall2/state", "online", 1s));
    EXPECT_TRUE(hall.WaitFor("plant/hall2/a/param/1003", 2s));
    EXPECT_TRUE(hall.WaitFor("plant/hall2/b/param/1005", 2s));
    std::this_thread::sleep_for(500ms); // five polls
    EXPECT_EQ(hall.Count([](const Message& m) { return m.topic == "plant/hall2/b/param/1003"; }), 0u);
    // The commands under the prefix: a takes the global writable set, b none.
    const std::size_t from = hall.Count();
    hall.Publish("plant/hall2/a/write/1020", R"({"value": 77, "id": "a"})");
    hall.Publish("plant/hall2/b/write/1020", R"({"value": 77, "id": "b"})");
    const auto replyA = hall.WaitFor("plant/hall2/a/reply", 5s, from);
    const auto replyB = hall.WaitFor("plant/hall2/b/reply", 5s, from);
    ASSERT_TRUE(replyA && replyB) << ServeLog();
    EXPECT_EQ(Json(replyA).value("outcome", -9), 0) << replyA->payload;
    EXPECT_EQ(Json(replyA).value("value", -1), 77) << replyA->payload;
    EXPECT_NE(Json(replyB).value("text", "").find("is not writable through this gateway"), std::string::npos)
        << replyB->payload;
    // Nothing under the one-level prefix.
    EXPECT_EQ(subscriber_->Count(), 0u);
}

// --alpn: the protocol is offered in the TLS handshake (openssl's own TLS server says what the client
// offered), and a broker whose listener asks for none still takes the connection.
TEST_F(Gateways, TheTlsApplicationProtocolIsOfferedAndABrokerThatAsksForNoneStillConnects) {
    const std::filesystem::path certificates = scratch_.Path() / "certificates";
    std::filesystem::create_directories(certificates);
    ASSERT_TRUE(MakeCertificates(certificates)) << testsupport::ReadFileBytes(certificates / "openssl.log");
    const auto file = [&](const char* name) { return (certificates / name).string(); };
    const int helloPort = testsupport::FreeLoopbackPort();
    Child hello;
    // s_server ends at the end of its input: a pipe held open keeps it listening.
    ASSERT_TRUE(hello.Start({"/bin/sh", "-c",
                             "sleep 20 | exec timeout 20 " + std::string(QVT_OPENSSL_PROGRAM) +
                                 " s_server -accept 127.0.0.1:" + std::to_string(helloPort) + " -cert " +
                                 file("server.pem") + " -key " + file("server.key") + " -alpn qvt-alpn-test"},
                            scratch_.Path() / "s_server.log"));
    for (const auto giveUp = Clock::now() + 5s; !Accepts(helloPort) && Clock::now() < giveUp;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(other_.Start(
        ServeArguments({"--ca", file("ca.pem"), "--alpn", "qvt-alpn-test", "--client-id", "hello"}, {1},
                       "mqtts://127.0.0.1:" + std::to_string(helloPort)),
        scratch_.Path() / "other.log"));
    EXPECT_TRUE(LogSays([&] { return ServeLog("s_server.log"); },
                        "ALPN protocols advertised by the client: qvt-alpn-test", 5s))
        << ServeLog("s_server.log") << ServeLog("other.log");
    other_.Kill();
    hello.Kill();

    const int tlsPort = testsupport::FreeLoopbackPort();
    broker_.Stop();
    ASSERT_TRUE(broker_.Start(false, "listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " +
                                         file("ca.pem") + "\ncertfile " + file("server.pem") + "\nkeyfile " +
                                         file("server.key") + "\n"))
        << testsupport::ReadFileBytes(scratch_.Path() / "mosquitto.log");
    ASSERT_TRUE(subscriber_->Subscribed(5s, 2));
    ASSERT_TRUE(serve_.Start(ServeArguments({"--ca", file("ca.pem"), "--alpn", "mqtt", "--client-id", "alpn"},
                                            {0}, "mqtts://127.0.0.1:" + std::to_string(tlsPort)),
                             scratch_.Path() / "serve.log"));
    EXPECT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 10s)) << ServeLog();
    EXPECT_TRUE(subscriber_->WaitFor("qvt/gateway/alpn/state", "online", 1s));
}

// Home Assistant's discovery as the broker carries it: retained configs that name the drive's topics,
// sent again when Home Assistant says it is online, and values retained with --retain-values.
TEST_F(Gateways, DiscoveryConfigsAreRetainedSentAgainWhenHomeAssistantComesAndNameTheDrivesTopics) {
    Subscriber dashboard(broker_.Port(), "", "homeassistant/#");
    ASSERT_TRUE(dashboard.Subscribed());
    const auto config =
        scratch_.Write("serve.json", R"({"numbers": {"1020": {"name": "Speed", "unit": "rpm"}}})");
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "ha", "--config", config.string(), "--discovery",
                                             "homeassistant", "--retain-values"},
                                            {0}),
                             scratch_.Path() / "serve.log"));
    const std::string speedTopic = "homeassistant/number/qvt_a/param_1020/config";
    const std::string loadTopic = "homeassistant/sensor/qvt_a/param_1003/config";
    const auto speed = dashboard.WaitFor(speedTopic, 10s);
    ASSERT_TRUE(speed) << ServeLog();
    ASSERT_TRUE(dashboard.WaitFor(loadTopic, 2s));
    for (const char* other :
         {"homeassistant/sensor/qvt_a/param_1005/config", "homeassistant/sensor/qvt_a/param_1021/config",
          "homeassistant/number/qvt_a/param_1114/config"})
        EXPECT_TRUE(dashboard.WaitFor(other, 2s)) << other;
    const nlohmann::json number = Json(speed);
    EXPECT_EQ(number.value("name", ""), "Speed");
    EXPECT_EQ(number.value("unit_of_measurement", ""), "rpm");
    EXPECT_EQ(number["device"].value("model", ""), "QVT9") << speed->payload;
    EXPECT_EQ(number["availability"][1].value("topic", ""), "qvt/gateway/ha/state");
    // A late subscriber (Home Assistant starting) gets every config and the latest values, retained.
    Subscriber late(broker_.Port(), "", "homeassistant/#");
    ASSERT_TRUE(late.Subscribed());
    const auto retained = late.WaitFor(speedTopic, 2s);
    ASSERT_TRUE(retained);
    EXPECT_TRUE(retained->retained);
    Subscriber values(broker_.Port(), "", "qvt/a/param/1003");
    ASSERT_TRUE(values.Subscribed());
    const auto value = values.WaitFor("qvt/a/param/1003", 2s);
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->retained);
    // The command topic and payload the config gives (its template renders {"value": N}) write the number.
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish(number.value("command_topic", ""), R"({"value": 321})");
    const auto reply = subscriber_->WaitFor("qvt/a/reply", 5s, from);
    ASSERT_TRUE(reply) << ServeLog();
    EXPECT_EQ(Json(reply).value("value", -1), 321) << reply->payload;
    // Home Assistant restarts: its birth message asks for the configs again.
    const std::size_t before = dashboard.Count();
    dashboard.Publish("homeassistant/status", "offline");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(dashboard.Count([&](const Message& m) { return m.topic == speedTopic; }, before), 0u);
    dashboard.Publish("homeassistant/status", "online");
    const auto again = dashboard.WaitFor(speedTopic, 3s, before);
    ASSERT_TRUE(again) << ServeLog();
    EXPECT_EQ(again->payload, speed->payload);
    EXPECT_TRUE(dashboard.WaitFor(loadTopic, 1s, before));
}

// At each heartbeat the gateway's counters: every drive's polls and commands, and the queues.
TEST_F(Gateway, TheHealthTopicCountsThePollsAndCommandsAtEachHeartbeat) {
    // The first ones may come before the claims are settled, with no drive served yet.
    const auto full = [](const Message& m) {
        return m.topic == "qvt/gateway/test/health" && Json(m)["drives"].size() == 3;
    };
    const auto first = subscriber_->WaitFor(full, 3s);
    ASSERT_TRUE(first) << ServeLog();
    EXPECT_FALSE(first->retained);
    const std::size_t from = subscriber_->Count();
    subscriber_->Publish("qvt/b/write/1020", R"({"value": 9, "id": "h1"})");
    subscriber_->Publish("qvt/b/write/1021", R"({"value": 9, "id": "h2"})"); // refused: still a command
    ASSERT_TRUE(subscriber_->WaitFor("qvt/b/reply", 3s, from));
    std::this_thread::sleep_for(100ms);
    const std::size_t after = subscriber_->Count();
    const auto later = subscriber_->WaitFor(full, 3s, after);
    ASSERT_TRUE(later) << ServeLog();
    const nlohmann::json one = Json(first), two = Json(later);
    for (const char* key : {"time", "uptime", "reconnects", "replies_waiting", "polls", "poll_failures",
                            "commands", "commands_waiting", "drives"})
        EXPECT_TRUE(two.contains(key)) << key << ": " << later->payload;
    EXPECT_EQ(two.value("reconnects", -1), 0);
    EXPECT_EQ(two["drives"].size(), 3u) << later->payload;
    // Five reads a cycle (four numbers and the status word) every 100 ms: about 50 a second a drive.
    for (const char* drive : {"a", "b", "c"})
        EXPECT_GE(two["drives"][drive].value("polls", 0) - one["drives"][drive].value("polls", 0), 25)
            << drive << "\n"
            << first->payload << "\n"
            << later->payload;
    EXPECT_EQ(two["drives"]["b"].value("commands", 0) - one["drives"]["b"].value("commands", 0), 2)
        << later->payload;
    EXPECT_EQ(two["drives"]["a"].value("poll_failures", -1), 0);
    EXPECT_EQ(two.value("polls", 0), two["drives"]["a"].value("polls", 0) +
                                         two["drives"]["b"].value("polls", 0) +
                                         two["drives"]["c"].value("polls", 0));
}

// SIGHUP: the configuration read again. A drive that stays as it was keeps its worker and its line; a
// removed one goes offline with its claim and configs withdrawn; an added one comes up; a file that does
// not parse changes nothing.
TEST_F(Gateways, SighupTakesDrivesUpAndGivesThemUpLeavingTheOthersAlone) {
    Subscriber dashboard(broker_.Port(), "", "homeassistant/#");
    ASSERT_TRUE(dashboard.Subscribed());
    const auto port = [&](int i) { return "tcp://127.0.0.1:" + std::to_string(drivePorts_[i]); };
    const auto writeConfig = [&](const std::string& drives) {
        return scratch_.Write("serve.json", R"({"discovery": "homeassistant", "drives": {)" + drives + "}}");
    };
    const auto config = writeConfig(R"("a": ")" + port(0) + R"(", "b": ")" + port(1) + R"(")");
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "hup", "--config", config.string()}, {}),
                             scratch_.Path() / "serve.log"));
    for (const char* drive : {"qvt/a/state", "qvt/b/state"})
        ASSERT_TRUE(subscriber_->WaitFor(drive, "online", 10s)) << drive << "\n" << ServeLog();
    const std::string bConfig = "homeassistant/sensor/qvt_b/param_1003/config";
    ASSERT_TRUE(dashboard.WaitFor(bConfig, 3s)) << ServeLog();
    ASSERT_TRUE(subscriber_->WaitFor(
        [](const Message& m) { return m.topic == "qvt/b/owner" && !m.payload.empty(); }, 3s));

    const std::size_t from = subscriber_->Count(), dashboardFrom = dashboard.Count();
    writeConfig(R"("a": ")" + port(0) + R"(", "c": ")" + port(2) + R"(")");
    serve_.Signal(SIGHUP);
    EXPECT_TRUE(subscriber_->WaitFor("qvt/c/state", "online", 10s, from)) << ServeLog();
    EXPECT_TRUE(subscriber_->WaitFor("qvt/b/state", "offline", 3s, from)) << ServeLog();
    const auto error = subscriber_->WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/b/error" && m.payload.find("no longer") != std::string::npos;
        },
        1s, from);
    ASSERT_TRUE(error);
    EXPECT_NE(error->payload.find("no longer in the configuration of the gateway hup"), std::string::npos)
        << error->payload;
    EXPECT_TRUE(subscriber_->WaitFor("qvt/b/owner", "", 3s, from)) << ServeLog();
    EXPECT_TRUE(dashboard.WaitFor(bConfig, "", 3s, dashboardFrom)) << ServeLog();
    EXPECT_TRUE(dashboard.WaitFor("homeassistant/sensor/qvt_c/param_1003/config", 3s, dashboardFrom));
    const auto inventory = subscriber_->WaitFor(
        [](const Message& m) {
            return m.topic == "qvt/gateway/hup/drives" && m.payload.find("\"c\"") != std::string::npos;
        },
        5s, from);
    ASSERT_TRUE(inventory) << ServeLog();
    EXPECT_EQ(Json(inventory)["drives"], nlohmann::json::array({"a", "c"})) << inventory->payload;
    // Drive a went on as it was: never offline, never opened again.
    EXPECT_EQ(subscriber_->Count([](const Message& m) { return m.topic == "qvt/a/state"; }, from), 0u);
    EXPECT_TRUE(LogSays([&] { return ServeLog(); }, "added c; removed b", 1s)) << ServeLog();
    const std::string log = ServeLog();
    std::size_t openings = 0;
    for (std::size_t at = log.find("drive a online"); at != std::string::npos;
         at = log.find("drive a online", at + 1))
        ++openings;
    EXPECT_EQ(openings, 1u) << log;
    // A command for the drive given up is no longer this gateway's.
    const std::size_t asked = subscriber_->Count();
    subscriber_->Publish("qvt/b/write/1020", R"({"value": 1, "id": "gone"})");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(RepliesById("b", asked).count("gone"), 0u);

    // A file that does not parse: logged, and the drives served as before.
    scratch_.Write("serve.json", R"({"drives": )");
    serve_.Signal(SIGHUP);
    EXPECT_TRUE(LogSays([&] { return ServeLog(); }, "the configuration was not taken", 3s)) << ServeLog();
    const std::size_t after = subscriber_->Count();
    EXPECT_TRUE(subscriber_->WaitFor("qvt/c/param/1003", 3s, after));
    EXPECT_TRUE(subscriber_->WaitFor("qvt/a/param/1003", 1s, after));
    EXPECT_EQ(serve_.Exited(0ms), -1);
    // A drive whose settings changed gets a new worker with them.
    writeConfig(R"("a": ")" + port(0) + R"(", "c": {"port": ")" + port(2) + R"(", "poll": [1005]})");
    const std::size_t changing = subscriber_->Count(), dashboardChanging = dashboard.Count();
    serve_.Signal(SIGHUP);
    EXPECT_TRUE(LogSays([&] { return ServeLog(); }, "; changed c", 3s)) << ServeLog();
    EXPECT_TRUE(subscriber_->WaitFor("qvt/c/error", "its settings changed: the line opens again with them",
                                     3s, changing));
    EXPECT_TRUE(subscriber_->WaitFor("qvt/c/state", "online", 5s, changing));
    // The configs of the numbers no longer polled (1003 and 1021) go; the others stay, never withdrawn on
    // the way.
    EXPECT_TRUE(dashboard.WaitFor("homeassistant/sensor/qvt_c/param_1003/config", "", 3s, dashboardChanging));
    EXPECT_TRUE(dashboard.WaitFor("homeassistant/sensor/qvt_c/param_1005/config", 3s, dashboardChanging));
    EXPECT_EQ(dashboard.Count([](const Message& m) { return m.payload.empty(); }, dashboardChanging), 2u);
    EXPECT_EQ(serve_.Terminate(), 0) << ServeLog();
}

// A drive another gateway serves, given up on a reload: its topics stay that gateway's.
TEST_F(Gateways, SighupGivingUpADriveAnotherGatewayServesLeavesItsTopicsAlone) {
    ASSERT_TRUE(serve_.Start(ServeArguments({"--client-id", "g1"}, {0}), scratch_.Path() / "serve.log"));
    ASSERT_TRUE(subscriber_->WaitFor("qvt/a/state", "online", 10s)) << ServeLog();
    const auto port = [&](int i) { return "tcp://127.0.0.1:" + std::to_string(drivePorts_[i]); };
    const auto config = scratch_.Write("other.json", R"({"discovery": "homeassistant", "drives": {"a": ")" +
                                                         port(0) + R"(", "c": ")" + port(2) + R"("}})");
    ASSERT_TRUE(other_.Start(
        ServeArguments({"--client-id", "g2", "--config", config.string(), "--discovery", "homeassistant"},
                       {}),
        scratch_.Path() / "other.log"));
    ASSERT_TRUE(LogSays([&] { return ServeLog("other.log"); }, "drive a refused", 10s))
        << ServeLog("other.log");
    const std::size_t from = subscriber_->Count();
    scratch_.Write("other.json", R"({"drives": {"c": ")" + port(2) + R"("}})");
    other_.Signal(SIGHUP);
    ASSERT_TRUE(LogSays([&] { return ServeLog("other.log"); }, "removed a", 3s)) << ServeLog("other.log");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(subscriber_->Count(
                  [](const Message& m) {
                      return m.topic == "qvt/a/state" || m.topic == "qvt/a/error" || m.topic == "qvt/a/owner";
                  },
                  from),
              0u)
        << ServeLog("other.log");
    EXPECT_EQ(Json(subscriber_->WaitFor("qvt/a/owner", 1s)).value("gateway", ""), "g1");
}

} // namespace
