// A new pseudo-terminal for the virtual drive: the drive speaks on the master, a host opens the slave as
// it would open a serial port.
//
// The server keeps a descriptor of the slave open itself, so that a host closing the slave never hangs
// up the master (no EIO, no POLLHUP spinning) and can open it again at any time. It also makes the slave
// its controlling terminal, so the terminal's last close is its own (Wine otherwise dumps its state when
// a pty it uses goes away).
#pragma once

#include <string>

namespace qvtsim {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens the pair in raw mode at 9600 baud; with a link path, keeps a symbolic link to the slave there.
    // Returns an empty text on success, otherwise what failed.
    std::string Open(const std::string& linkPath);

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    bool IsControllingTerminal() const { return controlling_; }
    // Drops what the drive sent and no host has read: a host opening the slave later gets no stale reply.
    void DiscardUnread();

private:
    int master_ = -1;
    int slave_ = -1;
    bool controlling_ = false;
    std::string slavePath_;
    std::string linkPath_;
};

} // namespace qvtsim
