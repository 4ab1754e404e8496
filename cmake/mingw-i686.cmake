# Cross build for 32-bit Windows (the product's bitness) with the posix thread model,
# which is the one that gives std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QVT_MINGW_TRIPLE i686-w64-mingw32)
set(QVT_WINE_BITS 32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
