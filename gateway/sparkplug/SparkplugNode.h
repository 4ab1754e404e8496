// The gateway as a Sparkplug B edge node: its own broker connection, on which the node's death
// certificate (NDEATH, with its bdSeq) is the last will, for an MQTT connection has one will and the
// gateway's own state topic keeps its own. Under spBv1.0/GROUP/ the node (EDGE, the gateway's id) is born
// (NBIRTH) on every connection, each drive (DEVICE, its name) is born (DBIRTH) with its polled numbers
// once it is online and polled, sends what changed (DDATA) after each poll cycle, and dies (DDEATH) when it
// goes offline. Every message after the NBIRTH carries the next seq (0 to 255, wrapping); bdSeq grows by
// one at every connection. Commands: NCMD's Node Control/Rebirth sends every birth again; a DCMD's
// metrics are written through the gateway's write path, each one that is not a writable polled number is
// refused and logged.
#pragma once

#include "gateway/DriveObserver.h"
#include "gateway/MqttLoop.h"
#include "gateway/MqttSession.h"
#include "gateway/ServeOptions.h"
#include "gateway/sparkplug/SparkplugPayload.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace gateway::sparkplug {

inline constexpr const char* kNamespace = "spBv1.0";
inline constexpr const char* kRebirthMetric = "Node Control/Rebirth";
inline constexpr const char* kStatusMetric = "status";

// A polled number's metric: param/N.
std::string MetricName(int number);
// The number of a param/N metric; nullopt for any other name.
std::optional<int> NumberOfMetric(const std::string& name);

struct NodeSettings {
    SessionSettings broker; // where and how to connect; its client id, will and subscriptions are not used
    std::string clientId;   // this connection's own
    std::string group;
    std::string edgeNode;
    std::vector<std::string> drives;
};

// The node of options.sparkplug, as edge node the gateway's client id, on the broker of session (with
// the client id ID-sparkplug).
NodeSettings SettingsFor(const ServeOptions& options, const SessionSettings& session);

class SparkplugNode : public DriveObserver {
public:
    // A metric of a DCMD that passed the node's checks: the drive, the number and the value's text, as a
    // write command's payload; topic is the DCMD's, for the reply.
    using Write = std::function<void(const std::string& drive, int number, const std::string& text,
                                     const std::string& topic)>;
    using Log = std::function<void(const std::string& line)>;

    SparkplugNode(NodeSettings settings, Write write, Log log);
    ~SparkplugNode() override;
    SparkplugNode(const SparkplugNode&) = delete;
    SparkplugNode& operator=(const SparkplugNode&) = delete;

    // Starts the connection's thread; false with why when the client cannot be set up.
    bool Start(std::string& why);
    // After the drives stopped: the NDEATH is published (waited for, at most grace) and the connection
    // closed cleanly.
    void Stop(std::chrono::milliseconds grace);

    void Online(const std::string& drive, const std::vector<int>& poll,
                const std::set<int>& writable) override;
    void Polled(const std::string& drive, int number, const qvtdevice::Result<qvtdevice::Value>& read,
                std::chrono::system_clock::time_point time) override;
    void CycleDone(const std::string& drive, const qvtdevice::Result<qvtdevice::StatusWord>& status,
                   std::chrono::system_clock::time_point time) override;
    void Offline(const std::string& drive) override;

    std::string Topic(const std::string& type, const std::string& device = "") const;

private:
    struct Device {
        bool online = false;
        bool born = false;     // DBIRTH sent on this connection
        std::vector<int> poll; // the drive's own, as its worker serves it
        std::set<int> writable;
        std::map<std::string, Metric> cycle;   // the cycle in progress
        std::map<std::string, Metric> current; // the last complete cycle
        std::map<std::string, Metric> sent;    // what the host knows
    };

    void Run();
    void WaitRetry(std::chrono::milliseconds& delay);
    void SetWillLocked();
    std::uint64_t NextSeqLocked();
    void SendLocked(const std::string& topic, const Payload& payload, int qos = 0, int* mid = nullptr);
    void BirthsLocked();
    void DeviceBirthLocked(const std::string& name, Device& device);
    void Command(const std::string& topic, const std::string& payload);
    void DeviceCommand(const std::string& drive, const std::string& topic, const Payload& payload);

    static void OnConnect(struct mosquitto*, void* self, int rc);
    static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);
    static void OnPublish(struct mosquitto*, void* self, int mid);

    NodeSettings settings_;
    Write write_;
    Log log_;
    struct mosquitto* client_ = nullptr;
    std::thread thread_;
    MqttLoop loop_; // the network thread's poll() of the socket

    std::mutex mutex_; // everything below up to the atomics; held while a message is sent, for its seq
    std::condition_variable changed_;
    std::map<std::string, Device> devices_;
    std::uint64_t bdSeq_ = 0;
    std::uint64_t seq_ = 0; // the seq of the last message sent
    bool birthSent_ = false;
    int deathMid_ = -1;
    bool deathAcknowledged_ = false;

    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
};

} // namespace gateway::sparkplug
