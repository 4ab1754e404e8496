#include "portservice/FrameTrace.h"

#include "platform/Environment.h"

#include <cctype>
#include <cerrno>
#include <mutex>
#include <system_error>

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

// Each line is opened anew at every Open: a host that retries Init in a loop must not repeat the complaint
// every time, so it is told once per path in the process.
void TellCannotWrite(const std::string& path, int error) {
    static std::mutex mutex;
    static std::string told;
    std::string reason = std::generic_category().message(error);
    if (!reason.empty())
        reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (told == path) return;
        told = path;
    }
    std::fprintf(stderr, "QVT_TRACE: cannot write %s: %s\n", path.c_str(), reason.c_str());
    std::fflush(stderr);
}

} // namespace

FrameTrace::~FrameTrace() {
    Stop();
}

void FrameTrace::Start(const std::string& file) {
    Stop();
    try {
        const auto path = file.empty() ? platform::GetEnv("QVT_TRACE") : std::optional<std::string>(file);
        if (!path || path->empty()) return;
        errno = 0;
        file_ = std::fopen(path->c_str(), "ab");
        if (file_ == nullptr) TellCannotWrite(*path, errno != 0 ? errno : EACCES);
    } catch (...) {
        // Out of memory for the path: the line works without its trace.
    }
}

void FrameTrace::Stop() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    where_.clear();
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

std::string FrameTrace::TimestampText(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(when);
    const auto day = floor<days>(milliseconds);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::milliseconds> time{milliseconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

void FrameTrace::Opened(const std::string& where, const std::string& settings) {
    if (file_ == nullptr) return;
    where_ = where;
    Write("open " + where + " " + settings);
}

void FrameTrace::OpenFailed(const std::string& why) {
    if (file_ != nullptr) Write("open failed " + why);
}

void FrameTrace::Closed() {
    if (file_ != nullptr && !where_.empty()) Write("close " + where_);
}

void FrameTrace::Reset() {
    if (file_ != nullptr) Write("reset");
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

void FrameTrace::Unsure(const std::uint8_t* frame, std::size_t count) {
    if (file_ != nullptr) Write("get unsure: " + Hex(frame, count) + " (may answer an earlier request)");
}

void FrameTrace::Resynchronised() {
    if (file_ != nullptr) Write("resynchronised");
}

void FrameTrace::Echo(const std::uint8_t* request, std::size_t length) {
    if (file_ != nullptr) Write("echo " + Hex(request, length));
}

void FrameTrace::Rejected() {
    if (file_ != nullptr) Write("rejected");
}

void FrameTrace::Cancelled() {
    if (file_ != nullptr) Write("cancelled");
}

void FrameTrace::Reconnected() {
    if (file_ != nullptr) Write("reconnected");
}

void FrameTrace::ReconnectFailed(const std::string& reason) {
    if (file_ != nullptr) Write("reconnect failed " + where_ + reason);
}

void FrameTrace::Write(const std::string& text) {
    const std::string stamp = TimestampText(std::chrono::system_clock::now());
    std::fprintf(file_, "%s %s\n", stamp.c_str(), text.c_str());
    std::fflush(file_);
}

} // namespace portservice
