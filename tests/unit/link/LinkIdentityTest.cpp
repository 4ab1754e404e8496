// The object's COM identity: one pointer for IQvt, IDeviceLink and IDispatch, the non-delegating unknown
// of an aggregate, the module lock held for the object's life, and IDispatch handed to the module.
#include "LinkFixture.h"
#include "support/CountedUnknown.h"

#include <gtest/gtest.h>

namespace linktest {
namespace {

// An outer object that only counts what its inner object delegates to it.
using CountingOuter = testsupport::CountedUnknown;

using Identity = LinkTest;

TEST_F(Identity, OneInterfacePointerForTheDualInterfacesAndASecondForErrorInfo) {
    void* qvt = nullptr;
    void* deviceLink = nullptr;
    void* dispatch = nullptr;
    void* unknown = nullptr;
    void* errorInfo = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IQvt, &qvt), S_OK);
    ASSERT_EQ(link->QueryInterface(IID_IDeviceLink, &deviceLink), S_OK);
    ASSERT_EQ(link->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    ASSERT_EQ(link->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(link->QueryInterface(IID_ISupportErrorInfo, &errorInfo), S_OK);
    EXPECT_EQ(qvt, static_cast<void*>(link));
    EXPECT_EQ(deviceLink, qvt);
    EXPECT_EQ(dispatch, qvt);

    // Every interface leads back to the same unknown.
    void* unknownAgain = nullptr;
    ASSERT_EQ(static_cast<ISupportErrorInfo*>(errorInfo)->QueryInterface(IID_IUnknown, &unknownAgain), S_OK);
    EXPECT_EQ(unknownAgain, unknown);

    auto* support = static_cast<ISupportErrorInfo*>(errorInfo);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IQvt), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDeviceLink), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    for (void* held : {qvt, deviceLink, dispatch, errorInfo, unknownAgain})
        static_cast<IUnknown*>(held)->Release();
    // Only the fixture's reference is left: one release less than the references handed out.
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1u);

    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(link->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(link->QueryInterface(IID_IQvt, nullptr), E_POINTER);
}

TEST_F(Identity, TheModuleStaysLockedWhileAnObjectLives) {
    const int withFixtureObject = ModuleLockCount();
    IQvt* second = nullptr;
    ASSERT_EQ(CreateQvtLink(linktest::kHost, nullptr, IID_IDeviceLink, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(ModuleLockCount(), withFixtureObject + 1);
    second->AddRef();
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(ModuleLockCount(), withFixtureObject + 1);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(ModuleLockCount(), withFixtureObject);
}

TEST_F(Identity, CreationFailuresHandOutNothingAndKeepNoObject) {
    const int before = ModuleLockCount();
    CountingOuter outer;
    const struct {
        const char* name;
        IUnknown* outer;
        const IID* iid;
        HRESULT result;
    } cases[] = {
        {"an interface the class lacks", nullptr, &IID_IClassFactory, E_NOINTERFACE},
        {"aggregated, asking for more than the unknown", &outer, &IID_IQvt, CLASS_E_NOAGGREGATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateQvtLink(linktest::kHost, c.outer, *c.iid, &out), c.result);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(ModuleLockCount(), before);
    }
    EXPECT_EQ(CreateQvtLink(linktest::kHost, nullptr, IID_IQvt, nullptr), E_POINTER);
    EXPECT_EQ(outer.queries, 0);
    EXPECT_EQ(outer.references, 1u);
}

TEST_F(Identity, AnAggregatedObjectDelegatesToItsOuterUnknown) {
    const int before = ModuleLockCount();
    CountingOuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(CreateQvtLink(linktest::kHost, &outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(ModuleLockCount(), before + 1);
    EXPECT_EQ(outer.references, 1u);

    // The inner unknown answers for the object and counts the outer's references itself...
    IQvt* qvt = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IQvt, reinterpret_cast<void**>(&qvt)), S_OK);
    EXPECT_EQ(outer.references, 2u);
    // ...while the object's interfaces delegate their IUnknown members to the outer unknown.
    void* delegated = reinterpret_cast<void*>(1);
    EXPECT_EQ(qvt->QueryInterface(IID_IDeviceLink, &delegated), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    qvt->AddRef();
    EXPECT_EQ(outer.references, 3u);
    qvt->Release();
    qvt->Release();
    EXPECT_EQ(outer.references, 1u);

    void* innerAgain = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, &innerAgain), S_OK);
    EXPECT_EQ(innerAgain, static_cast<void*>(inner));
    EXPECT_EQ(outer.references, 1u);
    static_cast<IUnknown*>(innerAgain)->Release();

    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(ModuleLockCount(), before);
}

TEST_F(Identity, IDispatchIsTheModulesWithTheObjectAsItsTarget) {
    LastDispatch() = {};
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(
        link->Invoke(0x60020008, IID_IUnknown, 0, DISPATCH_PROPERTYPUT, &params, &result, nullptr, nullptr),
        kDispatchAnswer);
    EXPECT_EQ(LastDispatch().self, static_cast<IDeviceLink*>(link));
    EXPECT_EQ(LastDispatch().dispId, 0x60020008);
    EXPECT_EQ(LastDispatch().flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(LastDispatch().params, &params);
    EXPECT_EQ(LastDispatch().result, &result);

    LPOLESTR names[] = {const_cast<LPOLESTR>(platform::AsOleText(u"ParDWord"))};
    DISPID id = 0;
    UINT count = 0;
    EXPECT_EQ(link->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), kDispatchAnswer);
    EXPECT_EQ(LastDispatch().nameCount, 1u);
    EXPECT_EQ(link->GetTypeInfoCount(&count), kDispatchAnswer);
    EXPECT_EQ(link->GetTypeInfo(0, 0, nullptr), kDispatchAnswer);
    EXPECT_EQ(LastDispatch().calls, 4);
}

} // namespace
} // namespace linktest
