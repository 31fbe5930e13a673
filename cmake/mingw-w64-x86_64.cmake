# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, so that std::thread
# and std::mutex of the tests link). The programs built are run through Wine where a test runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SIFT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SIFT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SIFT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SIFT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SIFT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program starts with no DLL of the toolchain beside it: the C++ runtime, libgcc and
# winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine in a prefix of the build's own, with the .NET and HTML installers that a
# fresh prefix offers switched off, so that nothing waits for an answer.
find_program(SIFT_WINE wine)
if(SIFT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix "WINEDLLOVERRIDES=mscoree,mshtml=" WINEDEBUG=-all
      ${SIFT_WINE})
endif()
