// Reads parameter 1005 and the identification of the drive on the port given (the virtual drive when
// none is), through the installed C++ API.
#include <qvtdevice/Drive.h>

#include <cstdio>

int main(int argc, char** argv) {
    auto opened = qvtdevice::Drive::Open(argc > 1 ? argv[1] : "sim");
    if (!opened) return std::fprintf(stderr, "open: %s\n", opened.text.c_str()), 1;
    qvtdevice::Drive& drive = *opened.value;
    auto value = drive.Read(1005);
    auto ident = drive.Identify();
    if (!value) return std::fprintf(stderr, "read 1005: %s\n", value.text.c_str()), 1;
    if (!ident) return std::fprintf(stderr, "identify: %s\n", ident.text.c_str()), 1;
    std::printf("1005 = %lld\n", static_cast<long long>(value.value.Integer()));
    std::printf("%s, firmware %u.%u, %u history records\n", ident.value.variant.c_str(),
                ident.value.firmwareSeries, ident.value.firmwareRevision, ident.value.historySize);
    return 0;
}
