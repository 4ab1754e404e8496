#include "gateway/sparkplug/SparkplugNode.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace gateway::sparkplug {

namespace {

constexpr std::uint64_t kSeqModulo = 256;

std::uint64_t NowMs(std::chrono::system_clock::time_point time = std::chrono::system_clock::now()) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string Reason(int rc) {
    std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

Metric BdSeqMetric(std::uint64_t bdSeq, std::uint64_t timestamp) {
    Metric metric;
    metric.name = "bdSeq";
    metric.type = DataType::UInt64;
    metric.integer = static_cast<std::int64_t>(bdSeq);
    metric.timestamp = timestamp;
    return metric;
}

bool SameValue(const Metric& a, const Metric& b) {
    return a.type == b.type && a.isNull == b.isNull && a.integer == b.integer && a.real == b.real &&
           a.text == b.text;
}

} // namespace

std::string MetricName(int number) {
    return "param/" + std::to_string(number);
}

std::optional<int> NumberOfMetric(const std::string& name) {
    constexpr std::string_view prefix = "param/";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    // As the birth names it: no sign, no leading zero.
    if (*first == '0' && last - first > 1) return std::nullopt;
    int number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || number < 0 || number > 65535) return std::nullopt;
    return number;
}

NodeSettings SettingsFor(const ServeOptions& options, const SessionSettings& session) {
    NodeSettings settings;
    settings.broker = session;
    settings.clientId = session.clientId + "-sparkplug";
    settings.group = options.sparkplug;
    settings.edgeNode = session.clientId;
    for (const DriveLine& drive : options.drives)
        settings.drives.push_back(drive.name);
    return settings;
}

SparkplugNode::SparkplugNode(NodeSettings settings, Write write, Log log)
    : settings_(std::move(settings)), write_(std::move(write)), log_(std::move(log)) {
    for (const std::string& drive : settings_.drives)
        devices_[drive];
}

SparkplugNode::~SparkplugNode() {
    if (thread_.joinable()) Stop(std::chrono::milliseconds(0));
    if (client_ != nullptr) mosquitto_destroy(client_);
}

std::string SparkplugNode::Topic(const std::string& type, const std::string& device) const {
    return std::string(kNamespace) + "/" + settings_.group + "/" + type + "/" + settings_.edgeNode +
           (device.empty() ? "" : "/" + device);
}

bool SparkplugNode::Start(std::string& why) {
    // A clean session: the node's state is sent afresh with its births at every connection, and a command
    // that came while it was away is not carried out late.
    client_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (client_ == nullptr) {
        why = "the Sparkplug B client could not be created";
        return false;
    }
    mosquitto_threaded_set(client_, true);
    if (!loop_.Open(why)) return false;
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const SessionSettings& broker = settings_.broker;
    if (!broker.username.empty() &&
        mosquitto_username_pw_set(client_, broker.username.c_str(),
                                  broker.hasPassword ? broker.password.c_str() : nullptr) !=
            MOSQ_ERR_SUCCESS) {
        why = "the user name was refused by the MQTT client";
        return false;
    }
    if (broker.tls) {
        const auto fileOrNull = [](const std::string& file) { return file.empty() ? nullptr : file.c_str(); };
        const int rc =
            mosquitto_tls_set(client_, fileOrNull(broker.ca), broker.ca.empty() ? "/etc/ssl/certs" : nullptr,
                              fileOrNull(broker.cert), fileOrNull(broker.key), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            why = "TLS could not be set up for Sparkplug B: " + Reason(rc);
            return false;
        }
    }
    mosquitto_connect_callback_set(client_, &SparkplugNode::OnConnect);
    mosquitto_message_callback_set(client_, &SparkplugNode::OnMessage);
    mosquitto_publish_callback_set(client_, &SparkplugNode::OnPublish);
    thread_ = std::thread(&SparkplugNode::Run, this);
    return true;
}

void SparkplugNode::Stop(std::chrono::milliseconds grace) {
    {
        std::unique_lock lock(mutex_);
        // A clean disconnection sends no will: the death certificate goes as a message of its own.
        if (connected_) {
            Payload death;
            death.timestamp = NowMs();
            death.metrics.push_back(BdSeqMetric(bdSeq_, death.timestamp));
            SendLocked(Topic("NDEATH"), death, 1, &deathMid_);
            changed_.wait_for(lock, grace, [&] { return deathAcknowledged_ || !connected_; });
        }
        stopping_ = true;
    }
    changed_.notify_all();
    if (client_ != nullptr) mosquitto_disconnect(client_);
    loop_.Wake();
    if (thread_.joinable()) thread_.join();
}

void SparkplugNode::SetWillLocked() {
    Payload death;
    death.timestamp = NowMs();
    death.metrics.push_back(BdSeqMetric(bdSeq_, death.timestamp));
    const std::string bytes = Encode(death);
    const std::string topic = Topic("NDEATH");
    mosquitto_will_set(client_, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 1, false);
}

void SparkplugNode::WaitRetry(std::chrono::milliseconds& delay) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [&] { return stopping_.load(); });
    delay = std::min(delay * 2, settings_.broker.maxRetry);
}

void SparkplugNode::Run() {
    const SessionSettings& broker = settings_.broker;
    const std::string where = broker.host + ":" + std::to_string(broker.port);
    std::chrono::milliseconds retry = broker.firstRetry;
    bool socketOpen = false, everOpened = false;
    while (!stopping_) {
        if (!socketOpen) {
            {
                std::lock_guard lock(mutex_);
                SetWillLocked();
            }
            const int rc =
                everOpened ? mosquitto_reconnect(client_)
                           : mosquitto_connect(client_, broker.host.c_str(), broker.port, broker.keepAliveS);
            if (rc != MOSQ_ERR_SUCCESS) {
                log_("Sparkplug B: broker " + where + ": cannot connect: " + Reason(rc) +
                     "; trying again in " + std::to_string(retry.count()) + " ms");
                WaitRetry(retry);
                continue;
            }
            socketOpen = everOpened = true;
        }
        const int rc = loop_.Serve(client_, 100);
        if (rc == MOSQ_ERR_SUCCESS) {
            if (connected_) retry = broker.firstRetry;
            continue;
        }
        socketOpen = false;
        {
            std::lock_guard lock(mutex_);
            // The broker took this connection's will: the next connection's death certificate is another.
            if (connected_) bdSeq_ = (bdSeq_ + 1) % kSeqModulo;
            connected_ = false;
            birthSent_ = false;
            for (auto& [name, device] : devices_)
                device.born = false;
        }
        changed_.notify_all();
        if (stopping_) break;
        log_("Sparkplug B: broker " + where + ": lost the connection: " + Reason(rc) + "; trying again in " +
             std::to_string(retry.count()) + " ms");
        WaitRetry(retry);
    }
    for (int i = 0; i < 10 && socketOpen && loop_.Serve(client_, 20) == MOSQ_ERR_SUCCESS; ++i) {
    }
    connected_ = false;
}

std::uint64_t SparkplugNode::NextSeqLocked() {
    seq_ = (seq_ + 1) % kSeqModulo;
    return seq_;
}

void SparkplugNode::SendLocked(const std::string& topic, const Payload& payload, int qos, int* mid) {
    const std::string bytes = Encode(payload);
    // Lost with the connection, if it goes: the births of the next one carry the state again.
    mosquitto_publish(client_, mid, topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), qos, false);
    loop_.Wake();
}

void SparkplugNode::BirthsLocked() {
    Payload birth;
    birth.timestamp = NowMs();
    seq_ = 0;
    birth.seq = seq_;
    birth.metrics.push_back(BdSeqMetric(bdSeq_, birth.timestamp));
    Metric rebirth;
    rebirth.name = kRebirthMetric;
    rebirth.type = DataType::Boolean;
    rebirth.integer = 0;
    rebirth.timestamp = birth.timestamp;
    birth.metrics.push_back(rebirth);
    SendLocked(Topic("NBIRTH"), birth);
    birthSent_ = true;
    for (auto& [name, device] : devices_) {
        device.born = false;
        if (device.online && !device.current.empty()) DeviceBirthLocked(name, device);
    }
}

void SparkplugNode::DeviceBirthLocked(const std::string& name, Device& device) {
    Payload birth;
    birth.timestamp = NowMs();
    birth.seq = NextSeqLocked();
    for (const auto& [metricName, metric] : device.current)
        birth.metrics.push_back(metric);
    SendLocked(Topic("DBIRTH", name), birth);
    device.born = true;
    device.sent = device.current;
}

void SparkplugNode::Online(const std::string& drive, const std::vector<int>& poll,
                           const std::set<int>& writable) {
    std::lock_guard lock(mutex_);
    Device& device = devices_[drive];
    device.poll = poll;
    device.writable = writable;
    device.online = true;
    device.born = false;
    device.cycle.clear();
    device.current.clear();
    device.sent.clear();
}

void SparkplugNode::Polled(const std::string& drive, int number,
                           const qvtdevice::Result<qvtdevice::Value>& read,
                           std::chrono::system_clock::time_point time) {
    std::lock_guard lock(mutex_);
    Device& device = devices_[drive];
    const std::string name = MetricName(number);
    if (read.ok()) {
        device.cycle[name] = MetricOf(name, read.value, NowMs(time));
        return;
    }
    // A number the drive refused keeps the type it was born with.
    std::optional<DataType> type;
    if (const auto known = device.current.find(name); known != device.current.end())
        type = known->second.type;
    device.cycle[name] = NullMetric(name, type, NowMs(time));
}

void SparkplugNode::CycleDone(const std::string& drive,
                              const qvtdevice::Result<qvtdevice::StatusWord>& status,
                              std::chrono::system_clock::time_point time) {
    std::lock_guard lock(mutex_);
    Device& device = devices_[drive];
    if (!device.online) return;
    Metric word;
    word.name = kStatusMetric;
    word.type = DataType::UInt32;
    word.timestamp = NowMs(time);
    if (status.ok())
        word.integer = status.value.bits;
    else
        word.isNull = true;
    device.cycle[kStatusMetric] = word;
    for (auto& [name, metric] : device.cycle)
        device.current[name] = std::move(metric);
    device.cycle.clear();
    if (!connected_ || !birthSent_) return;
    // By exception: only what changed since the host last heard. A metric whose data type is not the one
    // it was born with (a number the drive refused at first, null, then gave) needs a birth of its own.
    Payload data;
    bool reborn = !device.born;
    for (const auto& [name, metric] : device.current) {
        const auto sent = device.sent.find(name);
        if (sent == device.sent.end() || sent->second.type != metric.type)
            reborn = true;
        else if (!SameValue(sent->second, metric))
            data.metrics.push_back(metric);
    }
    if (reborn) {
        DeviceBirthLocked(drive, device);
        return;
    }
    if (data.metrics.empty()) return;
    data.timestamp = NowMs();
    data.seq = NextSeqLocked();
    SendLocked(Topic("DDATA", drive), data);
    device.sent = device.current;
}

void SparkplugNode::Offline(const std::string& drive) {
    std::lock_guard lock(mutex_);
    Device& device = devices_[drive];
    if (device.born && connected_ && birthSent_) {
        Payload death;
        death.timestamp = NowMs();
        death.seq = NextSeqLocked();
        SendLocked(Topic("DDEATH", drive), death);
    }
    device.online = false;
    device.born = false;
    device.cycle.clear();
    device.current.clear();
    device.sent.clear();
}

void SparkplugNode::OnConnect(struct mosquitto* client, void* self, int rc) {
    auto* node = static_cast<SparkplugNode*>(self);
    if (rc != 0) {
        node->log_("Sparkplug B: the broker refused the connection (CONNACK " + std::to_string(rc) +
                   "): " + mosquitto_connack_string(rc));
        return;
    }
    std::lock_guard lock(node->mutex_);
    // The commands first, so that none sent in answer to the births is missed.
    for (const std::string& filter : {node->Topic("NCMD"), node->Topic("DCMD", "+")})
        mosquitto_subscribe(client, nullptr, filter.c_str(), 1);
    node->connected_ = true;
    node->log_("Sparkplug B: connected as " + node->settings_.clientId + ", edge node " +
               node->settings_.group + "/" + node->settings_.edgeNode + ", bdSeq " +
               std::to_string(node->bdSeq_));
    node->BirthsLocked();
}

void SparkplugNode::OnPublish(struct mosquitto*, void* self, int mid) {
    auto* node = static_cast<SparkplugNode*>(self);
    {
        std::lock_guard lock(node->mutex_);
        if (mid == node->deathMid_) node->deathAcknowledged_ = true;
    }
    node->changed_.notify_all();
}

void SparkplugNode::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message) {
    auto* node = static_cast<SparkplugNode*>(self);
    // A retained command would be carried out again at every connection.
    if (message->retain) return;
    node->Command(message->topic, std::string(static_cast<const char*>(message->payload),
                                              static_cast<std::size_t>(message->payloadlen)));
}

void SparkplugNode::Command(const std::string& topic, const std::string& bytes) {
    Payload payload;
    std::string why;
    if (!Decode(bytes, payload, why)) {
        log_("Sparkplug B: " + topic + ": " + why + "; nothing was done");
        return;
    }
    if (topic == Topic("NCMD")) {
        for (const Metric& metric : payload.metrics) {
            if (metric.name == kRebirthMetric && metric.type == DataType::Boolean && metric.hasValue &&
                metric.integer != 0) {
                log_("Sparkplug B: rebirth asked for; every birth is sent again");
                std::lock_guard lock(mutex_);
                if (connected_) BirthsLocked();
            } else {
                log_("Sparkplug B: " + topic + ": the node has no writable metric \"" + metric.name +
                     "\"; nothing was done");
            }
        }
        return;
    }
    const std::string devicePrefix = Topic("DCMD") + "/";
    if (topic.compare(0, devicePrefix.size(), devicePrefix) == 0)
        DeviceCommand(topic.substr(devicePrefix.size()), topic, payload);
}

void SparkplugNode::DeviceCommand(const std::string& drive, const std::string& topic,
                                  const Payload& payload) {
    // The drive's own poll list and writable set, as its worker was started with them.
    std::vector<int> poll;
    std::set<int> writable;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(drive);
        if (found == devices_.end() || !found->second.born) {
            log_("Sparkplug B: " + topic + ": no such drive is born here; nothing was sent");
            return;
        }
        poll = found->second.poll;
        writable = found->second.writable;
    }
    for (const Metric& metric : payload.metrics) {
        const std::optional<int> number = NumberOfMetric(metric.name);
        const bool polled = number && std::find(poll.begin(), poll.end(), *number) != poll.end();
        std::string text, why;
        if (!polled) {
            why = "the drive has no metric \"" + metric.name + "\"";
        } else if (writable.count(*number) == 0) {
            why = metric.name + " is not writable through this gateway (--writable)";
        } else if (!WriteText(metric, text, why)) {
            why = metric.name + ": " + why;
        } else {
            write_(drive, *number, text, topic);
            continue;
        }
        log_("Sparkplug B: " + topic + ": " + why + "; nothing was sent");
    }
}

} // namespace gateway::sparkplug
