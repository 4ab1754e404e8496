#include "sim/VirtualDrive.h"

namespace qvtsim {

VirtualDrive::VirtualDrive(const DriveOptions& options, FaultPlan plan)
    : model_(options), plan_(std::move(plan)), turnaround_(options.turnaround) {}

DriveResponse VirtualDrive::Take(const Frame& request) {
    DriveResponse response;
    response.frameNumber = ++framesTaken_;
    response.fault = plan_.FaultFor(response.frameNumber);
    response.delay = turnaround_;
    const auto send = [&response](const Frame& frame) { response.bytes.assign(frame.begin(), frame.end()); };

    const std::uint32_t argument = plan_.ArgumentFor(response.fault, response.frameNumber);
    switch (response.fault.kind) {
    case FaultKind::NoReply:
        return response;
    case FaultKind::Busy:
        send(MakeReply(ReplyCode::kBusy, 0));
        return response;
    case FaultKind::RepeatG:
        send(MakeReply(ReplyCode::kRepeatRequest, 0));
        return response;
    case FaultKind::Refuse:
        send(MakeReply(static_cast<std::uint8_t>(argument), 0));
        return response;
    default:
        break;
    }

    Frame reply = model_.Answer(request);
    switch (response.fault.kind) {
    case FaultKind::BadCheck:
        reply[3] ^= 0x01;
        break;
    case FaultKind::Condition:
        // Only an accepted request carries a condition; a refusal stays a refusal.
        if (reply[0] == ReplyCode::kAccepted || IsConditionCode(reply[0]))
            reply = MakeFrame(static_cast<std::uint8_t>(argument), reply[1], reply[2]);
        break;
    case FaultKind::Late:
        response.late = std::chrono::milliseconds(argument);
        response.delay += response.late;
        break;
    case FaultKind::Noise:
        response.bytes = plan_.NoiseFor(response.frameNumber, argument);
        break;
    default:
        break;
    }
    response.bytes.insert(response.bytes.end(), reply.begin(), reply.end());
    // Where in the reply a byte goes missing or noise breaks in: after its first, second or third byte.
    const std::size_t position = 1 + response.frameNumber % 3;
    if (response.fault.kind == FaultKind::NoiseInside) {
        const auto noise = plan_.NoiseFor(response.frameNumber, argument);
        response.bytes.insert(response.bytes.begin() + static_cast<std::ptrdiff_t>(position), noise.begin(),
                              noise.end());
    } else if (response.fault.kind == FaultKind::LostByte) {
        response.bytes.erase(response.bytes.begin() + static_cast<std::ptrdiff_t>(position));
    }
    return response;
}

} // namespace qvtsim
