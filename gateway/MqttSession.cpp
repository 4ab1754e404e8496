#include "gateway/MqttSession.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace gateway {

namespace {

// Values go at QoS 0: the next poll or heartbeat sends them again. What a subscriber must not miss
// (states, identification, replies) goes at QoS 1.
int QosOf(Keep keep) {
    return keep == Keep::Latest ? 0 : 1;
}

} // namespace

MqttSession::MqttSession(SessionSettings settings, CommandHandler onCommand, Log log)
    : settings_(std::move(settings)), onCommand_(std::move(onCommand)), log_(std::move(log)),
      retry_(settings_.firstRetry) {}

MqttSession::~MqttSession() {
    if (thread_.joinable()) Stop(std::chrono::milliseconds(0));
    if (client_ != nullptr) mosquitto_destroy(client_);
}

bool MqttSession::Start(std::string& why) {
    client_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (client_ == nullptr) {
        why = "the MQTT client could not be created";
        return false;
    }
    // Publications come from the drive threads; the network thread writes them.
    mosquitto_threaded_set(client_, true);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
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
        const int rc =
            mosquitto_tls_set(client_, settings_.ca.empty() ? nullptr : settings_.ca.c_str(),
                              settings_.ca.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            why = "TLS could not be set up with " +
                  (settings_.ca.empty() ? std::string("/etc/ssl/certs") : settings_.ca) + ": " +
                  mosquitto_strerror(rc);
            return false;
        }
    }
    mosquitto_connect_callback_set(client_, &MqttSession::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttSession::OnDisconnect);
    mosquitto_message_callback_set(client_, &MqttSession::OnMessage);
    mosquitto_publish_callback_set(client_, &MqttSession::OnPublish);
    thread_ = std::thread(&MqttSession::Run, this);
    return true;
}

void MqttSession::Publish(const std::string& topic, const std::string& payload, Keep keep) {
    std::lock_guard lock(mutex_);
    const Kept message{payload, keep};
    if (keep == Keep::Once) {
        if (!connected_) {
            waiting_[topic] = message;
            return;
        }
    } else {
        kept_[topic] = message;
        if (!connected_) return;
    }
    SendLocked(topic, message);
}

void MqttSession::SendLocked(const std::string& topic, const Kept& message) {
    int mid = 0;
    const int qos = QosOf(message.keep);
    const int rc = mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(message.payload.size()),
                                     message.payload.data(), qos, message.keep == Keep::Retained);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The connection went between the flag and the call: the reconnection sends it again.
        if (message.keep == Keep::Once) waiting_[topic] = message;
        return;
    }
    if (qos > 0) unacknowledged_.insert(mid);
    ++sent_;
}

void MqttSession::Stop(std::chrono::milliseconds grace) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, grace, [&] { return !connected_ || unacknowledged_.empty(); });
        stopping_ = true;
    }
    changed_.notify_all();
    if (client_ != nullptr) mosquitto_disconnect(client_);
    if (thread_.joinable()) thread_.join();
}

void MqttSession::WaitRetry(std::chrono::milliseconds& delay) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [&] { return stopping_.load(); });
    delay = std::min(delay * 2, settings_.maxRetry);
}

void MqttSession::Run() {
    bool socketOpen = false, everOpened = false;
    std::string lastFailure;
    while (!stopping_) {
        if (!socketOpen) {
            const int rc = everOpened ? mosquitto_reconnect(client_)
                                      : mosquitto_connect(client_, settings_.host.c_str(), settings_.port,
                                                          settings_.keepAliveS);
            if (rc != MOSQ_ERR_SUCCESS) {
                const std::string failure =
                    rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
                if (failure != lastFailure)
                    log_("broker " + settings_.host + ":" + std::to_string(settings_.port) + ": " + failure +
                         "; trying again with backoff");
                lastFailure = failure;
                WaitRetry(retry_);
                continue;
            }
            socketOpen = everOpened = true;
            lastFailure.clear();
        }
        const int rc = mosquitto_loop(client_, 100, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            socketOpen = false;
            connected_ = false;
            if (stopping_) break;
            WaitRetry(retry_);
        }
    }
    // Let a DISCONNECT that Stop queued reach the broker.
    for (int i = 0; i < 10 && socketOpen && mosquitto_loop(client_, 20, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
    connected_ = false;
    finished_ = true;
}

void MqttSession::OnConnect(struct mosquitto* client, void* self, int rc) {
    auto* session = static_cast<MqttSession*>(self);
    if (rc != 0) {
        session->log_(std::string("broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    for (const std::string& filter : session->settings_.subscriptions)
        mosquitto_subscribe(client, nullptr, filter.c_str(), 1);
    std::lock_guard lock(session->mutex_);
    session->connected_ = true;
    session->retry_ = session->settings_.firstRetry;
    ++session->connections_;
    session->log_("connected to the broker " + session->settings_.host + ":" +
                  std::to_string(session->settings_.port));
    // Retained topics first, so that a subscriber sees the state before the values.
    for (const auto& [topic, message] : session->kept_)
        if (message.keep == Keep::Retained) session->SendLocked(topic, message);
    for (const auto& [topic, message] : session->kept_)
        if (message.keep == Keep::Latest) session->SendLocked(topic, message);
    std::map<std::string, Kept> waiting;
    waiting.swap(session->waiting_);
    for (const auto& [topic, message] : waiting)
        session->SendLocked(topic, message);
}

void MqttSession::OnDisconnect(struct mosquitto*, void* self, int rc) {
    auto* session = static_cast<MqttSession*>(self);
    session->connected_ = false;
    if (rc != 0 && !session->stopping_) session->log_("lost the broker; reconnecting with backoff");
    session->changed_.notify_all();
}

void MqttSession::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message) {
    // A retained command would be carried out again at every reconnection: commands are never retained.
    if (message->retain) return;
    auto* session = static_cast<MqttSession*>(self);
    session->onCommand_(message->topic, std::string(static_cast<const char*>(message->payload),
                                                    static_cast<std::size_t>(message->payloadlen)));
}

void MqttSession::OnPublish(struct mosquitto*, void* self, int mid) {
    auto* session = static_cast<MqttSession*>(self);
    {
        std::lock_guard lock(session->mutex_);
        session->unacknowledged_.erase(mid);
    }
    session->changed_.notify_all();
}

} // namespace gateway
