// The Qvt object as the library holds it: created by its ProgID as any host creates it, and driven only
// through IDeviceLink. Every operation gives back the member's HRESULT and, when the drive operation
// failed, the object's own account of it: ErrorCode and the catalogue text of ErrorString.
#pragma once

#include "link/IDeviceLink.h"
#include "qvtdevice/Drive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvtdevice {

struct MemberResult {
    HRESULT result = S_OK;
    int code = 0;     // ErrorCode after a failed drive operation
    std::string text; // ErrorString then
    bool Succeeded() const { return result == S_OK; }
};

class ObjectLink {
public:
    ObjectLink() = default;
    ~ObjectLink();
    ObjectLink(const ObjectLink&) = delete;
    ObjectLink& operator=(const ObjectLink&) = delete;

    // Creates the object; on failure why names the reason the system gives.
    HRESULT Create(std::string& why);
    // TimeOut, then Init with the line text (COM:n). On failure why is the object's ErrorString.
    HRESULT Open(const std::string& lineText, int timeoutMs, std::string& why);
    HRESULT SetTimeout(int timeoutMs);
    HRESULT SetAddress(int address);
    HRESULT GetAddress(int& address);
    HRESULT SetBroadcast(bool on);

    MemberResult Read(Parameter parameter, ValueKind kind, Value& value);
    MemberResult Write(Parameter parameter, const Value& value);
    // The object's whole history buffer (168 records of 32 bytes), read afresh from the drive.
    MemberResult FetchHistory(std::vector<std::uint8_t>& records);
    // Config, then ConfString.
    MemberResult Configure(std::string& confString);

private:
    MemberResult Finish(HRESULT result);
    std::string ErrorString();

    IDeviceLink* link_ = nullptr;
};

} // namespace qvtdevice
