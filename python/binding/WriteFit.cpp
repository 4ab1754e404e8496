#include "WriteFit.h"

#include <qvtdevice/Drive.h>

namespace qvtpython {

std::string WriteMisfit(int number, int sub, std::int64_t value) {
    const qvtdevice::Result<> fits = qvtdevice::CheckWrite(qvtdevice::Parameter(number, sub), value);
    return fits.ok() ? std::string() : fits.text;
}

} // namespace qvtpython
