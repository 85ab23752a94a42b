# The portable Linux release (cmake/portable-linux.cmake as toolchain, scripts/build-portable.sh): the
# same targets the Debian-linked build takes from Debian's packages, built from source and linked in.
# What stays outside is the desktop's own: glibc, X11, the system's OpenGL (GLX) and fontconfig.
set(KORVO_THIRD_PARTY ${KORVO_PORTABLE_PREFIX}/sources)
if(NOT EXISTS ${KORVO_THIRD_PARTY}/glfw3.done)
  message(FATAL_ERROR "The third-party sources are missing in ${KORVO_THIRD_PARTY}: build with scripts/build-portable.sh")
endif()

find_package(OpenGL REQUIRED)
set(KORVO_OPENGL OpenGL::GL)
find_package(ZLIB REQUIRED)
include(cmake/bundled.cmake)

# libcurl, HTTP and HTTPS only, with OpenSSL and zlib, as scripts/build-portable.sh installs it.
find_package(CURL CONFIG REQUIRED)
add_library(PkgConfig::KORVO_CURL ALIAS CURL::libcurl)

# wimlib's LZMS compressor and decompressor alone: the rest of wimlib (and its libxml2) is not needed.
set(wim ${KORVO_THIRD_PARTY}/wimlib)
set(wim_files compress decompress compress_common decompress_common lzms_common lzms_compress lzms_decompress
  lcpit_matchfinder divsufsort lzx_common lzx_compress lzx_decompress xpress_compress xpress_decompress
  x86_cpu_features util error)
list(TRANSFORM wim_files PREPEND ${wim}/src/)
list(TRANSFORM wim_files APPEND .c)
add_library(korvo_wimlib_lzms STATIC ${wim_files} ${PROJECT_SOURCE_DIR}/cmake/portable/wimlib_without_xml.c)
target_include_directories(korvo_wimlib_lzms PRIVATE ${wim})
target_include_directories(korvo_wimlib_lzms SYSTEM PUBLIC ${wim}/include)
target_compile_definitions(korvo_wimlib_lzms PRIVATE _GNU_SOURCE)
target_compile_options(korvo_wimlib_lzms PRIVATE -w)
set(KORVO_WIM_LIBRARY korvo_wimlib_lzms)
