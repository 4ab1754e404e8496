// Drives of different kinds in one process through the C++ API. The engine keeps the variant and the
// history's record count once for the whole process, from the last identification any object made; the
// answers that depend on them (65280 to 65535, 65011 and the history) must still be each drive's own,
// whatever another drive was identified as before, one drive after the other and in threads.
#include "qvtdevice/Drive.h"

#include "DriveApiFixture.h"
#include "sim/DriveFrame.h"
#include "sim/DriveModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvtdevice::Drive;
using qvtdevice::ValueKind;
using qvtsim::DriveVariant;

// Numbers of the 16-bit locations 0xFF00 to 0xFFFF that every check reads.
constexpr int kWideNumbers[] = {65280, 65409, 65535};

// One virtual drive: its variant, history and seed, as qvt-sim takes them and as the drive model holds
// them, and what this drive's own answers are.
struct VirtualDrive {
    DriveVariant variant;
    int records;
    std::uint64_t seed;
    std::vector<qvtsim::HistoryEvent> events; // all conditions E1 to E6, oldest first

    std::string SimOptions() const {
        std::ostringstream text;
        text << "--variant " << qvtsim::VariantName(variant) << " --history " << records << " --seed " << seed
             << " --history-events ";
        for (std::size_t i = 0; i < events.size(); ++i)
            text << (i ? "," : "") << std::hex << int{events[i].code} << ':' << int{events[i].data};
        return text.str();
    }

    // The data word of the drive's reply to a read of the 16-bit location behind number.
    unsigned ReplyWord(int number) const {
        qvtsim::DriveOptions options;
        options.variant = variant;
        options.historyLength = records;
        options.seed = seed;
        qvtsim::DriveModel model(options);
        const auto location = static_cast<std::uint16_t>(0xFF00 + (number - 65280));
        return qvtsim::DataWord(model.Answer(qvtsim::MakeFrame(
            0x7F, static_cast<std::uint8_t>(location & 0xFF), static_cast<std::uint8_t>(location >> 8))));
    }
    // What the read gives: a QVT5 keeps a byte in these locations (the high byte of its reply is the next
    // location's), the others a word.
    unsigned WideValue(int number) const {
        return variant == DriveVariant::Qvt5 ? ReplyWord(number) & 0xFF : ReplyWord(number);
    }
    // Whether a byte taken for a word, or a word for a byte, would show in every checked number.
    bool TellsByteFromWord() const {
        for (int number : kWideNumbers)
            if (ReplyWord(number) <= 0xFF) return false;
        return true;
    }
};

VirtualDrive MakeDrive(DriveVariant variant, int records, int index) {
    VirtualDrive drive{variant, records, static_cast<std::uint64_t>(100 + index), {}};
    // More events than 64 records hold on a drive of 168, so that a transfer of 64 loses some; data bytes
    // that differ from drive to drive, so that another drive's history cannot pass for this one's.
    const int events = records == 168 ? 100 : 40;
    for (int i = 0; i < events; ++i)
        drive.events.push_back(
            {static_cast<std::uint8_t>(0xE1 + i % 6), static_cast<std::uint8_t>((index * 37 + i) & 0xFF)});
    return drive;
}

// Every answer of the drive that depends on what the engine identified, against the drive's own; the
// first few that differ, in words.
std::vector<std::string> CheckOwnAnswers(Drive& drive, const VirtualDrive& own) {
    std::vector<std::string> wrong;
    for (int number : kWideNumbers) {
        const auto read = drive.Read(number);
        if (!read.ok())
            wrong.push_back(std::to_string(number) + ": " + read.text);
        else if (read.value.Integer() != own.WideValue(number))
            wrong.push_back(std::to_string(number) + " gave " + std::to_string(read.value.Integer()) +
                            ", the drive holds " + std::to_string(own.WideValue(number)));
    }
    const auto count = drive.Read(65011);
    if (!count.ok() || count.value.Integer() != own.records)
        wrong.push_back("65011 gave " + std::to_string(count.value.Integer()) + " (" + count.text +
                        "), the drive keeps " + std::to_string(own.records));
    const auto history = drive.History();
    if (!history.ok()) {
        wrong.push_back("history: " + history.text);
        return wrong;
    }
    if (history.value.records != static_cast<unsigned>(own.records))
        wrong.push_back("history of " + std::to_string(history.value.records) + " records, the drive keeps " +
                        std::to_string(own.records));
    bool same = history.value.events.size() == own.events.size();
    for (std::size_t i = 0; same && i < own.events.size(); ++i) {
        const auto& event = history.value.events[i];
        char meaning[32];
        std::snprintf(meaning, sizeof meaning, "condition %02X", own.events[i].code);
        same = event.index == static_cast<int>(i) && event.data == own.events[i].data &&
               event.meaning == meaning;
    }
    if (!same)
        wrong.push_back("history of " + std::to_string(history.value.events.size()) + " events, not the " +
                        std::to_string(own.events.size()) + " the drive recorded");
    return wrong;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += "\n  " + line;
    return text;
}

// The request frames that went out on a line, from its trace file: the bytes of each "put" line.
std::vector<std::vector<int>> SentFrames(const std::string& trace) {
    std::vector<std::vector<int>> frames;
    std::istringstream lines(testsupport::ReadFileBytes(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t put = line.find(" put ");
        if (put == std::string::npos) continue;
        std::istringstream bytes(line.substr(put + 5));
        std::vector<int> frame;
        for (std::string byte; bytes >> byte;)
            frame.push_back(std::stoi(byte, nullptr, 16));
        frames.push_back(frame);
    }
    return frames;
}

class MixedDrives : public hosttest::DriveApi {};

TEST_F(MixedDrives, EachDriveGetsItsOwnAnswersWhateverWasIdentifiedBefore) {
    const VirtualDrive qvt5 = MakeDrive(DriveVariant::Qvt5, 64, 0);
    const VirtualDrive qvt9 = MakeDrive(DriveVariant::Qvt9, 168, 1);
    // The locations must tell a byte from a word on both drives, or a wrong answer could pass.
    ASSERT_TRUE(qvt5.TellsByteFromWord() && qvt9.TellsByteFromWord());

    struct Order {
        const char* name;
        std::vector<int> identified; // 0 the QVT5, 1 the QVT9, in the order their Ident runs
    };
    const Order orders[] = {
        {"the QVT9 identified last", {0, 1}},
        {"the QVT5 identified last", {1, 0}},
        {"neither identified", {}},
        {"each identified twice, the QVT5 last", {0, 1, 1, 0}},
    };
    for (const Order& order : orders) {
        const VirtualDrive* owns[] = {&qvt5, &qvt9};
        std::unique_ptr<Drive> drives[2];
        for (int i = 0; i < 2; ++i) {
            drives[i] = OpenSim(owns[i]->SimOptions());
            ASSERT_TRUE(drives[i]) << order.name;
        }
        for (int which : order.identified)
            ASSERT_TRUE(drives[which]->Identify().ok()) << order.name;
        // Each drive twice, taking turns: every answer follows another drive's.
        for (int which : {0, 1, 0, 1}) {
            const auto wrong = CheckOwnAnswers(*drives[which], *owns[which]);
            EXPECT_TRUE(wrong.empty()) << order.name << ", the " << qvtsim::VariantName(owns[which]->variant)
                                       << ":" << Joined(wrong);
        }
    }
}

TEST_F(MixedDrives, ADriveIsIdentifiedAgainOnlyWhereTheProcessHoldsAnotherDrivesFacts) {
    const VirtualDrive qvt5 = MakeDrive(DriveVariant::Qvt5, 64, 2);
    const VirtualDrive qvt9 = MakeDrive(DriveVariant::Qvt9, 168, 3);
    const std::string trace5 = (scratch_->Path() / "qvt5.trace").string();
    const std::string trace9 = (scratch_->Path() / "qvt9.trace").string();
    auto drive5 = OpenSim(qvt5.SimOptions(), 1000, trace5);
    auto drive9 = OpenSim(qvt9.SimOptions(), 1000, trace9);
    ASSERT_TRUE(drive5 && drive9);
    using Frames = std::vector<std::vector<int>>;
    const Frames register10 = {{0x0A, 0x00, 0x00, 0x0A}};
    const Frames version = {{0x01, 0x00, 0x00, 0x01}}; // register 1: variant, and the history's length
    const Frames location65535 = {{0x7F, 0xFF, 0xFF, 0x7F}};
    const auto join = [](std::initializer_list<Frames> parts) {
        Frames all;
        for (const Frames& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Step {
        const char* what;
        Drive* drive;
        int number; // 0: Ident
        const std::string* trace;
        Frames frames; // what goes out on that drive's line
    };
    const Step steps[] = {
        // 65000 (register 10, then 1), 65003 and 65004 (register 1 each); 65011 sends nothing.
        {"the QVT9 identified", drive9.get(), 0, &trace9, join({register10, version, version, version})},
        {"a location of the QVT9 it identified", drive9.get(), 65535, &trace9, location65535},
        {"the QVT5 identified", drive5.get(), 0, &trace5, join({register10, version, version, version})},
        {"a location of the QVT9 after the QVT5", drive9.get(), 65535, &trace9,
         join({register10, version, location65535})},
        {"a register of the QVT5", drive5.get(), 1005, &trace5, {{0x05, 0x00, 0x00, 0x05}}},
        {"a location of the QVT5 after the QVT9: its byte whatever the process found", drive5.get(), 65535,
         &trace5, location65535},
        // The QVT5's identification read the record count last.
        {"the record count of the QVT9 after the QVT5's", drive9.get(), 65011, &trace9, version},
        {"the record count of the QVT5 after the QVT9's", drive5.get(), 65011, &trace5, version},
        {"the record count of the QVT5 again: no frame", drive5.get(), 65011, &trace5, {}},
    };
    for (const Step& step : steps) {
        const std::size_t before = SentFrames(*step.trace).size();
        if (step.number == 0) {
            ASSERT_TRUE(step.drive->Identify().ok()) << step.what;
        } else {
            ASSERT_TRUE(step.drive->Read(step.number).ok()) << step.what;
        }
        const Frames sent = SentFrames(*step.trace);
        EXPECT_EQ(Frames(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), step.frames)
            << step.what;
    }
}

TEST_F(MixedDrives, DrivesOfTwoKindsInThreadsEachGetTheirOwnAnswers) {
    constexpr int kDrives = 8;
    constexpr int kRounds = 20;
    std::vector<VirtualDrive> owns;
    for (int i = 0; i < kDrives; ++i) {
        owns.push_back(i % 2 == 0 ? MakeDrive(DriveVariant::Qvt5, 64, i)
                                  : MakeDrive(DriveVariant::Qvt9, 168, i));
        ASSERT_TRUE(owns.back().TellsByteFromWord()) << "drive " << i;
    }
    std::vector<std::vector<std::string>> wrong(kDrives);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDrives; ++i) {
        threads.emplace_back([&, i] {
            qvtdevice::OpenOptions options;
            options.simOptions = owns[i].SimOptions();
            auto opened = Drive::Open("sim", options);
            if (!opened.ok()) {
                wrong[i].push_back("open: " + opened.text);
                return;
            }
            Drive& drive = *opened.value;
            for (int round = 0; round < kRounds && wrong[i].size() < 5; ++round) {
                // Identifications of the other kind come in between from the other threads.
                if (round % 4 == 0 && !drive.Identify().ok()) wrong[i].push_back("ident failed");
                for (auto& line : CheckOwnAnswers(drive, owns[i]))
                    wrong[i].push_back("round " + std::to_string(round) + ": " + line);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kDrives; ++i)
        EXPECT_TRUE(wrong[i].empty()) << "drive " << i << ", a " << qvtsim::VariantName(owns[i].variant)
                                      << " of " << owns[i].records << " records:" << Joined(wrong[i]);
}

} // namespace
