// The calling thread's error information: handed over once, kept per thread, and the references it holds
// given back when it is replaced or cleared.
#include "platform/ErrorInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::u16string TextOf(BSTR text) {
    return text == nullptr ? u"" : std::u16string(platform::FromOleText(text), SysStringLen(text));
}

TEST(ErrorInfo, APostedTextIsHandedOverOnceWithItsSource) {
    platform::PostErrorInfo(u"Qvt.Test", u"COM3 -> /dev/ttyUSB0: no such device");
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_NE(info, nullptr);
    BSTR source = nullptr, description = nullptr;
    EXPECT_EQ(info->GetSource(&source), S_OK);
    EXPECT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(TextOf(source), u"Qvt.Test");
    EXPECT_EQ(TextOf(description), u"COM3 -> /dev/ttyUSB0: no such device");
    SysFreeString(source);
    SysFreeString(description);
    info->Release();
    // Taken: nothing is left for the next caller.
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(platform::TakeErrorDescription(), u"");

    platform::PostErrorInfo(u"Qvt.Test", u"first");
    platform::PostErrorInfo(u"Qvt.Test", u"second");
    EXPECT_EQ(platform::TakeErrorDescription(), u"second");
    platform::PostErrorInfo(u"Qvt.Test", u"cleared");
    platform::ClearErrorInfo();
    EXPECT_EQ(platform::TakeErrorDescription(), u"");
}

TEST(ErrorInfo, EachThreadSeesOnlyItsOwn) {
    platform::PostErrorInfo(u"Qvt.Test", u"this thread's");
    std::u16string seenThere = u"unset", ownThere;
    std::thread other([&] {
        seenThere = platform::TakeErrorDescription();
        platform::PostErrorInfo(u"Qvt.Test", u"the other thread's");
        ownThere = platform::TakeErrorDescription();
        platform::PostErrorInfo(u"Qvt.Test", u"left when the thread ends");
    });
    other.join();
    EXPECT_EQ(seenThere, u"");
    EXPECT_EQ(ownThere, u"the other thread's");
    EXPECT_EQ(platform::TakeErrorDescription(), u"this thread's");
}

// Counts its references; the thread's slot must take one and give it back.
class CountedErrorInfo : public IErrorInfo {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return E_NOTIMPL; }
    ULONG references = 1;
};

TEST(ErrorInfo, TheThreadHoldsOneReferenceUntilReplacedClearedOrTaken) {
    CountedErrorInfo replaced, cleared, taken;
    EXPECT_EQ(SetErrorInfo(0, &replaced), S_OK);
    EXPECT_EQ(replaced.references, 2u);
    SetErrorInfo(0, &cleared);
    EXPECT_EQ(replaced.references, 1u);
    platform::ClearErrorInfo();
    EXPECT_EQ(cleared.references, 1u);
    SetErrorInfo(0, &taken);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    EXPECT_EQ(info, &taken);
    EXPECT_EQ(taken.references, 2u) << "the caller's now";
    info->Release();
}

} // namespace
