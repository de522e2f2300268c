# Cross-builds the Windows editions on Debian with MinGW-w64 (package
# g++-mingw-w64-x86-64-posix). The posix thread model gives std::thread and
# std::mutex; the runtime libraries are linked statically so that each .exe
# runs on its own, under Windows and under Wine.
#
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RSS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RSS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RSS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RSS_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RSS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine; tools/test_windows.sh sets WINEPREFIX.
find_program(RSS_WINE wine)
if(RSS_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${RSS_WINE})
endif()
