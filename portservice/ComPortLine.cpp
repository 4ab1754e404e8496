#include "portservice/ComPortLine.h"

#include <algorithm>
#include <cstring>

namespace portservice {

std::unique_ptr<ComPortLine> ComPortLine::Open(std::unique_ptr<Line> tcp, bool anyParity,
                                               OpenFailure& failure, std::chrono::milliseconds wait) {
    failure = OpenFailure::NotALine;
    if (!tcp) return nullptr;
    std::unique_ptr<ComPortLine> line(new ComPortLine(std::move(tcp), anyParity));
    TelnetComPort& session = line->session_;
    session.Start();
    const Clock::time_point deadline = line->Now() + wait;
    std::uint8_t buffer[TelnetComPort::kMostReceived];
    while (session.CurrentPhase() != TelnetComPort::Phase::Ready && !session.Failed()) {
        if (!line->SendOutput()) return nullptr;
        const long got = line->tcp_->ReadSome(buffer, sizeof buffer, deadline);
        if (got <= 0) break;
        // Data before the session is set up is dropped by the session itself.
        session.Receive(buffer, static_cast<std::size_t>(got), buffer);
    }
    if (session.CurrentPhase() == TelnetComPort::Phase::Settings) {
        failure = OpenFailure::Settings;
        return nullptr;
    }
    if (session.CurrentPhase() != TelnetComPort::Phase::Ready || !line->SendOutput()) return nullptr;
    failure = OpenFailure::None;
    return line;
}

bool ComPortLine::SendOutput() {
    if (session_.OutputSize() == 0) return !session_.Failed();
    const bool sent = tcp_->WriteAll(session_.Output(), session_.OutputSize());
    session_.ClearOutput();
    return sent && !session_.Failed();
}

long ComPortLine::Decode(std::uint8_t* buffer, long got) {
    const std::size_t data = session_.Receive(buffer, static_cast<std::size_t>(got), buffer);
    // The server's commands are answered at once: it may wait for the answer.
    if (!SendOutput()) return -1;
    return static_cast<long>(data);
}

bool ComPortLine::WriteAll(const std::uint8_t* data, std::size_t length) {
    // A frame without the escape byte goes as it is.
    if (std::memchr(data, TelnetComPort::kIac, length) == nullptr) return tcp_->WriteAll(data, length);
    std::uint8_t escaped[256];
    std::size_t sent = 0;
    while (sent < length) {
        std::size_t consumed = 0;
        const std::size_t size =
            TelnetComPort::Escape(data + sent, length - sent, escaped, sizeof escaped, consumed);
        if (!tcp_->WriteAll(escaped, size)) return false;
        sent += consumed;
    }
    return true;
}

long ComPortLine::ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) {
    if (heldSize_ > 0) {
        const std::size_t given = std::min(capacity, heldSize_);
        std::memcpy(buffer, held_, given);
        std::memmove(held_, held_ + given, heldSize_ - given);
        heldSize_ -= given;
        return static_cast<long>(given);
    }
    const std::size_t wanted = std::min(capacity, TelnetComPort::kMostReceived);
    for (;;) {
        const long got = tcp_->ReadSome(buffer, wanted, deadline);
        if (got <= 0) return got;
        const long data = Decode(buffer, got);
        if (data != 0) return data;
        // Only commands came: the wait goes on to the same deadline, which a last read after it ends.
    }
}

long ComPortLine::AwaitReply(std::uint8_t* buffer, std::size_t capacity, Clock::time_point now,
                             Clock::time_point deadline, Clock::time_point& came) {
    if (heldSize_ == 0) {
        const std::size_t wanted = std::min(capacity, TelnetComPort::kMostReceived);
        const long got = tcp_->AwaitReply(buffer, wanted, now, deadline, came);
        if (got <= 0) return got;
        const long data = Decode(buffer, got);
        if (data != 0) return data;
    }
    // Commands came first, or data was held: the data's time is when it is read.
    const long got = ReadSome(buffer, capacity, deadline);
    came = Now();
    return got;
}

void ComPortLine::DiscardPending() {
    heldSize_ = 0;
    session_.Purge();
    // A purge the server does not hear leaves its buffers as they are, and the line is in doubt: the next
    // write finds it failed too.
    SendOutput();
    // What has come is read through the session, so that no command is cut in two; its data is dropped.
    // The answer is waited for a little, though nothing depends on it: a server that holds small segments
    // back until the one before is acknowledged (Nagle's algorithm) would hold the next reply behind its
    // answer until this side's delayed acknowledgement, some 40 ms; the request that follows the answer
    // carries the acknowledgement at once.
    std::uint8_t discard[TelnetComPort::kMostReceived];
    const Clock::time_point answerBy = Now() + kPurgeAnswerWait;
    for (;;) {
        const long got =
            tcp_->ReadSome(discard, sizeof discard, session_.PurgeOwed() ? answerBy : Clock::time_point());
        if (got <= 0 || Decode(discard, got) < 0) return;
    }
}

bool ComPortLine::InputWaiting() {
    if (heldSize_ > 0) return true;
    if (!tcp_->InputWaiting()) return false;
    // Bytes wait, but they may be the server's commands only: they are read to tell.
    const long got = tcp_->ReadSome(held_, sizeof held_, Clock::time_point());
    if (got == 0) return false;
    const long data = got < 0 ? -1 : Decode(held_, got);
    // A failed line is for the next read to find.
    if (data < 0) return true;
    heldSize_ = static_cast<std::size_t>(data);
    return heldSize_ > 0;
}

} // namespace portservice
