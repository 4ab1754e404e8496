#include "sim/ByteLog.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace qvtsim {

namespace {

long long Microseconds(ByteLog::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

} // namespace

ByteLog::~ByteLog() {
    Close();
}

std::string ByteLog::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return "cannot write the byte log " + path + ": " + std::strerror(errno);
    buffer_.resize(kBufferSize);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    std::fputs("# direction, due (us), done (us), character: out = to the host (due: when the server meant "
               "to hand it over), in = from the host (due: when it came in whole on the line)\n",
               file_);
    return {};
}

void ByteLog::Record(Direction direction, Clock::time_point meant, Clock::time_point done,
                     std::uint8_t character) {
    if (file_ == nullptr) return;
    // Formatted by hand: the same on every C library, and cheaper than a format string. Two times of
    // at most 20 digits each and the rest fit the line.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char line[64];
    const std::string_view name = direction == Direction::ToHost ? "out " : "in ";
    std::memcpy(line, name.data(), name.size());
    char* at = line + name.size();
    char* const end = line + sizeof line - 4;
    at = std::to_chars(at, end, Microseconds(meant)).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, Microseconds(done)).ptr;
    *at++ = ' ';
    *at++ = kDigits[character >> 4];
    *at++ = kDigits[character & 0x0F];
    *at++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(at - line), file_);
}

void ByteLog::Flush() {
    if (file_ != nullptr) std::fflush(file_);
}

void ByteLog::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

} // namespace qvtsim
