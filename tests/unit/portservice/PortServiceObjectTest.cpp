#include "platform/Text.h"
#include "port/IPortService.h"
#include "portservice/PortService.h"
#include "portservice/PortServiceFactory.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using portservice::PortService;
using portservice::PortServiceFactory;

// {00000000-0000-0000-C000-000000000047}, an interface the service does not have.
constexpr IID kOtherInterface = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47}};

IPortService* CreateThroughFactory() {
    void* factory = nullptr;
    EXPECT_EQ(
        PortServiceFactory::GetClassObject(portservice::kPortServiceClassId, IID_IClassFactory, &factory),
        S_OK);
    if (factory == nullptr) return nullptr;
    void* service = nullptr;
    EXPECT_EQ(static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, IID_IPortService, &service),
              S_OK);
    return static_cast<IPortService*>(service);
}

TEST(PortServiceObject, FactoryServesOnlyItsClassAndRefusesAggregation) {
    void* object = &object;
    EXPECT_EQ(PortServiceFactory::GetClassObject(IID_IPortService, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    object = &object;
    EXPECT_EQ(PortServiceFactory::GetClassObject(portservice::kPortServiceClassId, kOtherInterface, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    IClassFactory& factory = PortServiceFactory::Instance();
    object = &object;
    EXPECT_EQ(factory.CreateInstance(&factory, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    object = &object;
    EXPECT_EQ(factory.CreateInstance(nullptr, kOtherInterface, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(PortServiceObject, AnswersForItsThreeInterfacesWithOneIdentity) {
    IPortService* service = CreateThroughFactory();
    ASSERT_NE(service, nullptr);
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IPortService}) {
        void* object = nullptr;
        ASSERT_EQ(service->QueryInterface(*iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<void*>(service));
        static_cast<IUnknown*>(object)->Release();
    }
    void* object = &object;
    EXPECT_EQ(service->QueryInterface(kOtherInterface, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    UINT typeInfoCount = 7;
    EXPECT_EQ(service->GetTypeInfoCount(&typeInfoCount), S_OK);
    EXPECT_EQ(typeInfoCount, 0u);
    EXPECT_EQ(service->Release(), 0u);
}

// The library asks for the frame interface and releases it at every frame it receives: each interface
// handed out holds a reference of its own, and the object lives until the last of them is given back.
TEST(PortServiceObject, TheFrameInterfaceHoldsAReferenceOfItsOwnUntilReleased) {
    IPortService* service = CreateThroughFactory();
    ASSERT_NE(service, nullptr);
    void* frames = nullptr;
    ASSERT_EQ(service->QueryInterface(IID_IPortFrames, &frames), S_OK);
    EXPECT_EQ(frames, static_cast<IPortFrames*>(static_cast<PortService*>(service)));
    EXPECT_EQ(service->AddRef(), 3u);
    EXPECT_EQ(service->Release(), 2u);
    EXPECT_EQ(service->Release(), 1u);
    EXPECT_EQ(PortServiceFactory::CanUnloadNow(), S_FALSE);
    EXPECT_EQ(static_cast<IPortFrames*>(frames)->Release(), 0u);
    EXPECT_EQ(PortServiceFactory::CanUnloadNow(), S_OK);
}

TEST(PortServiceObject, ModuleStaysLoadedWhileAnObjectOrAServerLockLives) {
    ASSERT_EQ(PortServiceFactory::CanUnloadNow(), S_OK);
    IPortService* service = CreateThroughFactory();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(PortServiceFactory::CanUnloadNow(), S_FALSE);
    service->AddRef();
    service->Release();
    EXPECT_EQ(PortServiceFactory::CanUnloadNow(), S_FALSE);
    service->Release();
    EXPECT_EQ(PortServiceFactory::CanUnloadNow(), S_OK);

    IClassFactory& factory = PortServiceFactory::Instance();
    factory.LockServer(1);
    EXPECT_EQ(PortServiceFactory::CanUnloadNow(), S_FALSE);
    factory.LockServer(0);
    EXPECT_EQ(PortServiceFactory::CanUnloadNow(), S_OK);
}

TEST(PortServiceObject, ClosedLineRefusesEveryTransferAndCloseIsHarmless) {
    PortService service;
    BYTE buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(service.Get(buffer, 4, 10), PortService::kNotOpen);
    EXPECT_EQ(service.Put(buffer, 4), PortService::kNotOpen);
    EXPECT_EQ(service.Reset(), PortService::kNotOpen);
    EXPECT_EQ(service.Lock(), PortService::kNotOpen);
    EXPECT_EQ(service.Unlock(), S_OK);
    EXPECT_EQ(service.Close(), S_OK);
    EXPECT_EQ(buffer[0], 0xAA);
}

TEST(PortServiceObject, OpenRefusesBadLineDefinitionsAndBadMappingsBeforeTouchingALine) {
    testsupport::ScopedEnv badMapping("QVT_PORT_COM7", "tcp://127.0.0.1:notaport");
    testsupport::ScopedEnv noSettings("QVT_PORTS_FILE", nullptr);
    struct Case {
        const char16_t* lineText;
        HRESULT result;
    };
    const Case cases[] = {
        {nullptr, PortService::kBadLineDefinition},
        {u"", PortService::kBadLineDefinition},
        {u"COM:3,9600,N,8,1", PortService::kBadLineDefinition},
        {u"COM:3;9600;E;8;1", PortService::kBadLineDefinition},
        {u"COM:7,9600,E,8,1", PortService::kBadEndpoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineText == nullptr ? "null" : platform::WideToAnsi(c.lineText));
        PortService service;
        EXPECT_EQ(service.Open(c.lineText == nullptr ? nullptr : platform::AsOleText(c.lineText)), c.result);
        BYTE byte = 0;
        EXPECT_EQ(service.Put(&byte, 1), PortService::kNotOpen) << "a failed open leaves the line closed";
    }
}

} // namespace
