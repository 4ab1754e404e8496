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
        // Plain decimal only: 1020, never +1020, 01020 or 0x3FC, so that one number has one topic.
        if (rest.empty() || rest.size() > 5 || (rest.size() > 1 && rest.front() == '0')) return command;
        int number = 0;
        for (const char c : rest) {
            if (c < '0' || c > '9') return command;
            number = number * 10 + (c - '0');
        }
        if (number > 65535) return command;
        command.kind = CommandTopic::Kind::Write;
        command.number = number;
    } else {
        return command;
    }
    command.drive = std::string(drive);
    return command;
}

} // namespace gateway
