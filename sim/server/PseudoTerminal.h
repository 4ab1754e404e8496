// A new pseudo-terminal for the virtual drive: the drive speaks on the master, a host opens the slave as
// it would open a serial port.
//
// The server keeps a descriptor of the slave open itself, so that a host closing the slave never hangs
// up the master (no EIO, no POLLHUP spinning) and can open it again at any time. It also makes the slave
// its controlling terminal, so the terminal's last close is its own (Wine otherwise dumps its state when
// a pty it uses goes away).
#pragma once

#include <chrono>
#include <string>

namespace qvtsim {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens the pair in raw mode at 9600 baud. Returns an empty text on success, otherwise what failed.
    std::string Open();
    // Keeps a symbolic link to the slave at the path while the pair lasts. Returns as Open does.
    std::string KeepLink(const std::string& linkPath);

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    bool IsControllingTerminal() const { return controlling_; }
    // Drops what the drive sent and no host has read: a host opening the slave later gets no stale reply.
    void DiscardUnread();
    // How long the pair takes to pass a character on, each way (zero where nothing came through).
    struct Delivery {
        std::chrono::nanoseconds toDrive{};
        std::chrono::nanoseconds toHost{};
    };
    // Measures the delivery as a paced line uses the pair, with a stand-in host on the slave: the
    // medians over the given number of 4-character exchanges, each taking some eight character times.
    // For before a host opens the slave; both directions are flushed after.
    Delivery MeasureDelivery(int exchanges, std::chrono::nanoseconds characterTime);

private:
    int master_ = -1;
    int slave_ = -1;
    bool controlling_ = false;
    std::string slavePath_;
    std::string linkPath_;
};

} // namespace qvtsim
