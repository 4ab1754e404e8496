// qvt-tour: a short tour of a drive through the protocol engine, as a host would take it. It opens the
// line through the port service, identifies the drive, reads a few parameters, writes one and reads it
// back, reads the status and downloads the history.
//
//   qvt-tour [COMn] [timeout-ms]
#include "data/SData.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* OutcomeText(int outcome) {
    switch (outcome) {
    case QvtProtocol::kOutcomeSuccess:
        return "ok";
    case QvtProtocol::kOutcomeRefused:
        return "refused by the drive";
    case QvtProtocol::kOutcomeCheckError:
        return "reply damaged on the line (check byte)";
    case QvtProtocol::kOutcomeNoReply:
        return "no reply within the timeout";
    default:
        return "unknown outcome";
    }
}

class Tour {
public:
    explicit Tour(QvtProtocol& engine) : engine_(engine) {}

    // Reads one parameter and prints it; returns false when the read failed.
    bool Show(const char* label, int number, double* valueOut = nullptr) {
        SData value;
        const int outcome = engine_.ReadParameter(number, 0, &value);
        if (outcome != QvtProtocol::kOutcomeSuccess) {
            std::printf("  %-30s (%5d)  %s\n", label, number, OutcomeText(outcome));
            ++failures_;
            return false;
        }
        std::string text;
        value.GetData(&text);
        std::string hex;
        value.GetDataHex(&hex);
        std::printf("  %-30s (%5d)  %-12s %s\n", label, number, text.c_str(), hex.c_str());
        if (valueOut != nullptr) value.GetData(*valueOut);
        return true;
    }

    void ShowVariant() {
        SData value;
        const int outcome = engine_.ReadParameter(65000, 0, &value);
        if (outcome != QvtProtocol::kOutcomeSuccess) {
            std::printf("  %-30s (%5d)  %s\n", "variant", 65000, OutcomeText(outcome));
            ++failures_;
            return;
        }
        // The tag travels as four character codes, the first in the lowest byte.
        char tag[5] = {};
        value.BufferGet(tag);
        std::printf("  %-30s (%5d)  %s\n", "variant", 65000, tag);
    }

    void WriteAndReadBack(const char* label, int number, unsigned short newValue) {
        SData value(newValue);
        const int outcome = engine_.WriteParameter(number, 0, &value);
        const std::string writeLabel = std::string("write ") + label;
        std::printf("  %-30s (%5d)  %-12u %s\n", writeLabel.c_str(), number, newValue, OutcomeText(outcome));
        if (outcome != QvtProtocol::kOutcomeSuccess) {
            ++failures_;
            return;
        }
        double readBack = -1;
        if (Show("read back", number, &readBack) && readBack != newValue) {
            std::printf("  the drive holds %.0f, not the value written\n", readBack);
            ++failures_;
        }
    }

    void DownloadHistory() {
        const int records = QvtProtocol::HistoryCount.load();
        std::vector<unsigned char> slice(static_cast<std::size_t>(records) * QvtProtocol::kHistoryRecordSize +
                                         1);
        unsigned char request[5] = {0, 0, 0, 0, 0}; // offset 0: read the history afresh from the drive
        std::int32_t length = static_cast<std::int32_t>(slice.size());
        const auto start = std::chrono::steady_clock::now();
        const int outcome = engine_.ExchangePacket(0, request, sizeof request, slice.data(), &length);
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (outcome != QvtProtocol::kOutcomeSuccess) {
            std::printf("  history: %s\n", OutcomeText(outcome));
            ++failures_;
            return;
        }
        int events = 0;
        std::printf("  %d records in %.2f s; the recorded events:\n", records, elapsed);
        std::printf("     record  number  mask    data\n");
        for (int i = 0; i < records; ++i) {
            const unsigned char* record =
                &slice[static_cast<std::size_t>(i) * QvtProtocol::kHistoryRecordSize];
            if (record[0] == 0) continue;
            ++events;
            std::printf("     %6d  %6u  0x%04X  0x%02X\n", i, record[0], record[2] | (record[3] << 8),
                        record[6]);
        }
        if (events == 0) std::printf("     (none)\n");
    }

    int Failures() const { return failures_; }

private:
    QvtProtocol& engine_;
    int failures_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const char* port = argc > 1 ? argv[1] : "COM1";
    const int timeout = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (std::strncmp(port, "COM", 3) != 0 || timeout <= 0 || timeout > 65535) {
        std::fprintf(stderr, "usage: qvt-tour [COMn] [timeout-ms]\n");
        return 2;
    }
    const std::string lineSettings = "COM:" + std::string(port + 3) + ",9600,E,8,1";

    CComPort line;
    if (line.open(lineSettings.c_str()) != 1) {
        std::fprintf(stderr,
                     "qvt-tour: cannot open %s (%s): is the port service registered and the port mapped?\n",
                     port, lineSettings.c_str());
        return 1;
    }
    QvtProtocol engine;
    engine.ComPort = &line;
    engine.SetTimeout(static_cast<unsigned short>(timeout));
    Tour tour(engine);

    std::printf("A drive on %s (%s), reply timeout %d ms\n\n", port, lineSettings.c_str(), timeout);
    std::printf("Identification\n");
    tour.ShowVariant();
    tour.Show("firmware series", 65003);
    tour.Show("firmware revision", 65004);
    tour.Show("history records kept", 65011);

    std::printf("\nParameters\n");
    tour.Show("register 0", 1000);
    tour.Show("register 2", 1002);
    tour.Show("indexed value 0", 1130);
    tour.Show("entry 0, field 0", 2000);
    tour.Show("entry 0, field 1", 2001);
    tour.Show("register 18, bit 0", 3130);
    tour.Show("registers 31 and 111", 3150);
    tour.Show("status", 65001);

    std::printf("\nA write, read back\n");
    tour.WriteAndReadBack("register 20", 1020, 4660);

    std::printf("\nHistory\n");
    tour.DownloadHistory();

    line.close();
    std::printf("\n%s\n", tour.Failures() == 0 ? "Tour complete." : "Tour complete, with failures.");
    return tour.Failures() == 0 ? 0 : 1;
}
