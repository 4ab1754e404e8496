// The process-local table of class factories behind CreateInstanceByProgId, shared by the implementations
// of platform/ClassCreation.h on every system. Not for use outside platform/.
#pragma once

#include "platform/com.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::detail {

class InProcessFactories {
public:
    static InProcessFactories& Instance();

    void Register(const char16_t* progId, IClassFactory* factory);
    void Unregister(const char16_t* progId);
    // A counted reference to the factory registered for progId, or null.
    IClassFactory* Find(const char16_t* progId);

private:
    InProcessFactories() = default;

    std::pair<std::u16string, IClassFactory*>* FindLocked(const char16_t* progId);

    std::mutex mutex_;
    std::vector<std::pair<std::u16string, IClassFactory*>> entries_;
};

} // namespace platform::detail
