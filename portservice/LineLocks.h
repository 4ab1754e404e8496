// The process-wide table of locked lines: Lock gives one port service instance the use of a line, by
// its endpoint key, until it unlocks or closes. Another instance asking meanwhile is refused at once: the
// caller's lock takes no timeout, and a drive exchange must not stall behind someone else's.
#pragma once

#include <string>

namespace portservice {

class LineLocks {
public:
    // True when the line is now held by owner (also when owner held it already).
    static bool Acquire(const std::string& key, const void* owner);
    // Does nothing unless owner holds the line.
    static void Release(const std::string& key, const void* owner);
};

} // namespace portservice
