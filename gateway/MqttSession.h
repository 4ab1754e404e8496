// The gateway's one connection to the broker, over libmosquitto, with a network thread of its own that
// serves the socket from poll() (MqttLoop: a socket numbered above FD_SETSIZE works).
//
// The session is persistent (clean session off, a client id that stays the same): the broker keeps the
// subscriptions and the commands published while the gateway reconnects. What is published is never
// queued without bound while the broker is away: a retained topic keeps its latest payload and is sent
// again after every reconnection; a value topic keeps its latest payload and is sent again after a
// reconnection too (the values polled meanwhile); replies wait in order, up to kMaxWaitingReplies, until
// the connection is back. The broker's last will marks the gateway offline if the process dies.
//
// Every failure is logged with its reason (the socket's, TLS's, the broker's CONNACK code, a refused
// subscription); a login the broker refuses kRefusedLoginsBeforeExit times in a row, or a session taken
// over by another process with the same client id kTakeoversBeforeExit times, ends the gateway through
// the fatal handler.
#pragma once

#include "gateway/MqttLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;
typedef struct mqtt5__property mosquitto_property;

namespace gateway {

// Where an MQTT 5 request asked for its answer: its response topic and correlation data (bytes).
struct ResponseTo {
    std::string topic;
    std::string correlation;
};

struct SessionSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string ca;            // CA file; empty with tls: the system's certificates
    std::string cert, key;     // the client's certificate and key; empty: none
    std::string alpn;          // the TLS application protocol offered; empty: none
    bool retainValues = false; // the values (Keep::Latest) published retained too
    std::string username;
    std::string password;
    bool hasPassword = false;
    std::string clientId;
    std::string willTopic;    // "offline", retained, at QoS 1
    std::string sessionTopic; // retained: which process holds the session
    std::string instance;     // this process, as it is published there
    std::vector<std::string> subscriptions;
    int keepAliveS = 30;
    // MQTT 5 instead of 3.1.1: the session is kept this long after a disconnection (3.1.1 keeps it for
    // good), commands may carry a response topic and correlation data, and the broker drops a command
    // whose message expiry passed before it reached the gateway.
    bool mqtt5 = false;
    std::uint32_t sessionExpiryS = 7 * 86400;
    std::chrono::milliseconds firstRetry{500}; // the backoff doubles up to maxRetry
    std::chrono::milliseconds maxRetry{30000};
};

// How a publication is kept while the broker is away.
enum class Keep {
    Retained, // a retained topic: sent again after every reconnection
    Latest,   // a value: its latest payload is sent again after a reconnection
    Once      // a reply: sent once; while disconnected, it waits in order with the others
};

// The exit codes of the fatal handler.
inline constexpr int kExitLoginRefused = 3;
inline constexpr int kExitSessionTakenOver = 4;

class MqttSession {
public:
    static constexpr std::size_t kMaxWaitingReplies = 4096;
    static constexpr int kRefusedLoginsBeforeExit = 3;
    static constexpr int kTakeoversBeforeExit = 3;

    // Called on the network thread for each message that arrives; must not block.
    using MessageHandler = std::function<void(const std::string& topic, const std::string& payload,
                                              bool retained, const ResponseTo& responseTo)>;
    using Log = std::function<void(const std::string& line)>;
    // Called on the network thread when the gateway cannot go on: the exit code and why.
    using Fatal = std::function<void(int code, const std::string& why)>;

    MqttSession(SessionSettings settings, MessageHandler onMessage, Log log, Fatal fatal);
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Starts the network thread, which connects and reconnects by itself. False, with the reason, when the
    // client cannot be set up at all (a TLS file that does not load).
    bool Start(std::string& why);
    // From any thread; never waits for the network. correlation: MQTT 5's correlation data, for a reply.
    void Publish(const std::string& topic, const std::string& payload, Keep keep,
                 const std::string& correlation = {});
    // From any thread: a filter dropped from the session, or taken up again.
    void Unsubscribe(const std::string& filter);
    void Subscribe(const std::string& filter);
    // From any thread: the kept payloads of the topics under topicPrefix are dropped, never sent again
    // (a drive no longer served).
    void Forget(const std::string& topicPrefix);
    // Waits, at most grace, for the broker to acknowledge everything sent at QoS 1, then disconnects
    // cleanly (so the will is not sent) and ends the network thread.
    void Stop(std::chrono::milliseconds grace);

    bool Connected() const { return connected_; }
    std::uint64_t Connections() const { return connections_; }
    std::uint64_t Sent() const { return sent_; }
    // The replies waiting for the connection.
    std::size_t WaitingReplies();

private:
    struct Kept {
        std::string payload;
        Keep keep;
        std::string correlation = {};
    };
    struct Waiting {
        std::string topic;
        Kept message;
    };
    void Run();
    bool SendLocked(const std::string& topic, const Kept& message);
    void WaitRetry(std::chrono::milliseconds& delay);
    void LogFailure(const std::string& what);
    void SessionMessage(const std::string& payload);
    void TakenOver(const std::string& by);

    static void OnConnect(struct mosquitto*, void* self, int rc);
    static void OnDisconnect(struct mosquitto*, void* self, int rc, const mosquitto_property* properties);
    static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message,
                          const mosquitto_property* properties);
    static void OnPublish(struct mosquitto*, void* self, int mid, int reason,
                          const mosquitto_property* properties);
    static void OnSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnLibraryLog(struct mosquitto*, void* self, int level, const char* text);

    SessionSettings settings_;
    MessageHandler onMessage_;
    Log log_;
    Fatal fatal_;
    struct mosquitto* client_ = nullptr;
    std::thread thread_;

    std::mutex mutex_; // everything below up to the atomics, and every call that publishes
    std::condition_variable changed_;
    std::map<std::string, Kept> kept_; // Retained and Latest
    std::deque<Waiting> waiting_;      // Once, while disconnected, oldest first
    std::uint64_t repliesDropped_ = 0;
    std::map<int, std::string> unacknowledged_; // QoS 1 message ids the broker has not acknowledged: topic
    std::map<int, std::string> subscribing_;    // SUBSCRIBE message ids and their filters, until the SUBACK
    std::set<std::string> dropped_;             // filters unsubscribed
    int refusedLogins_ = 0;
    int takeovers_ = 0;
    bool ownInstanceSeen_ = false; // on this connection, the session topic came back with this process

    std::atomic<bool> connected_{false};
    std::atomic<bool> connectedOnce_{false}; // this socket got as far as the CONNACK
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> connections_{0};
    std::atomic<std::uint64_t> sent_{0};
    std::chrono::milliseconds retry_;
    MqttLoop loop_; // the network thread's poll() of the socket
};

} // namespace gateway
