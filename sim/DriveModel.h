// The drive: its registers, entries, indexed values, memory and history ring, and how it answers each
// request frame. It has no I/O and no clock: a request goes in, the reply it sends comes out.
//
// What the drive holds
// - Registers 0 to 127. Commands 0x00 to 0x7D read register n, 0x80 to 0xFF write register n - 0x80;
//   registers 126 and 127 can be written but not read, since 0x7E and 0x7F are other commands.
// - Register 26 selects an index 0 to 29. Register 11 is the indexed value at that index; registers 6 and
//   7 (low and high half of field 0) and 8 (fields 1 to 6) belong to the entry at that index, entries
//   0 to 18.
// - 256 locations of permanent memory, read with 0x7E 0x7F k: the history headers at 0 and 1, the ring in
//   the top 64 or 168 locations, seeded data in between.
// - 65536 locations of working memory, read with 0x7F lo hi, seeded. A QVT5 drive's working memory is
//   8 bits wide: a read gives the byte at the location and, in the high byte, the byte after it.
//
// Factory defaults (what a read gives before any write, and what an extended command restores)
// - Register r: r * 0x0101, except 18 (0x55) and 25 (0xA3), which are 8 bits wide, and 26, 113, 114 (0).
// - Register 1 (firmware) and 88 (status) come from the options; 10 reads 0x0001 on QVTa, 0x0000 on QVT9
//   and does not exist on QVT5; 31 and 111 are the low and high half of the operating counter 0x0002A3F1.
// - Entry e: field 0 = 0x00010600 + 0x00010000 * e + e, register 8 = 0x0800 | (0xE4 + e).
// - Indexed value i: 0x0B00 + i.
//
// Replies
// - Accepted: code 0x00 (or the active condition code) and the register's content after the request.
// - 0x46: no such register (126 read as 0x7E 0x00 0x00, register 10 of QVT5), unknown sub-command, an
//   extended command on a register that has none or with a nonzero argument, entry registers while the
//   index is beyond the entries.
// - 0x4A: a write to a read-only register (1, 10, 31, 88, 111), an index above 29, a value above 0xFF for
//   register 18 or 25, a command value other than 0 or 1 for register 114.
// - 0x47: a request whose check byte is wrong; nothing is carried out.
// - Register 113 is the store command: 0x43 when settings changed since the last store, 0x40 when not.
// - Register 114 is the acknowledge command: 1 clears the active condition.
// - The extended command 0x7E, write command byte, 0 restores the register's factory default.
#pragma once

#include "sim/DriveFrame.h"
#include "sim/DriveOptions.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qvtsim {

class DriveModel {
public:
    static constexpr int kRegisterCount = 128;
    static constexpr int kEntryCount = 19;
    static constexpr int kIndexedValueCount = 30;
    static constexpr int kPermanentLocationCount = 256;

    // The options must have passed DriveOptions::Validate.
    explicit DriveModel(const DriveOptions& options);

    // Carries out one request and returns the reply the drive sends.
    Frame Answer(const Frame& request);

    // Scenario set-up: no command of the line writes memory. A QVT5 keeps only the low byte.
    void SetWorkingMemory(std::uint16_t location, std::uint16_t value);
    void SetPermanentMemory(std::uint8_t location, std::uint16_t value);

private:
    struct Result {
        std::uint8_t code;
        std::uint16_t data;
    };
    struct Entry {
        std::uint32_t field0;
        std::uint16_t attributes;
    };

    Result ReadRegister(int reg) const;
    Result WriteRegister(int reg, std::uint16_t value);
    Result Extended(std::uint8_t subCommand, std::uint8_t argument);
    Result RestoreDefault(int reg);
    Result ReadWorkingMemory(std::uint16_t location) const;
    // False for a register this variant lacks, and for the entry registers while no entry is selected.
    bool Answers(int reg) const;
    void BuildHistory(const DriveOptions& options);

    DriveVariant variant_;
    std::array<std::uint16_t, kRegisterCount> registers_{};
    std::array<Entry, kEntryCount> entries_{};
    std::array<std::uint16_t, kIndexedValueCount> indexedValues_{};
    std::uint16_t index_ = 0;
    std::array<std::uint16_t, kPermanentLocationCount> permanent_{};
    std::vector<std::uint16_t> working_;
    std::uint8_t condition_;
    bool unstoredChanges_ = false;
};

} // namespace qvtsim
