#include "WriteFit.h"

#include "protocol/ParameterTables.h"

#include <qvtdevice/Drive.h>

namespace qvtpython {

namespace {

// The width of the bit field the number names, or 0 for a number that is no writable bit field.
int FieldWidth(int number) {
    for (const qvt::NumberRange& range : qvt::kNumberSpace) {
        if (number < range.first || number > range.last) continue;
        if (range.kind == qvt::ParameterKind::EntryField) {
            const int field = (number - range.base) % 100;
            if (field < 1 || field > qvt::kEntryLastField) return 0; // field 0 is a whole double word
            return qvt::kEntryBitFields[field - 1].width;
        }
        if (range.kind != qvt::ParameterKind::RegisterField) return 0;
        for (const qvt::RegisterField& entry : qvt::kRegisterFields) {
            if (entry.number != number) continue;
            for (const qvt::FieldRegister& holder : qvt::kFieldRegisters)
                if (holder.reg == entry.reg) return holder.writable ? entry.bits.width : 0;
        }
        return 0;
    }
    return 0;
}

} // namespace

std::string WriteMisfit(int number, int sub, std::int64_t value) {
    if (const qvtdevice::Result<> fits = qvtdevice::CheckWrite(qvtdevice::Parameter(number, sub), value);
        !fits.ok())
        return fits.text;
    const int width = FieldWidth(number);
    if (width == 0) return {};
    const std::int64_t highest = (std::int64_t{1} << width) - 1;
    if (value >= 0 && value <= highest) return {};
    return std::to_string(value) + " does not fit " + std::to_string(number) + ", a field of " +
           std::to_string(width) + (width == 1 ? " bit" : " bits") + " (0 to " + std::to_string(highest) +
           ")";
}

} // namespace qvtpython
