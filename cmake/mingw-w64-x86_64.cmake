# Cross build for 64-bit Windows with MinGW-w64 on Linux; the programs it
# makes run on the build machine under Wine (cmake/wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSAM_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix compilers: before GCC 13 the -win32 ones ship a libstdc++
# without std::thread, std::mutex and the rest of the thread support library.
set(CMAKE_C_COMPILER ${TESSAM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSAM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSAM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSAM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Users unpack the zip and run tessam.exe as it is: no MinGW runtime DLLs
# may be needed beside it, only those every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The static runtime brings its symbol tables along; a release has no use
# for them, and they make up most of the download.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
