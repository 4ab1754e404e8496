// Opens a drive, says what it is, reads a parameter, writes one and reads it back.
//
//   read_and_write [PORT]      PORT: COM3, /dev/ttyUSB0, tcp://host:port; default "sim", a virtual drive
#include <qvtdevice/Drive.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* port = argc > 1 ? argv[1] : "sim";
    qvtdevice::OpenOptions options;
    options.timeoutMs = 500;
    auto opened = qvtdevice::Drive::Open(port, options);
    if (!opened) {
        // Every failure says why, naming the line ("COM3 -> /dev/ttyUSB0: no such device").
        std::fprintf(stderr, "open %s: %s\n", port, opened.text.c_str());
        return 1;
    }
    qvtdevice::Drive& drive = *opened.value;

    const auto ident = drive.Identify();
    if (!ident) {
        std::fprintf(stderr, "ident: %s\n", ident.text.c_str());
        return 1;
    }
    std::printf("%s: %s, firmware %u.%u, %u history records\n", drive.Label().c_str(),
                ident.value.variant.c_str(), ident.value.firmwareSeries, ident.value.firmwareRevision,
                ident.value.historySize);

    // Read in the type the drive gives the number.
    const auto speed = drive.Read(1005);
    if (!speed) {
        std::fprintf(stderr, "read 1005: %s\n", speed.text.c_str());
        return 1;
    }
    std::printf("1005 = %lld\n", static_cast<long long>(speed.value.Integer()));

    // A value that does not fit the number is refused before anything is sent (Outcome::Invalid); a
    // verified write reads the value back and fails with Outcome::Mismatch on another.
    if (const auto written = drive.Write(1020, 4660, qvtdevice::ValueKind::Word, qvtdevice::Verify::ReadBack);
        !written) {
        std::fprintf(stderr, "write 1020: %s\n", written.text.c_str());
        return 1;
    }
    std::printf("1020 written and read back: 4660\n");
    return 0;
}
