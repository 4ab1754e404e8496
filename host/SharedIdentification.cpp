#include "host/SharedIdentification.h"

namespace qvtdevice {

SharedIdentification& SharedIdentification::Process() {
    static SharedIdentification shared;
    return shared;
}

} // namespace qvtdevice
