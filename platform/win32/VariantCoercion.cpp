#include "platform/VariantCoercion.h"

namespace platform {

HRESULT ChangeVariantType(VARIANT* destination, const VARIANT* source, VARTYPE type) {
    return ::VariantChangeType(destination, const_cast<VARIANT*>(source), 0, type);
}

} // namespace platform
