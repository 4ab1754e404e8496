set(CMAKE_C_COMPILER ${QVT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QVT_MINGW_TRIPLE}-windres)
set(QVT_WIDL ${QVT_MINGW_TRIPLE}-widl)
set(CMAKE_FIND_ROOT_PATH /usr/${QVT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# A fully static runtime: the DLLs and test programs import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup")

# ctest runs the Windows programs under Wine in the prefix that the test script made.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run;${QVT_WINE_BITS})
