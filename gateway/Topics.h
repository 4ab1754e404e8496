// The topic names of one gateway, and what a command topic asks for.
#pragma once

#include <string>

namespace gateway {

struct CommandTopic {
    // Malformed: a drive's write/ topic without a parameter number in plain decimal; why says so.
    enum class Kind { None, Write, History, Malformed };
    Kind kind = Kind::None;
    std::string drive;
    int number = -1; // for Write
    std::string why; // for Malformed
};

class Topics {
public:
    explicit Topics(std::string prefix) : prefix_(std::move(prefix)) {}

    std::string State(const std::string& drive) const { return Of(drive, "state"); }
    std::string Error(const std::string& drive) const { return Of(drive, "error"); }
    std::string Ident(const std::string& drive) const { return Of(drive, "ident"); }
    std::string Status(const std::string& drive) const { return Of(drive, "status"); }
    std::string Reply(const std::string& drive) const { return Of(drive, "reply"); }
    std::string History(const std::string& drive) const { return Of(drive, "history"); }
    std::string Param(const std::string& drive, int number) const {
        return Of(drive, "param/" + std::to_string(number));
    }
    std::string Write(const std::string& drive, int number) const {
        return Of(drive, "write/" + std::to_string(number));
    }
    // What the gateway subscribes to for a drive's commands.
    std::string WriteFilter(const std::string& drive) const { return Of(drive, "write/+"); }
    std::string HistoryRequest(const std::string& drive) const { return Of(drive, "get/history"); }
    // Who serves the drive: a retained claim naming the gateway, void while that gateway is offline.
    std::string Owner(const std::string& drive) const { return Of(drive, "owner"); }
    std::string GatewayState(const std::string& gatewayId) const { return Gateway(gatewayId, "state"); }
    // Every gateway's state, for the claims of the others.
    std::string GatewayStates() const { return prefix_ + "/gateway/+/state"; }
    // The drives a gateway serves and those it refused, retained.
    std::string Inventory(const std::string& gatewayId) const { return Gateway(gatewayId, "drives"); }
    // The gateway's counters, at each heartbeat.
    std::string Health(const std::string& gatewayId) const { return Gateway(gatewayId, "health"); }
    // Which process holds the gateway's broker session, retained: another one there is a takeover.
    std::string Session(const std::string& gatewayId) const { return Gateway(gatewayId, "session"); }
    // The gateway id in PREFIX/gateway/ID/state, or empty.
    std::string GatewayOfState(const std::string& topic) const;
    // The drive in PREFIX/NAME/owner, or empty.
    std::string DriveOfOwner(const std::string& topic) const;
    // The drive in PREFIX/NAME/ident, or empty.
    std::string DriveOfIdent(const std::string& topic) const;

    // PREFIX/NAME/write/N (N a parameter number written in decimal) or PREFIX/NAME/get/history; any other
    // PREFIX/NAME/write/... is Malformed.
    CommandTopic Parse(const std::string& topic) const;

private:
    std::string Gateway(const std::string& id, const std::string& leaf) const {
        return prefix_ + "/gateway/" + id + "/" + leaf;
    }
    std::string Of(const std::string& drive, const std::string& leaf) const {
        return prefix_ + "/" + drive + "/" + leaf;
    }
    std::string prefix_;
};

} // namespace gateway
