// The program's entry: the port service is created through the system's COM runtime, which the thread
// must join before the first line opens.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (FAILED(::CoInitialize(nullptr))) {
        std::fprintf(stderr, "CoInitialize failed\n");
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    ::CoUninitialize();
    return status;
}
