// Reads a few parameters at once, three times a second apart: each value or its own failure.
//
//   poll_many [PORT]           default "sim", a virtual drive
#include <qvtdevice/Drive.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const char* port = argc > 1 ? argv[1] : "sim";
    auto opened = qvtdevice::Drive::Open(port);
    if (!opened) {
        std::fprintf(stderr, "open %s: %s\n", port, opened.text.c_str());
        return 1;
    }
    // 1128 is not a number every drive answers: its failure stays its own.
    const std::vector<qvtdevice::Parameter> numbers = {1005, 1006, 1128, 3150};
    for (int poll = 0; poll < 3; ++poll) {
        if (poll > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto reads = opened.value->ReadMany(numbers);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (reads[i])
                std::printf("%d=%lld ", numbers[i].number, static_cast<long long>(reads[i].value.Integer()));
            else
                std::printf("%d: %s ", numbers[i].number, reads[i].text.c_str());
        }
        std::printf("\n");
    }
    return 0;
}
