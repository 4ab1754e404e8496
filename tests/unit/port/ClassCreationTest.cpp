// Creating the port service by its ProgID through the process-local table of class factories, which is
// asked before the system on every target.
#include "platform/ClassCreation.h"
#include "port/IPortService.h"

#include "support/ScriptedPortService.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;

constexpr char16_t kTestProgId[] = u"QvtDevice.TestClass.1";

TEST(ClassCreation, AsksTheRegisteredFactoryAndHoldsItUntilUnregistered) {
    CallLog log;
    ScriptedPortService service{"port", &log};
    ScriptedPortFactory factory{&log};
    factory.Offer(service);
    platform::RegisterInProcessFactory(kTestProgId, &factory);
    EXPECT_EQ(factory.RefCount(), 1u);

    IPortService* created = nullptr;
    // ProgIDs compare without ASCII case, as in the registry.
    ASSERT_EQ(platform::CreateInstanceByProgId(u"qvtdevice.TESTCLASS.1", IID_IPortService,
                                               reinterpret_cast<void**>(&created)),
              S_OK);
    EXPECT_EQ(created, static_cast<IPortService*>(&service));
    EXPECT_EQ(service.RefCount(), 1u);
    EXPECT_EQ(factory.RefCount(), 1u) << "the lookup's own reference is given back";
    created->Release();

    platform::UnregisterInProcessFactory(kTestProgId);
    EXPECT_EQ(factory.RefCount(), 0u);
    EXPECT_EQ(log, (CallLog{CreatedCall("port"), ReleasedCall("port")}));
}

TEST(ClassCreation, ReportsTheFactorysFailureAndClearsTheResult) {
    const struct {
        const char* name;
        HRESULT createResult;
        bool offersInterface;
        HRESULT expected;
    } cases[] = {
        {"factory refuses", CLASS_E_CLASSNOTAVAILABLE, true, CLASS_E_CLASSNOTAVAILABLE},
        {"instance lacks the interface", S_OK, false, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPortService service;
        service.SetOffersPortService(c.offersInterface);
        ScriptedPortFactory factory;
        factory.Offer(service);
        factory.SetCreateResult(c.createResult);
        platform::RegisterInProcessFactory(kTestProgId, &factory);

        void* created = &service;
        EXPECT_EQ(platform::CreateInstanceByProgId(kTestProgId, IID_IPortService, &created), c.expected);
        EXPECT_EQ(created, nullptr);
        EXPECT_EQ(service.RefCount(), 0u);
        platform::UnregisterInProcessFactory(kTestProgId);
    }
}

TEST(ClassCreation, RegisteringAgainReplacesTheFactory) {
    ScriptedPortService earlierService{"earlier"};
    ScriptedPortService laterService{"later"};
    ScriptedPortFactory earlier;
    ScriptedPortFactory later;
    earlier.Offer(earlierService);
    later.Offer(laterService);
    platform::RegisterInProcessFactory(kTestProgId, &earlier);
    platform::RegisterInProcessFactory(kTestProgId, &later);
    EXPECT_EQ(earlier.RefCount(), 0u);
    EXPECT_EQ(later.RefCount(), 1u);

    IUnknown* created = nullptr;
    ASSERT_EQ(platform::CreateInstanceByProgId(kTestProgId, IID_IUnknown, reinterpret_cast<void**>(&created)),
              S_OK);
    EXPECT_EQ(laterService.RefCount(), 1u);
    EXPECT_EQ(earlier.CreateCount(), 0);
    created->Release();
    platform::UnregisterInProcessFactory(kTestProgId);
    EXPECT_EQ(later.RefCount(), 0u);
}

TEST(ClassCreation, RefusesMissingArguments) {
    void* created = &created;
    EXPECT_EQ(platform::CreateInstanceByProgId(kTestProgId, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(platform::CreateInstanceByProgId(nullptr, IID_IUnknown, &created), E_INVALIDARG);
    EXPECT_EQ(created, nullptr);
}

TEST(ClassCreation, UnknownProgIdFailsWithoutAnObject) {
    void* created = &created;
    EXPECT_TRUE(FAILED(platform::CreateInstanceByProgId(u"QvtDevice.NoSuchClass.7", IID_IUnknown, &created)));
    EXPECT_EQ(created, nullptr);
}

} // namespace
