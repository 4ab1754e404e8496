// A registry file of the fuzzer process's own, named by QVT_REGISTRY for the whole run and removed with its
// lock and temporary files when the process ends; in /dev/shm where there is one, since it is rewritten for
// every input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

inline std::string& ScratchRegistryPath() {
    static std::string path;
    return path;
}

// Call once, from LLVMFuzzerInitialize; name tells the fuzzers' files apart.
inline void UseScratchRegistry(const std::string& name) {
    std::error_code error;
    std::filesystem::path folder = "/dev/shm";
    if (!std::filesystem::is_directory(folder, error)) folder = std::filesystem::temp_directory_path(error);
    ScratchRegistryPath() = (folder / ("qvt-fuzz-" + name + "-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(std::random_device{}()) + ".reg"))
                                .string();
    ::setenv("QVT_REGISTRY", ScratchRegistryPath().c_str(), 1);
    std::atexit([] {
        for (const char* suffix : {"", ".lock", ".tmp"})
            std::remove((ScratchRegistryPath() + suffix).c_str());
    });
}

} // namespace fuzzsupport
