#include "sim/DriveOptions.h"

#include "sim/DriveFrame.h"
#include "sim/SeededRandom.h"
#include "sim/TextNumbers.h"

#include <array>
#include <cctype>

namespace qvtsim {

namespace {

constexpr std::uint8_t kSeriesQvt5 = 100;
constexpr std::uint8_t kSeriesQvt9 = 9;
constexpr std::uint8_t kRevisionShortHistory = 40; // series 100 keeps 64 records from revision 31 on
constexpr std::uint8_t kRevisionLongHistory = 20;

constexpr std::uint16_t Firmware(std::uint8_t series, std::uint8_t revision) {
    return static_cast<std::uint16_t>(series << 8 | revision);
}

bool IsQvt9Series(std::uint8_t series) {
    return series >= 3 && series <= 39;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

int HistoryLengthOfFirmware(std::uint16_t firmware) {
    const std::uint8_t series = firmware >> 8;
    const std::uint8_t revision = firmware & 0xFF;
    return series == 100 && revision >= 31 ? 64 : 168;
}

std::uint16_t DriveOptions::FirmwareWord() const {
    if (firmware) return *firmware;
    if (variant == DriveVariant::Qvt9) return Firmware(kSeriesQvt9, 12);
    // QVT5 and QVTa drives share the series; the revision says how long their history is.
    return Firmware(kSeriesQvt5, historyLength == 64 ? kRevisionShortHistory : kRevisionLongHistory);
}

std::string DriveOptions::Validate() const {
    if (historyLength != 64 && historyLength != 168)
        return "the history holds 64 or 168 records, not " + std::to_string(historyLength);
    if (historyStart < 0 || historyStart >= historyLength)
        return "the history start must be a slot from 0 to " + std::to_string(historyLength - 1);
    if (condition != 0 && !IsConditionCode(condition))
        return "a condition is one of the codes E1 to E6 and EC to EE";
    if (turnaround.count() < 0) return "the turnaround cannot be negative";
    if (think.count() < 0) return "the think time cannot be negative";
    const std::uint16_t word = FirmwareWord();
    const std::uint8_t series = word >> 8;
    if (variant == DriveVariant::Qvt9 && !IsQvt9Series(series))
        return "a QVT9 drive has a firmware series from 3 to 39";
    if (variant == DriveVariant::Qvt5 && IsQvt9Series(series))
        return "a QVT5 drive has a firmware series of 2 or less, or 40 or more";
    if (HistoryLengthOfFirmware(word) != historyLength) {
        return "firmware " + std::to_string(series) + "." + std::to_string(word & 0xFF) + " keeps " +
               std::to_string(HistoryLengthOfFirmware(word)) + " history records, not " +
               std::to_string(historyLength);
    }
    return {};
}

std::optional<DriveVariant> ParseVariant(std::string_view text) {
    if (text.size() == 4 && EqualsIgnoringCase(text.substr(0, 3), "qvt")) text.remove_prefix(3);
    if (EqualsIgnoringCase(text, "5")) return DriveVariant::Qvt5;
    if (EqualsIgnoringCase(text, "9")) return DriveVariant::Qvt9;
    if (EqualsIgnoringCase(text, "a")) return DriveVariant::QvtA;
    return std::nullopt;
}

const char* VariantName(DriveVariant variant) {
    switch (variant) {
    case DriveVariant::Qvt5:
        return "QVT5";
    case DriveVariant::Qvt9:
        return "QVT9";
    case DriveVariant::QvtA:
        return "QVTa";
    }
    return "?";
}

std::optional<std::vector<HistoryEvent>> ParseHistoryEvents(std::string_view text) {
    std::vector<HistoryEvent> events;
    if (text.empty()) return events;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t colon = item.find(':');
        const auto code = ParseHexByte(item.substr(0, colon));
        const auto data = colon == std::string_view::npos ? std::optional<std::uint8_t>(0)
                                                          : ParseHexByte(item.substr(colon + 1));
        if (!code || !data) return std::nullopt;
        events.push_back({*code, *data});
        if (comma == std::string_view::npos) return events;
        text.remove_prefix(comma + 1);
    }
}

std::vector<HistoryEvent> SeededHistory(std::uint64_t seed, int count) {
    // The codes a drive records, an unlisted one among them as a drive of a newer revision might log.
    static constexpr std::array<std::uint8_t, 15> kRecordedCodes = {
        0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xEC, 0xED, 0xEE, 0xC4, 0x8A, 0x01, 0xBF, 0xC0, 0x05};
    SeededRandom random(SeededRandom::Mix(seed ^ 0x48495354ull));
    std::vector<HistoryEvent> events;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t code = kRecordedCodes[random.Next() % kRecordedCodes.size()];
        events.push_back({code, random.NextByte()});
    }
    return events;
}

} // namespace qvtsim
