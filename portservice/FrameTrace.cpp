#include "portservice/FrameTrace.h"

#include "platform/Environment.h"

namespace portservice {

namespace {

std::string Hex(const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

} // namespace

FrameTrace::~FrameTrace() {
    Stop();
}

void FrameTrace::StartFromEnvironment() {
    Stop();
    const auto path = platform::GetEnv("QVT_TRACE");
    if (!path || path->empty()) return;
    file_ = std::fopen(path->c_str(), "ab");
}

void FrameTrace::Stop() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

std::string FrameTrace::PutText(const std::uint8_t* data, std::size_t length, bool sent) {
    return (sent ? "put " : "put failed ") + Hex(data, length);
}

std::string FrameTrace::GetText(const std::uint8_t* data, std::size_t received, std::size_t wanted) {
    if (received == wanted) return "get " + Hex(data, received);
    if (received == 0) return "get timeout";
    return "get partial " + std::to_string(received) + " of " + std::to_string(wanted) + ": " +
           Hex(data, received);
}

void FrameTrace::Put(const std::uint8_t* data, std::size_t length, bool sent) {
    if (file_ != nullptr) Write(PutText(data, length, sent));
}

void FrameTrace::Get(const std::uint8_t* data, std::size_t received, std::size_t wanted) {
    if (file_ != nullptr) Write(GetText(data, received, wanted));
}

void FrameTrace::Garbled(const std::uint8_t* last, std::size_t count, std::size_t received) {
    if (file_ != nullptr) Write("get garbled " + std::to_string(received) + ": " + Hex(last, count));
}

void FrameTrace::Rejected() {
    if (file_ != nullptr) Write("rejected");
}

void FrameTrace::Reconnected() {
    if (file_ != nullptr) Write("reconnected");
}

void FrameTrace::Write(const std::string& text) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    std::fprintf(file_, "%lld.%03lld %s\n", static_cast<long long>(micros / 1000),
                 static_cast<long long>(micros % 1000), text.c_str());
    std::fflush(file_);
}

} // namespace portservice
