// The module's class factory and lock count, and the identity of the objects it makes: the interfaces a
// host can ask for, aggregation, and IDispatch reaching the same object as the function table.
#include "link/IDeviceLink.h"
#include "module/QvtClassFactory.h"
#include "support/CountedUnknown.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object);
STDAPI DllCanUnloadNow();

namespace {

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The object reads its catalogue location from the registry: keep it to a file of our own.
        registry_.emplace("QVT_REGISTRY", (scratch_.Path() / "registry.reg").string().c_str());
        ASSERT_EQ(DllCanUnloadNow(), S_OK) << "a lock is left from elsewhere";
        ASSERT_EQ(DllGetClassObject(CLSID_Qvt, IID_IClassFactory, reinterpret_cast<void**>(&factory_)), S_OK);
    }
    void TearDown() override {
        if (factory_ != nullptr) factory_->Release();
    }

    IDeviceLink* NewLink() {
        IDeviceLink* link = nullptr;
        EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IDeviceLink, reinterpret_cast<void**>(&link)), S_OK);
        return link;
    }

    testsupport::ScratchDir scratch_;
    std::optional<testsupport::ScopedEnv> registry_;
    IClassFactory* factory_ = nullptr;
};

TEST_F(ClassFactoryTest, DllGetClassObjectServesOnlyQvtAndOnlyAsAFactory) {
    void* object = reinterpret_cast<void*>(1);
    const CLSID other = IID_IDeviceLink;
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_Qvt, IID_IDeviceLink, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_Qvt, IID_IClassFactory, nullptr), E_POINTER);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_Qvt, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(factory_));
    unknown->Release();
}

TEST_F(ClassFactoryTest, TheObjectAnswersItsInterfacesWithOnePointerForTheDualOnes) {
    IDeviceLink* link = NewLink();
    ASSERT_NE(link, nullptr);
    void* asQvt = nullptr;
    void* asDispatch = nullptr;
    void* asUnknown = nullptr;
    void* asErrorInfo = nullptr;
    void* asFactory = reinterpret_cast<void*>(1);
    ASSERT_EQ(link->QueryInterface(IID_IQvt, &asQvt), S_OK);
    ASSERT_EQ(link->QueryInterface(IID_IDispatch, &asDispatch), S_OK);
    ASSERT_EQ(link->QueryInterface(IID_IUnknown, &asUnknown), S_OK);
    ASSERT_EQ(link->QueryInterface(IID_ISupportErrorInfo, &asErrorInfo), S_OK);
    EXPECT_EQ(link->QueryInterface(IID_IClassFactory, &asFactory), E_NOINTERFACE);
    EXPECT_EQ(asFactory, nullptr);
    EXPECT_EQ(asQvt, static_cast<void*>(link));
    EXPECT_EQ(asDispatch, static_cast<void*>(link));
    auto* errorInfo = static_cast<ISupportErrorInfo*>(asErrorInfo);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IQvt), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDeviceLink), S_FALSE);
    // The same object whichever interface it is reached by: one identity.
    void* unknownAgain = nullptr;
    ASSERT_EQ(errorInfo->QueryInterface(IID_IUnknown, &unknownAgain), S_OK);
    EXPECT_EQ(unknownAgain, asUnknown);
    for (void* p : {asQvt, asDispatch, asUnknown, asErrorInfo, unknownAgain})
        static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(link->Release(), 0u);
}

TEST_F(ClassFactoryTest, CreationChecksItsArguments) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IDeviceLink, nullptr), E_POINTER);
    EXPECT_EQ(DllCanUnloadNow(), S_OK); // nothing was left alive
}

// An outer object that holds the Qvt object inside it and counts the references it is given.
class Outer : public testsupport::CountedUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(iid, object);
    }
    IUnknown* inner = nullptr;
};

TEST_F(ClassFactoryTest, AggregatedTheObjectHandsOutOnlyItsInnerUnknownAndDelegatesToTheOuter) {
    Outer outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(&outer, IID_IDeviceLink, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ASSERT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    EXPECT_EQ(outer.references, 1u); // the inner object keeps no reference to its outer
    IDeviceLink* link = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IDeviceLink, reinterpret_cast<void**>(&link)), S_OK);
    EXPECT_EQ(outer.references, 2u); // counted on the outer object
    IUnknown* identity = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer)); // the aggregate's identity
    EXPECT_EQ(outer.references, 3u);
    identity->Release();
    link->Release();
    EXPECT_EQ(outer.references, 1u);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, TheModuleStaysWhileAnObjectOrAServerLockIsLeft) {
    IDeviceLink* first = NewLink();
    IDeviceLink* second = NewLink();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    first->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    second->AddRef();
    second->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    second->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    EXPECT_EQ(factory_->LockServer(1), S_OK);
    EXPECT_EQ(factory_->LockServer(1), S_OK);
    EXPECT_EQ(factory_->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory_->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // A server lock and an object each hold the module, and the lock outlives the object.
    EXPECT_EQ(factory_->LockServer(1), S_OK);
    IDeviceLink* underLock = NewLink();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    underLock->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory_->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // Handing out and releasing the factory itself holds nothing.
    factory_->AddRef();
    factory_->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, IDispatchOfTheObjectReachesTheSameStateAsItsFunctionTable) {
    IDeviceLink* link = NewLink();
    LPOLESTR names[] = {const_cast<LPOLESTR>(platform::AsOleText(u"ParDWord")),
                        const_cast<LPOLESTR>(platform::AsOleText(u"timeout"))};
    DISPID ids[2] = {};
    EXPECT_EQ(link->GetIDsOfNames(GUID{}, &names[0], 1, 0, &ids[0]), S_OK);
    EXPECT_EQ(link->GetIDsOfNames(GUID{}, &names[1], 1, 0, &ids[1]), S_OK);
    EXPECT_EQ(ids[0], 0x60020017);
    EXPECT_EQ(ids[1], 0x60020008);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 2500;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &putId, 1, 1};
    EXPECT_EQ(link->Invoke(ids[1], GUID{}, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    SHORT timeout = 0;
    EXPECT_EQ(link->get_TimeOut(&timeout), S_OK);
    EXPECT_EQ(timeout, 2500);

    EXPECT_EQ(link->put_MsgOn(-5), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(link->Invoke(0x60020002, GUID{}, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, -5);
    // The object's own failures come back as an exception that carries them, as on Windows: no engine
    // before Init.
    VariantInit(&result);
    EXCEPINFO exception{};
    EXPECT_EQ(link->Invoke(0x60020000, GUID{}, 0, DISPATCH_PROPERTYGET, &none, &result, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, LINK_E_NOTREADY);
    EXPECT_NE(exception.bstrSource, nullptr);
    EXPECT_NE(exception.bstrDescription, nullptr);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    EXPECT_EQ(result.vt, VT_EMPTY);
    link->Release();
}

} // namespace
