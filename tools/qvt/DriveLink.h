// The drive as qvt sees it: one Qvt object, created by its ProgID as any host creates it, and driven only
// through IDeviceLink. Every operation gives back the member's HRESULT and, when the drive operation
// failed, the object's own account of it: ErrorCode and the catalogue text of ErrorString.
#pragma once

#include "link/IDeviceLink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvt {

// The automation member a value goes through: word ParWord, int ParInt, dword ParDWord, float ParFloat;
// automatic reads go through Par and keep the type the drive's number gives them.
enum class ValueKind { Auto, Byte, Word, Int, DWord, Float };

struct Reading {
    ValueKind kind = ValueKind::Word; // never Auto
    std::uint32_t bits = 0;           // the integer kinds: the value, Int sign-extended
    float real = 0;                   // ValueKind::Float
};

struct Outcome {
    HRESULT result = S_OK;
    int code = 0;     // ErrorCode after a failed drive operation
    std::string text; // ErrorString then
    bool Succeeded() const { return result == S_OK; }
};

class DriveLink {
public:
    DriveLink() = default;
    ~DriveLink();
    DriveLink(const DriveLink&) = delete;
    DriveLink& operator=(const DriveLink&) = delete;

    // Creates the object; on failure why names the reason the system gives.
    HRESULT Create(std::string& why);
    // TimeOut, then Init with the line text (COM:n).
    HRESULT Open(const std::string& lineText, int timeoutMs);
    HRESULT SetAddress(int address);
    HRESULT SetBroadcast(bool on);

    Outcome Read(int number, ValueKind kind, Reading& value);
    Outcome Write(int number, ValueKind kind, std::int64_t integer, float real);
    // The whole history buffer (168 records of 32 bytes), read afresh from the drive.
    Outcome FetchHistory(std::vector<std::uint8_t>& records);

private:
    Outcome Finish(HRESULT result);

    IDeviceLink* link_ = nullptr;
};

} // namespace qvt
