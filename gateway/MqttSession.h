// The gateway's one connection to the broker, over libmosquitto, with a network thread of its own.
//
// What is published is never queued without bound while the broker is away: a retained topic keeps its
// latest payload and is sent again after every reconnection; a value topic keeps its latest payload and
// is sent again after a reconnection too (the values polled meanwhile); a reply waits, latest per topic,
// until the connection is back. The broker's last will marks the gateway offline if the process dies.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace gateway {

struct SessionSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string ca; // CA file; empty with tls: the system's certificates
    std::string username;
    std::string password;
    bool hasPassword = false;
    std::string clientId;
    std::string willTopic; // "offline", retained, at QoS 1
    std::vector<std::string> subscriptions;
    int keepAliveS = 30;
    std::chrono::milliseconds firstRetry{500}; // the backoff doubles up to maxRetry
    std::chrono::milliseconds maxRetry{30000};
};

// How a publication is kept while the broker is away.
enum class Keep {
    Retained, // a retained topic: sent again after every reconnection
    Latest,   // a value: its latest payload is sent again after a reconnection
    Once      // a reply: sent once; while disconnected, the latest per topic waits
};

class MqttSession {
public:
    // Called on the network thread for each command that arrives; must not block.
    using CommandHandler = std::function<void(const std::string& topic, const std::string& payload)>;
    // Called on the network thread after each connection, before the kept topics are sent again.
    using Log = std::function<void(const std::string& line)>;

    MqttSession(SessionSettings settings, CommandHandler onCommand, Log log);
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Starts the network thread, which connects and reconnects by itself. False, with the reason, when the
    // client cannot be set up at all (a TLS file that does not load).
    bool Start(std::string& why);
    // From any thread; never waits for the network.
    void Publish(const std::string& topic, const std::string& payload, Keep keep);
    // Waits, at most grace, for the broker to acknowledge everything sent at QoS 1, then disconnects
    // cleanly (so the will is not sent) and ends the network thread.
    void Stop(std::chrono::milliseconds grace);

    bool Connected() const { return connected_; }
    std::uint64_t Connections() const { return connections_; }
    std::uint64_t Sent() const { return sent_; }

private:
    struct Kept {
        std::string payload;
        Keep keep;
    };
    void Run();
    void SendLocked(const std::string& topic, const Kept& message);
    void WaitRetry(std::chrono::milliseconds& delay);

    static void OnConnect(struct mosquitto*, void* self, int rc);
    static void OnDisconnect(struct mosquitto*, void* self, int rc);
    static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);
    static void OnPublish(struct mosquitto*, void* self, int mid);

    SessionSettings settings_;
    CommandHandler onCommand_;
    Log log_;
    struct mosquitto* client_ = nullptr;
    std::thread thread_;

    std::mutex mutex_; // kept_, waiting_, unacknowledged_, and every call that publishes
    std::condition_variable changed_;
    std::map<std::string, Kept> kept_;    // Retained and Latest
    std::map<std::string, Kept> waiting_; // Once, while disconnected
    std::set<int> unacknowledged_;        // message ids sent at QoS 1 that the broker has not acknowledged
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> connections_{0};
    std::atomic<std::uint64_t> sent_{0};
    std::chrono::milliseconds retry_;
};

} // namespace gateway
