#include "gateway/Topics.h"

#include <string_view>

namespace gateway {

CommandTopic Topics::Parse(const std::string& topic) const {
    CommandTopic command;
    std::string_view rest = topic;
    if (!rest.starts_with(prefix_) || rest.size() <= prefix_.size() || rest[prefix_.size()] != '/')
        return command;
    rest.remove_prefix(prefix_.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return command;
    const std::string_view drive = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    if (rest == "get/history") {
        command.kind = CommandTopic::Kind::History;
    } else if (rest.starts_with("write/")) {
        rest.remove_prefix(6);
        command.drive = std::string(drive);
        // Plain decimal only: 1020, never +1020, 01020 or 0x3FC, so that one number has one topic.
        const auto malformed = [&] {
            command.kind = CommandTopic::Kind::Malformed;
            command.why = "\"" + std::string(rest.substr(0, 40)) +
                          "\" is not a parameter number (0 to 65535 in plain decimal, such as write/1020); "
                          "nothing was sent";
            return command;
        };
        if (rest.empty() || rest.size() > 5 || (rest.size() > 1 && rest.front() == '0')) return malformed();
        int number = 0;
        for (const char c : rest) {
            if (c < '0' || c > '9') return malformed();
            number = number * 10 + (c - '0');
        }
        if (number > 65535) return malformed();
        command.kind = CommandTopic::Kind::Write;
        command.number = number;
    } else {
        return command;
    }
    command.drive = std::string(drive);
    return command;
}

namespace {

// The one level between head/ and /tail in topic, or empty.
std::string LevelBetween(const std::string& topic, const std::string& head, const std::string& tail) {
    if (topic.size() <= head.size() + tail.size() || !topic.starts_with(head) || !topic.ends_with(tail))
        return {};
    const std::string level = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    return level.find('/') == std::string::npos ? level : std::string();
}

} // namespace

std::string Topics::GatewayOfState(const std::string& topic) const {
    return LevelBetween(topic, prefix_ + "/gateway/", "/state");
}

std::string Topics::DriveOfOwner(const std::string& topic) const {
    const std::string drive = LevelBetween(topic, prefix_ + "/", "/owner");
    return drive == "gateway" ? std::string() : drive;
}

std::string Topics::DriveOfIdent(const std::string& topic) const {
    const std::string drive = LevelBetween(topic, prefix_ + "/", "/ident");
    return drive == "gateway" ? std::string() : drive;
}

} // namespace gateway
