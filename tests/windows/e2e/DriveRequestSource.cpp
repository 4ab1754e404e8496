#include "DriveRequestSource.h"

#include "platform/Environment.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// Starting qvt-sim takes the script well under a second; this only bounds a script that has gone.
constexpr auto kReplyWait = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

} // namespace

std::unique_ptr<DriveSource> MakeDriveSource() {
    return std::make_unique<DriveRequestSource>();
}

DriveRequestSource::~DriveRequestSource() {
    StopDrive();
}

bool DriveRequestSource::PrepareHost(std::string& error) {
    const auto folder = platform::GetEnv("QVT_E2E_EXCHANGE");
    if (!folder || folder->empty()) {
        error = "QVT_E2E_EXCHANGE is not set: run this program through tests/windows/run-e2e, which starts "
                "the drives it asks for";
        return false;
    }
    folder_ = *folder;
    return true;
}

bool DriveRequestSource::StartDrive(const std::vector<std::string>& options, DriveLink link,
                                    std::string& endpoint, std::string& error) {
    if (folder_.empty()) return error = "no exchange folder", false;
    std::vector<std::string> request = {"start", link == DriveLink::Tcp ? "tcp" : "pty"};
    request.insert(request.end(), options.begin(), options.end());
    driveRunning_ = true; // a start that failed half-way may still have left a drive to stop
    return Exchange(request, endpoint, error);
}

void DriveRequestSource::StopDrive() {
    if (!driveRunning_) return;
    driveRunning_ = false;
    std::string ignored, error;
    Exchange({"stop"}, ignored, error);
}

bool DriveRequestSource::Exchange(const std::vector<std::string>& request, std::string& result,
                                  std::string& error) {
    const auto part = folder_ / "request.part";
    const auto reply = folder_ / "reply";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        for (const std::string& line : request)
            out << line << '\n';
        if (!out.flush()) return error = "cannot write " + part.string(), false;
    }
    std::error_code failure;
    std::filesystem::rename(part, folder_ / "request", failure);
    if (failure) return error = "cannot hand over the request: " + failure.message(), false;

    const auto giveUp = std::chrono::steady_clock::now() + kReplyWait;
    while (!std::filesystem::exists(reply, failure)) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return error = "no reply from the driver script to '" + request.front() + "'", false;
        std::this_thread::sleep_for(kPollInterval);
    }
    std::ifstream in(reply, std::ios::binary);
    std::string status, detail;
    std::getline(in, status);
    std::getline(in, detail);
    in.close();
    std::filesystem::remove(reply, failure);
    if (status == "ok") {
        result = detail;
        return true;
    }
    error = "the driver script: " + (detail.empty() ? status : detail);
    return false;
}

} // namespace e2e
