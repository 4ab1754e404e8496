#include "tools/qvt/Demo.h"

#include "tools/qvt/Host.h"
#include "tools/qvt/Interrupts.h"

#include <cstdio>

namespace qvt {

namespace {

// The demo writes this register and puts back what it held.
constexpr int kDemoRegister = 1020;
constexpr int kDemoValue = 0x1234;

} // namespace

int Host::Demo() {
    // The tour speaks to people: always the text form.
    options_.format = Format::Text;
    int failures = 0;
    std::printf("A tour of the drive on %s, through the object QvtDevice.Qvt.1 (reply timeout %d ms)\n",
                link_->Label().c_str(), options_.timeoutMs);
    if (virtualDrive_)
        std::printf("The drive is qvt's virtual drive (qvt-sim %s)\n",
                    options_.simOptions.empty() ? kDemoSimOptions : options_.simOptions.c_str());

    std::printf("\nIdentification\n");
    Record identification;
    if (ReadIdentification(identification) == kExitSuccess)
        Print(identification);
    else
        ++failures;

    std::printf("\nParameters\n");
    if (Read({1000, 1002, 1005, 1130, 2000, 2001, 3130, 3150}, ValueKind::Auto) != kExitSuccess) ++failures;

    std::printf("\nA write, read back and restored\n");
    Reading held, back;
    Result<> outcome = ReadInto(kDemoRegister, ValueKind::Word, held);
    if (!outcome.ok()) {
        Fail("read " + std::to_string(kDemoRegister), outcome);
        ++failures;
    } else {
        const std::uint32_t value = held.bits == kDemoValue ? kDemoValue + 1 : kDemoValue;
        std::printf("  %d holds %s (%s)\n", kDemoRegister, ValueText(held).c_str(), HexText(held).c_str());
        outcome = WriteValue(kDemoRegister, ValueKind::Word, value, 0);
        if (!outcome.ok()) {
            Fail("write " + std::to_string(kDemoRegister), outcome);
            ++failures;
        } else {
            if (ReadInto(kDemoRegister, ValueKind::Word, back).ok())
                std::printf("  wrote %u (%s), read back %s (%s)%s\n", value, Hex(value, 4).c_str(),
                            ValueText(back).c_str(), HexText(back).c_str(),
                            back.bits == value ? "" : ": NOT the value written");
            else
                ++failures;
            if (back.bits != value) ++failures;
            // Whatever happened above, the register gets its value back.
            outcome = WriteValue(kDemoRegister, ValueKind::Word, held.bits, 0);
            if (!outcome.ok()) {
                Fail("restore " + std::to_string(kDemoRegister) + "=" + ValueText(held), outcome);
                ++failures;
            } else if (ReadInto(kDemoRegister, ValueKind::Word, back).ok() && back.bits == held.bits) {
                std::printf("  restored %s, read back %s (%s)\n", ValueText(held).c_str(),
                            ValueText(back).c_str(), HexText(back).c_str());
            } else {
                std::fprintf(stderr, "qvt: %d did not read back its old value %s after the restore\n",
                             kDemoRegister, ValueText(held).c_str());
                ++failures;
            }
        }
    }

    std::printf("\nStatus\n");
    Record status;
    if (ReadStatusWord(status) == kExitSuccess)
        Print(status);
    else
        ++failures;

    std::printf("\nHistory\n");
    std::vector<qvtdevice::HistoryRecord> events;
    int records = 0;
    if (ReadHistory(events, records) == kExitSuccess)
        PrintHistory(events, records);
    else
        ++failures;

    if (Interrupted()) return kExitInterrupted;
    std::printf("\n%s\n", failures == 0 ? "Tour complete." : "Tour complete, with failures.");
    return failures == 0 ? kExitSuccess : kExitRefused;
}

} // namespace qvt
