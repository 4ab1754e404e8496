// One turn of a libmosquitto client's network thread, served from poll() rather than the library's own loop:
// that one uses select(), which fails for a socket numbered at or above FD_SETSIZE, and a gateway with a
// thousand lines open has such numbers. The client is put in threaded mode (mosquitto_threaded_set): other
// threads only queue what they publish and then call Wake, so that the network thread writes it at once.
#pragma once

#include <mosquitto.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace gateway {

class MqttLoop {
public:
    MqttLoop() = default;
    ~MqttLoop() {
        if (wake_ >= 0) close(wake_);
    }
    MqttLoop(const MqttLoop&) = delete;
    MqttLoop& operator=(const MqttLoop&) = delete;

    // False, with why, when the wake-up cannot be made.
    bool Open(std::string& why) {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0)
            why = std::string("the network thread's wake-up could not be made: ") + std::strerror(errno);
        return wake_ >= 0;
    }

    // From any thread, after queueing: the network thread looks at what is queued now. One wake-up stands
    // for every one asked before the network thread looks again.
    void Wake() {
        if (wake_ < 0 || pending_.exchange(true)) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    }

    // Waits up to waitMs for the socket or a wake-up, then reads, writes what is queued and keeps the
    // connection alive. The library's result: MOSQ_ERR_SUCCESS while connected.
    int Serve(struct mosquitto* client, int waitMs) {
        const int socket = mosquitto_socket(client);
        if (socket < 0) return MOSQ_ERR_NO_CONN;
        // Cleared before the library is asked whether it has something to write: a publication queued from
        // now on wakes the poll below.
        pending_ = false;
        pollfd watched[2] = {
            {socket, static_cast<short>(POLLIN | (mosquitto_want_write(client) ? POLLOUT : 0)), 0},
            {wake_, POLLIN, 0}};
        if (poll(watched, 2, waitMs) < 0 && errno != EINTR) return MOSQ_ERR_ERRNO;
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
        }
        int rc = MOSQ_ERR_SUCCESS;
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) rc = mosquitto_loop_read(client, 1);
        // What was queued meanwhile goes out now, without waiting for the next turn.
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(client) >= 0 && mosquitto_want_write(client))
            rc = mosquitto_loop_write(client, 1);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(client);
        return rc;
    }

private:
    int wake_ = -1; // eventfd
    std::atomic<bool> pending_{false};
};

} // namespace gateway
