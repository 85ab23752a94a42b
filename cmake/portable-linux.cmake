# Toolchain of the portable Linux release: the host's g++ against a Debian 11 root (glibc 2.31) as its
# system root, so that every glibc symbol the program takes is one Debian 11 has. The libraries the
# desktop does not ship (libcurl, wimlib's LZMS, libarchive, GLFW, Dear ImGui, OpenSSL, zlib) are linked
# in statically: OpenSSL and zlib from the root's -dev packages, the others built from source by
# scripts/build-portable.sh (libcurl into KORVO_PORTABLE_PREFIX) and cmake/portable.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVO_SYSROOT "$ENV{KORVO_SYSROOT}" CACHE PATH "the Debian 11 root the program is built against")
set(KORVO_PORTABLE_PREFIX "$ENV{KORVO_PORTABLE_PREFIX}" CACHE PATH "where the statically built libraries stand")
set(KORVO_PORTABLE ON CACHE BOOL "" FORCE)
set(CMAKE_SYSROOT ${KORVO_SYSROOT})
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_FIND_ROOT_PATH ${KORVO_PORTABLE_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
# pkg-config (fontconfig) reads the root's .pc files, and its paths are the root's.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KORVO_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} "${KORVO_SYSROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${KORVO_SYSROOT}/usr/share/pkgconfig")
# The C++ runtime goes inside the program: the desktop's libstdc++ may be older than the compiler's.
# The compiler's own library folder (the host's /usr/lib/x86_64-linux-gnu) comes after the root's, and
# the start files are the root's: a newer glibc's crt1.o leaves the program's constructors to a libc that
# runs them, which 2.31 does not.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${KORVO_SYSROOT}/usr/lib/x86_64-linux-gnu/ -L${KORVO_SYSROOT}/usr/lib/x86_64-linux-gnu \
-static-libstdc++ -static-libgcc -Wl,--as-needed")
