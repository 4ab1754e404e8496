// An IUnknown that only counts: the references it is given and the interfaces it is asked for, of which
// it has none. It starts with the one reference its owner holds and never deletes itself.
#pragma once

#include "platform/com.h"

namespace testsupport {

class CountedUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        ++queries;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    int queries = 0;
    ULONG references = 1;
};

} // namespace testsupport
