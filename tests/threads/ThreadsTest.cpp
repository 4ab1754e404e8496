// Objects of the library used from more than one thread at once, as a host with several threads uses
// them, against two virtual drives on two pseudo-terminals (COM3 and COM4) through the real port service,
// registered in a scratch registry file. Run under ThreadSanitizer by the test command, so that a data race
// fails the run even where every value comes back right.
//
// What each object promises: a Qvt object takes no locks (a host calls it from one thread at a time), so
// two threads that share one serialise their calls themselves; objects on different lines share nothing
// but the engine's process-wide variables. The port service object takes a mutex of its own in every call,
// so two threads may call one instance without any lock of theirs.
#include "data/SData.h"
#include "link/IDeviceLink.h"
#include "platform/ClassCreation.h"
#include "platform/Text.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"
#include "support/TestSupport.h"
#include "support/ThreadReport.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object);

namespace {

// Identification tags, lowest byte the first character.
constexpr LONG kTagVariant9 = 0x39545651; // "QVT9"
constexpr LONG kTagVariantA = 0x61545651; // "QVTa"
constexpr LONG kRegister5Default = 0x0505;
constexpr LONG kHistorySize = 65004;
constexpr std::int32_t kSliceLength = 97;
constexpr unsigned char kSliceEndMark = 0xAA;

// Enough rounds for the threads to overlap for a good while (a round is a few exchanges of about 0.1 ms
// each on a pseudo-terminal, several times that under the sanitizer), few enough to keep each case short.
constexpr int kRounds = 300;

using testsupport::ThreadReport;

std::string Hex(long value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

class HostString {
public:
    explicit HostString(const char16_t* text) : text_(SysAllocString(platform::AsOleText(text))) {}
    ~HostString() { SysFreeString(text_); }
    HostString(const HostString&) = delete;
    HostString& operator=(const HostString&) = delete;
    BSTR get() const { return text_; }

private:
    BSTR text_;
};

// A Qvt object made by the module's class factory, released with the holder.
class LinkHolder {
public:
    LinkHolder() {
        IClassFactory* factory = nullptr;
        if (FAILED(DllGetClassObject(CLSID_Qvt, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
            return;
        factory->CreateInstance(nullptr, IID_IDeviceLink, reinterpret_cast<void**>(&link_));
        factory->Release();
    }
    ~LinkHolder() {
        if (link_ != nullptr) link_->Release();
    }
    LinkHolder(const LinkHolder&) = delete;
    LinkHolder& operator=(const LinkHolder&) = delete;

    IDeviceLink* operator->() const { return link_; }
    explicit operator bool() const { return link_ != nullptr; }

    HRESULT Init(const char16_t* port) {
        HostString name(port);
        return link_->Init(name.get());
    }

private:
    IDeviceLink* link_ = nullptr;
};

// A register write read back: what a thread checks at every round.
void WriteAndReadBack(IDeviceLink* link, LONG number, LONG value, ThreadReport& report) {
    const HRESULT written = link->put_ParWord(number, 0, value);
    LONG read = -1;
    const HRESULT got = link->get_ParWord(number, 0, &read);
    if (written != S_OK || got != S_OK || read != value) {
        SHORT code = -1;
        link->get_ErrorCode(&code);
        report.Fail("parameter " + std::to_string(number) + ": wrote " + Hex(value) + " (" + Hex(written) +
                    "), read " + Hex(read) + " (" + Hex(got) + "), outcome " + std::to_string(code));
    }
}

// The history slice at offset 0: the engine reads the whole ring afresh, about 170 exchanges.
void FetchHistory(IDeviceLink* link, ThreadReport& report) {
    LONG size = -1;
    if (link->get_ParWord(kHistorySize, 0, &size) != S_OK) report.Fail("history size not read");
    BYTE request[5] = {0, 0, 0, 0, 0};
    std::vector<BYTE> slice(kSliceLength, 0x77);
    LONG length = kSliceLength;
    const HRESULT fetched = link->Packet(0, request, 5, slice.data(), &length);
    if (fetched != S_OK || length != kSliceLength || slice.back() != kSliceEndMark)
        report.Fail("history slice: " + Hex(fetched));
}

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.emplace("QVT_REGISTRY", (scratch_.Path() / "registry.reg").string().c_str());
        const std::string command =
            std::string(QVT_REGSVR_PROGRAM) + " " + QVT_PORTSERVICE_MODULE + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string slave, error;
        // Two drives that answer the identification differently, so that a reply reaching the wrong
        // object shows.
        ASSERT_TRUE(drive3_.Start(QVT_SIM_PROGRAM, {"--variant", "9", "--history-fill", "20"}, slave, error))
            << error;
        com3_.emplace("QVT_PORT_COM3", slave.c_str());
        ASSERT_TRUE(drive4_.Start(QVT_SIM_PROGRAM, {"--variant", "a", "--history-fill", "30"}, slave, error))
            << error;
        com4_.emplace("QVT_PORT_COM4", slave.c_str());
    }

    testsupport::ScratchDir scratch_;
    std::optional<testsupport::ScopedEnv> registry_;
    testsupport::SimProcess drive3_;
    testsupport::SimProcess drive4_;
    std::optional<testsupport::ScopedEnv> com3_;
    std::optional<testsupport::ScopedEnv> com4_;
};

// Each thread makes its own object, opens its own line and works it; the shared engine variables change
// under both (identification and history size are read on both lines).
void WorkOwnLine(const char16_t* port, LONG identification, LONG valueBase, ThreadReport& report) {
    LinkHolder link;
    if (!link) return report.Fail("no object");
    if (link.Init(port) != S_OK) return report.Fail("Init failed");
    LONG tag = 0;
    if (link->get_ParDWord(65000, 0, &tag) != S_OK || tag != identification)
        report.Fail("identification " + Hex(tag));
    for (int round = 0; round < kRounds; ++round) {
        WriteAndReadBack(link.operator->(), 1020, (valueBase + round) & 0xFFFF, report);
        LONG value = -1;
        if (link->get_ParWord(1005, 0, &value) != S_OK || value != kRegister5Default)
            report.Fail("register 5 read " + Hex(value));
        if (round % 100 == 50) FetchHistory(link.operator->(), report);
    }
}

TEST_F(ThreadsTest, TwoObjectsOnTwoLinesWorkAtOnceEachWithItsOwnValues) {
    ThreadReport first, second;
    std::thread one(WorkOwnLine, u"COM:3", kTagVariant9, 0x1000, std::ref(first));
    std::thread two(WorkOwnLine, u"COM:4", kTagVariantA, 0x7000, std::ref(second));
    one.join();
    two.join();
    EXPECT_TRUE(first.Clean()) << "COM3: " << first.Text();
    EXPECT_TRUE(second.Clean()) << "COM4: " << second.Text();
}

TEST_F(ThreadsTest, OneObjectSharedByTwoThreadsThatTakeTurnsUnderTheirLock) {
    LinkHolder link;
    ASSERT_TRUE(link);
    ASSERT_EQ(link.Init(u"COM:3"), S_OK);
    std::mutex turns;
    // Each thread its own register, and the settings members in between, all under the host's lock.
    auto work = [&](LONG number, LONG valueBase, ThreadReport& report) {
        for (int round = 0; round < kRounds; ++round) {
            std::lock_guard<std::mutex> turn(turns);
            WriteAndReadBack(link.operator->(), number, (valueBase + round) & 0xFFFF, report);
            LONG success = 0;
            SHORT address = -1;
            if (link->get_Success(&success) != S_OK || success != 1) report.Fail("Success not 1");
            if (link->put_TimeOut(static_cast<SHORT>(500 + round % 7)) != S_OK ||
                link->get_Address(&address) != S_OK)
                report.Fail("settings members failed");
        }
    };
    ThreadReport first, second;
    std::thread one(work, 1020, 0x2000, std::ref(first));
    std::thread two(work, 1021, 0x5000, std::ref(second));
    one.join();
    two.join();
    EXPECT_TRUE(first.Clean()) << first.Text();
    EXPECT_TRUE(second.Clean()) << second.Text();
}

TEST_F(ThreadsTest, OnePortServiceInstanceTakesCallsFromTwoThreadsWithoutTheirLock) {
    CComPort port;
    ASSERT_EQ(port.open("COM:3,9600,E,8,1"), 1) << platform::LastCreationFailure();
    // Two engines on the one line, each on its own thread, with no lock between them: their requests and
    // replies interleave on the line, so an exchange may get the other's reply, a garbled frame or none.
    // The service must stay whole through that (the sanitizer watches its state) and answer every call
    // with an outcome the engine knows.
    auto work = [&](ThreadReport& report) {
        QvtProtocol engine;
        engine.ComPort = &port;
        engine.SetTimeout(200);
        for (int round = 0; round < kRounds / 5; ++round) {
            SData value;
            const int outcome = engine.ReadParameter(1005, 0, &value);
            if (outcome != 0 && outcome != 1 && outcome != 3 && outcome != 111)
                report.Fail("outcome " + std::to_string(outcome));
        }
    };
    ThreadReport first, second;
    std::thread one(work, std::ref(first));
    std::thread two(work, std::ref(second));
    one.join();
    two.join();
    EXPECT_TRUE(first.Clean()) << first.Text();
    EXPECT_TRUE(second.Clean()) << second.Text();

    // Alone on the line again, an engine is back in step within a few exchanges.
    QvtProtocol engine;
    engine.ComPort = &port;
    engine.SetTimeout(500);
    int outcome = -1;
    unsigned long value = 0;
    for (int attempt = 0; attempt < 3 && outcome != 0; ++attempt) {
        SData read;
        outcome = engine.ReadParameter(1005, 0, &read);
        read.GetData(value);
    }
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(value, static_cast<unsigned long>(kRegister5Default));
}

} // namespace
