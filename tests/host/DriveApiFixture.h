// The object and the port service registered in a registry file of the suite's own, so that the C++ API
// finds them by their ProgIDs as a program does; the virtual drive is started by the API for the port
// "sim".
#pragma once

#include "qvtdevice/Drive.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace hosttest {

inline bool Register(const char* module) {
    const std::string command = std::string(QVT_REGSVR_PROGRAM) + " " + module + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

class DriveApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchDir();
        registry_ = (scratch_->Path() / "both.reg").string();
        ::setenv("QVT_REGISTRY", registry_.c_str(), 1);
        registered_ = Register(QVT_DEVICE_MODULE) && Register(QVT_PORTSERVICE_MODULE);
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(registered_) << "regsvr could not register the modules"; }

    static std::unique_ptr<qvtdevice::Drive> OpenSim(const std::string& simOptions = {}, int timeoutMs = 1000,
                                                     const std::string& traceFile = {}) {
        qvtdevice::OpenOptions options;
        options.simOptions = simOptions;
        options.timeoutMs = timeoutMs;
        options.traceFile = traceFile;
        auto opened = qvtdevice::Drive::Open("sim", options);
        EXPECT_TRUE(opened.ok()) << opened.text;
        return std::move(opened.value);
    }

    static inline testsupport::ScratchDir* scratch_ = nullptr;
    static inline std::string registry_;
    static inline bool registered_ = false;

    testsupport::ScopedEnv registryVariable_{"QVT_REGISTRY", registry_.c_str()};
    testsupport::ScopedEnv simProgram_{"QVT_SIM_PROGRAM", QVT_SIM_PROGRAM};
    testsupport::ScopedEnv noTrace_{"QVT_TRACE", nullptr};
};

} // namespace hosttest
