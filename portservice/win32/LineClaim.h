// One owner per line among all the processes of the machine: a named kernel object that exists exactly
// while some process holds the line. The object's existence is the claim, not a mutex's ownership, so it
// is not tied to the thread that opened the line (the port service may be closed from any thread), a
// second open in the same thread is refused as well, and the system closes a dead holder's handle, which
// frees the line. Under Wine the objects live in the prefix's wineserver, which also serves processes
// whose CreateFile on a pseudo-terminal would not refuse a second opener.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace portservice {

class LineClaim {
public:
    enum class Result { Taken, InUse, Failed };

    // key names the line (a device, "tcp://host:port"); one per line, the same in every process.
    static std::unique_ptr<LineClaim> Take(const std::string& key, Result& result);
    ~LineClaim();
    LineClaim(const LineClaim&) = delete;
    LineClaim& operator=(const LineClaim&) = delete;

    // The object's name for key: the session-independent namespace, and no backslash after it.
    static std::wstring ObjectName(const std::string& key);

private:
    explicit LineClaim(HANDLE handle) : handle_(handle) {}
    HANDLE handle_;
};

} // namespace portservice
