// What makes one virtual drive differ from another: its variant, the history it has recorded, its status
// and condition, and the seed that fills its memory and drives random faults.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvtsim {

// The three generations of drive. A host tells them apart by register 10 (low byte 1 on QvtA only) and by
// the series in the high byte of register 1 (3 to 39 on Qvt9).
enum class DriveVariant { Qvt5, Qvt9, QvtA };

// One recorded event of the history ring: the code in the slot's low byte, its data in the high byte.
struct HistoryEvent {
    std::uint8_t code = 0;
    std::uint8_t data = 0;
};

// The two headers at locations 0 and 1 are copies of each other; a drive that lost power while writing
// one keeps the other. Damaged or never written headers read as erased memory (0xFFFF).
enum class HistoryHeaders { BothValid, FirstDamaged, BothErased };

struct DriveOptions {
    DriveVariant variant = DriveVariant::Qvt9;
    // Slots in the ring: 64 or 168, the only sizes a host knows.
    int historyLength = 168;
    // Events in the order they happened, oldest first. More events than slots keep only the newest ones.
    std::vector<HistoryEvent> historyEvents;
    // Ring slot (0 = the lowest ring location) that holds the oldest event.
    int historyStart = 0;
    HistoryHeaders historyHeaders = HistoryHeaders::BothValid;
    // Register 1 (series in the high byte, revision in the low byte); by default one that matches the
    // variant and the history length.
    std::optional<std::uint16_t> firmware;
    std::uint16_t status = 0x0001;
    // The condition the drive reports in its replies (0xE1 to 0xE6, 0xEC to 0xEE), 0 for none.
    std::uint8_t condition = 0;
    std::uint64_t seed = 1;
    // Time the drive takes from the end of a request to the start of its reply.
    std::chrono::milliseconds turnaround{0};
    // Time the drive takes after the end of a reply before it starts the next one.
    std::chrono::milliseconds think{0};
    // Requests that come in while the drive is taken up with another are dropped, not answered in turn.
    bool ignoresWhileBusy = false;

    std::uint16_t FirmwareWord() const;
    // Empty when the options describe a drive that can exist; otherwise what is wrong with them.
    std::string Validate() const;
};

// Firmware of series 100 from revision 31 on keeps 64 history records; every other firmware keeps 168.
int HistoryLengthOfFirmware(std::uint16_t firmware);

// "5", "9", "a" or the full tags "QVT5", "QVT9", "QVTa", in any letter case.
std::optional<DriveVariant> ParseVariant(std::string_view text);
const char* VariantName(DriveVariant variant);

// A comma-separated list of events, each a hex code with an optional hex data byte: "E3:2C,01,C4:05".
std::optional<std::vector<HistoryEvent>> ParseHistoryEvents(std::string_view text);

// count events drawn from the codes a drive records, with seeded data bytes.
std::vector<HistoryEvent> SeededHistory(std::uint64_t seed, int count);

} // namespace qvtsim
