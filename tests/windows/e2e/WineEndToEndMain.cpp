// The program's entry: the port service is created through the system's COM runtime, which the thread
// must join before the first line opens. A copy of the program started in a helper mode runs only that.
#include "LineOwnerHelper.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>

int main(int argc, char** argv) {
    int helperResult = 0;
    if (e2e::RunLineOwnerHelper(argc, argv, helperResult)) return helperResult;
    ::testing::InitGoogleTest(&argc, argv);
    if (FAILED(::CoInitialize(nullptr))) {
        std::fprintf(stderr, "CoInitialize failed\n");
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    ::CoUninitialize();
    return status;
}
