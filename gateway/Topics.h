// The topic names of one gateway, and what a command topic asks for.
#pragma once

#include <string>

namespace gateway {

struct CommandTopic {
    enum class Kind { None, Write, History };
    Kind kind = Kind::None;
    std::string drive;
    int number = -1; // for Write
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
    // What the gateway subscribes to for a drive's commands.
    std::string WriteFilter(const std::string& drive) const { return Of(drive, "write/+"); }
    std::string HistoryRequest(const std::string& drive) const { return Of(drive, "get/history"); }
    std::string GatewayState(const std::string& clientId) const {
        return prefix_ + "/gateway/" + clientId + "/state";
    }

    // PREFIX/NAME/write/N (N a parameter number written in decimal) or PREFIX/NAME/get/history.
    CommandTopic Parse(const std::string& topic) const;

private:
    std::string Of(const std::string& drive, const std::string& leaf) const {
        return prefix_ + "/" + drive + "/" + leaf;
    }
    std::string prefix_;
};

} // namespace gateway
