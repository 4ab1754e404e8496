#include "gateway/MqttSession.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gateway {

namespace {

// Values go at QoS 0: the next poll or heartbeat sends them again. What a subscriber must not miss
// (states, identification, replies) goes at QoS 1.
int QosOf(Keep keep) {
    return keep == Keep::Latest ? 0 : 1;
}

// The library's text for rc, or errno's, without its full stop.
std::string Reason(int rc) {
    std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

bool LoginRefused(int connack) {
    // MQTT 3.1.1: 4 bad user name or password, 5 not authorised; MQTT 5: 0x86 and 0x87, the same.
    return connack == 4 || connack == 5 || connack == 0x86 || connack == 0x87;
}

// The reason code of a DISCONNECT by which an MQTT 5 broker hands the session to another client.
constexpr int kSessionTakenOver = 0x8E;

// The properties of a list, freed with it.
class Properties {
public:
    ~Properties() { mosquitto_property_free_all(&list_); }
    mosquitto_property** operator&() { return &list_; }
    const mosquitto_property* get() const { return list_; }

private:
    mosquitto_property* list_ = nullptr;
};

} // namespace

MqttSession::MqttSession(SessionSettings settings, MessageHandler onMessage, Log log, Fatal fatal)
    : settings_(std::move(settings)), onMessage_(std::move(onMessage)), log_(std::move(log)),
      fatal_(std::move(fatal)), retry_(settings_.firstRetry) {}

MqttSession::~MqttSession() {
    if (thread_.joinable()) Stop(std::chrono::milliseconds(0));
    if (client_ != nullptr) mosquitto_destroy(client_);
}

bool MqttSession::Start(std::string& why) {
    // Clean session off: the broker keeps the subscriptions, and the commands that come while the
    // gateway is away, for this client id.
    client_ = mosquitto_new(settings_.clientId.c_str(), false, this);
    if (client_ == nullptr) {
        why = "the MQTT client could not be created";
        return false;
    }
    // Publications come from the drive threads; they only queue them, and the network thread, woken
    // through the loop, writes them.
    mosquitto_threaded_set(client_, true);
    if (!loop_.Open(why)) return false;
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION,
                         settings_.mqtt5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    if (!settings_.username.empty() &&
        mosquitto_username_pw_set(client_, settings_.username.c_str(),
                                  settings_.hasPassword ? settings_.password.c_str() : nullptr) !=
            MOSQ_ERR_SUCCESS) {
        why = "the user name was refused by the MQTT client";
        return false;
    }
    const char offline[] = "offline";
    if (mosquitto_will_set(client_, settings_.willTopic.c_str(), sizeof offline - 1, offline, 1, true) !=
        MOSQ_ERR_SUCCESS) {
        why = "the last will was refused: " + settings_.willTopic;
        return false;
    }
    if (settings_.tls) {
        const auto fileOrNull = [](const std::string& file) { return file.empty() ? nullptr : file.c_str(); };
        const int rc = mosquitto_tls_set(client_, fileOrNull(settings_.ca),
                                         settings_.ca.empty() ? "/etc/ssl/certs" : nullptr,
                                         fileOrNull(settings_.cert), fileOrNull(settings_.key), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            why = "TLS could not be set up with " +
                  (settings_.ca.empty() ? std::string("/etc/ssl/certs") : settings_.ca) +
                  (settings_.cert.empty() ? std::string() : ", " + settings_.cert + " and " + settings_.key) +
                  ": " + mosquitto_strerror(rc) +
                  (rc == MOSQ_ERR_ERRNO ? std::string(": ") + std::strerror(errno) : "");
            return false;
        }
        if (!settings_.alpn.empty() &&
            mosquitto_string_option(client_, MOSQ_OPT_TLS_ALPN, settings_.alpn.c_str()) != MOSQ_ERR_SUCCESS) {
            why = "the TLS application protocol was refused by the MQTT client: " + settings_.alpn;
            return false;
        }
    }
    mosquitto_connect_callback_set(client_, &MqttSession::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttSession::OnDisconnect);
    mosquitto_message_v5_callback_set(client_, &MqttSession::OnMessage);
    mosquitto_publish_v5_callback_set(client_, &MqttSession::OnPublish);
    mosquitto_subscribe_callback_set(client_, &MqttSession::OnSubscribe);
    mosquitto_log_callback_set(client_, &MqttSession::OnLibraryLog);
    thread_ = std::thread(&MqttSession::Run, this);
    return true;
}

void MqttSession::Publish(const std::string& topic, const std::string& payload, Keep keep,
                          const std::string& correlation) {
    bool sent = false;
    {
        std::lock_guard lock(mutex_);
        const Kept message{payload, keep, correlation};
        if (keep == Keep::Once) {
            sent = connected_ && SendLocked(topic, message);
            if (!sent) {
                if (waiting_.size() >= kMaxWaitingReplies) {
                    waiting_.pop_front();
                    ++repliesDropped_;
                }
                waiting_.push_back({topic, message});
            }
        } else {
            auto& kept = kept_[topic];
            kept = message;
            sent = connected_ && SendLocked(topic, kept);
        }
    }
    if (sent) loop_.Wake();
}

void MqttSession::Unsubscribe(const std::string& filter) {
    {
        std::lock_guard lock(mutex_);
        dropped_.insert(filter);
        if (connected_) mosquitto_unsubscribe(client_, nullptr, filter.c_str());
    }
    loop_.Wake();
}

void MqttSession::Forget(const std::string& topicPrefix) {
    std::lock_guard lock(mutex_);
    std::erase_if(kept_, [&](const auto& entry) { return entry.first.starts_with(topicPrefix); });
}

std::size_t MqttSession::WaitingReplies() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void MqttSession::Subscribe(const std::string& filter) {
    {
        std::lock_guard lock(mutex_);
        dropped_.erase(filter);
        // Taken up again at every connection, as the first ones are.
        if (std::find(settings_.subscriptions.begin(), settings_.subscriptions.end(), filter) ==
            settings_.subscriptions.end())
            settings_.subscriptions.push_back(filter);
        int mid = 0;
        if (connected_ && mosquitto_subscribe(client_, &mid, filter.c_str(), 1) == MOSQ_ERR_SUCCESS)
            subscribing_[mid] = filter;
    }
    loop_.Wake();
}

bool MqttSession::SendLocked(const std::string& topic, const Kept& message) {
    int mid = 0;
    const int qos = QosOf(message.keep);
    Properties properties;
    if (settings_.mqtt5 && !message.correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, message.correlation.data(),
                                      static_cast<std::uint16_t>(message.correlation.size()));
    const int rc = mosquitto_publish_v5(
        client_, &mid, topic.c_str(), static_cast<int>(message.payload.size()), message.payload.data(), qos,
        message.keep == Keep::Retained || (message.keep == Keep::Latest && settings_.retainValues),
        properties.get());
    // The connection went between the flag and the call: the reconnection sends it again.
    if (rc != MOSQ_ERR_SUCCESS) return false;
    if (qos > 0) unacknowledged_[mid] = topic;
    ++sent_;
    return true;
}

void MqttSession::Stop(std::chrono::milliseconds grace) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, grace, [&] { return !connected_ || unacknowledged_.empty(); });
        stopping_ = true;
    }
    changed_.notify_all();
    if (client_ != nullptr) mosquitto_disconnect(client_);
    loop_.Wake();
    if (thread_.joinable()) thread_.join();
}

void MqttSession::WaitRetry(std::chrono::milliseconds& delay) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [&] { return stopping_.load(); });
    delay = std::min(delay * 2, settings_.maxRetry);
}

void MqttSession::LogFailure(const std::string& what) {
    log_("broker " + settings_.host + ":" + std::to_string(settings_.port) + ": " + what +
         "; trying again in " + std::to_string(retry_.count()) + " ms");
}

void MqttSession::Run() {
    bool socketOpen = false, everOpened = false;
    while (!stopping_) {
        if (!socketOpen) {
            // MQTT 5 ends a session at the disconnection unless the CONNECT asks for longer.
            Properties properties;
            if (settings_.mqtt5)
                mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                             settings_.sessionExpiryS);
            const int rc = everOpened
                               ? mosquitto_reconnect(client_)
                               : mosquitto_connect_bind_v5(client_, settings_.host.c_str(), settings_.port,
                                                           settings_.keepAliveS, nullptr, properties.get());
            if (rc != MOSQ_ERR_SUCCESS) {
                LogFailure("cannot connect: " + Reason(rc));
                WaitRetry(retry_);
                continue;
            }
            socketOpen = everOpened = true;
        }
        // The keep-alive is looked after at least once a second.
        const int rc = loop_.Serve(client_, 1000);
        if (rc != MOSQ_ERR_SUCCESS) {
            const bool wasConnected = connectedOnce_.exchange(false);
            connected_ = false;
            socketOpen = false;
            if (stopping_) break;
            std::string reason = Reason(rc);
            // A broker that closes the socket before it answers the CONNECT says nothing more; what it
            // most often means is worth saying.
            if (!wasConnected && rc == MOSQ_ERR_CONN_LOST)
                reason += settings_.tls
                              ? " (the broker closed the connection before its CONNACK: see the TLS "
                                "error above, or the broker's log)"
                              : " (the broker closed the connection before its CONNACK: a TLS port "
                                "that wants mqtts://, or a broker that refuses this client?)";
            LogFailure((wasConnected ? "lost the connection: " : "the connection failed: ") + reason);
            WaitRetry(retry_);
        }
    }
    // Let a DISCONNECT that Stop queued reach the broker.
    for (int i = 0; i < 10 && socketOpen && loop_.Serve(client_, 20) == MOSQ_ERR_SUCCESS; ++i) {
    }
    connected_ = false;
    finished_ = true;
}

void MqttSession::OnConnect(struct mosquitto* client, void* self, int rc) {
    auto* session = static_cast<MqttSession*>(self);
    if (rc != 0) {
        const std::string why =
            session->settings_.mqtt5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
        session->log_("broker " + session->settings_.host + ":" + std::to_string(session->settings_.port) +
                      " refused the connection (CONNACK " + std::to_string(rc) + "): " + why);
        if (LoginRefused(rc) && ++session->refusedLogins_ >= kRefusedLoginsBeforeExit) {
            session->fatal_(kExitLoginRefused, "the broker refused the login " +
                                                   std::to_string(session->refusedLogins_) +
                                                   " times: " + why);
        }
        return;
    }
    std::lock_guard lock(session->mutex_);
    session->refusedLogins_ = 0;
    session->ownInstanceSeen_ = false;
    // The session topic first, then this process's own there: what comes before our own was published by
    // whoever held the session last.
    std::vector<std::string> filters;
    if (!session->settings_.sessionTopic.empty()) filters.push_back(session->settings_.sessionTopic);
    for (const std::string& filter : session->settings_.subscriptions)
        if (session->dropped_.count(filter) == 0) filters.push_back(filter);
    for (const std::string& filter : filters) {
        int mid = 0;
        if (mosquitto_subscribe(client, &mid, filter.c_str(), 1) == MOSQ_ERR_SUCCESS)
            session->subscribing_[mid] = filter;
    }
    for (const std::string& filter : session->dropped_)
        mosquitto_unsubscribe(client, nullptr, filter.c_str());
    if (!session->settings_.sessionTopic.empty())
        session->SendLocked(session->settings_.sessionTopic, {session->settings_.instance, Keep::Retained});
    session->connected_ = true;
    session->connectedOnce_ = true;
    session->retry_ = session->settings_.firstRetry;
    ++session->connections_;
    session->log_("connected to the broker " + session->settings_.host + ":" +
                  std::to_string(session->settings_.port) + " as " + session->settings_.clientId);
    // Retained topics first, so that a subscriber sees the state before the values.
    for (const auto& [topic, message] : session->kept_)
        if (message.keep == Keep::Retained) session->SendLocked(topic, message);
    for (const auto& [topic, message] : session->kept_)
        if (message.keep == Keep::Latest) session->SendLocked(topic, message);
    if (session->repliesDropped_ > 0)
        session->log_(std::to_string(session->repliesDropped_) +
                      " replies were dropped while the broker was "
                      "away: more than " +
                      std::to_string(kMaxWaitingReplies) + " waited");
    session->repliesDropped_ = 0;
    std::deque<Waiting> waiting;
    waiting.swap(session->waiting_);
    for (const Waiting& reply : waiting)
        if (!session->SendLocked(reply.topic, reply.message)) session->waiting_.push_back(reply);
}

void MqttSession::OnDisconnect(struct mosquitto*, void* self, int rc, const mosquitto_property*) {
    auto* session = static_cast<MqttSession*>(self);
    session->connected_ = false;
    session->changed_.notify_all();
    // An MQTT 5 broker may say so in its DISCONNECT; the takeover is counted on the session topic, as with
    // 3.1.1 (a broker that closes the socket without a word is common).
    if (session->settings_.mqtt5 && rc == kSessionTakenOver && !session->stopping_)
        session->log_("the broker says another client with the client id " + session->settings_.clientId +
                      " took the session over");
}

void MqttSession::SessionMessage(const std::string& payload) {
    {
        std::lock_guard lock(mutex_);
        if (payload == settings_.instance) {
            ownInstanceSeen_ = true;
            return;
        }
        if (payload.empty() || ownInstanceSeen_) return;
        if (connections_ <= 1) {
            // The first connection of this process: the one before it did not stop cleanly, or still runs.
            log_("the session " + settings_.clientId + " was last held by " + payload +
                 ", which did not stop cleanly or still runs with the same client id");
            return;
        }
    }
    TakenOver(payload);
}

void MqttSession::TakenOver(const std::string& by) {
    bool fatal = false;
    {
        std::lock_guard lock(mutex_);
        ++takeovers_;
        log_("SESSION TAKEN OVER: another client with the client id " + settings_.clientId + " (" + by +
             ") held this gateway's session while it was away; give each gateway its own --client-id (" +
             std::to_string(takeovers_) + " of " + std::to_string(kTakeoversBeforeExit) +
             " before it stops)");
        fatal = takeovers_ >= kTakeoversBeforeExit;
    }
    if (fatal)
        fatal_(kExitSessionTakenOver, "the session " + settings_.clientId + " was taken over " +
                                          std::to_string(kTakeoversBeforeExit) + " times by another client");
}

void MqttSession::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message,
                            const mosquitto_property* properties) {
    auto* session = static_cast<MqttSession*>(self);
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    if (message->topic == session->settings_.sessionTopic) {
        session->SessionMessage(payload);
        return;
    }
    ResponseTo responseTo;
    char* responseTopic = nullptr;
    void* correlation = nullptr;
    std::uint16_t correlationLength = 0;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) !=
        nullptr) {
        responseTo.topic = responseTopic;
        std::free(responseTopic);
    }
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation,
                                       &correlationLength, false) != nullptr) {
        responseTo.correlation.assign(static_cast<const char*>(correlation), correlationLength);
        std::free(correlation);
    }
    session->onMessage_(message->topic, payload, message->retain, responseTo);
}

void MqttSession::OnPublish(struct mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
    auto* session = static_cast<MqttSession*>(self);
    std::string topic;
    {
        std::lock_guard lock(session->mutex_);
        const auto found = session->unacknowledged_.find(mid);
        if (found != session->unacknowledged_.end()) {
            topic = std::move(found->second);
            session->unacknowledged_.erase(found);
        }
    }
    session->changed_.notify_all();
    // An MQTT 5 broker may refuse a publication in its PUBACK (its ACL, a quota, a topic it does not
    // take): the message went nowhere, and only this says so. 3.1.1 always gives 0.
    if (reason >= 0x80)
        session->log_("the broker refused the publication to " + (topic.empty() ? "?" : topic) + " (reason " +
                      std::to_string(reason) + ": " + mosquitto_reason_string(reason) + ")");
}

void MqttSession::OnSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted) {
    auto* session = static_cast<MqttSession*>(self);
    std::string filter;
    {
        std::lock_guard lock(session->mutex_);
        const auto found = session->subscribing_.find(mid);
        if (found == session->subscribing_.end()) return;
        filter = found->second;
        session->subscribing_.erase(found);
    }
    // 0x80 in the SUBACK: the broker (its ACL, as a rule) refused the filter.
    if (count < 1 || granted[0] >= 0x80)
        session->log_("the broker refused the subscription to " + filter +
                      ": nothing published there reaches the gateway (the broker's ACL?)");
}

void MqttSession::OnLibraryLog(struct mosquitto*, void* self, int level, const char* text) {
    // The library's own errors: TLS's above all (an unknown CA, a certificate refused).
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) == 0) return;
    static_cast<MqttSession*>(self)->log_(std::string("broker connection: ") + text);
}

} // namespace gateway
