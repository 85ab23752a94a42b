# Cross build of the Windows program with Debian's mingw-w64 (posix threads), linked statically so that
# KorvoLauncher.exe needs no DLL beside it. Tests run under Wine (scripts/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVO_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KORVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVO_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No .pc file of the build machine may leak into the Windows program.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${KORVO_MINGW}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs are started through Wine with a prefix of their own in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
