# Third-party libraries built from Debian's source packages (scripts/fetch-windows-sources.sh unpacks them
# into KORVO_THIRD_PARTY), under the target names the Debian-linked build gets from Debian's packages:
# GLFW (glfw), Dear ImGui with its GLFW and OpenGL 3 backends (PkgConfig::IMGUI, linked with
# KORVO_OPENGL), stb's headers and libarchive with zlib (deflate) as its one outside library
# (PkgConfig::KORVO_ARCHIVE). Used by the Windows build and the portable Linux release.

# Third-party code is built as its makers ship it: its warnings are not ours to fix.
set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
add_subdirectory(${KORVO_THIRD_PARTY}/glfw3 ${PROJECT_BINARY_DIR}/glfw EXCLUDE_FROM_ALL SYSTEM)

set(imgui ${KORVO_THIRD_PARTY}/imgui)
add_library(korvo_imgui STATIC ${imgui}/imgui.cpp ${imgui}/imgui_draw.cpp ${imgui}/imgui_tables.cpp
  ${imgui}/imgui_widgets.cpp ${imgui}/imgui_demo.cpp
  ${imgui}/backends/imgui_impl_glfw.cpp ${imgui}/backends/imgui_impl_opengl3.cpp)
target_include_directories(korvo_imgui SYSTEM PUBLIC ${imgui})
target_link_libraries(korvo_imgui PUBLIC glfw ${KORVO_OPENGL})
# Its checks stay on, as in Debian's build: the page tests rely on them to stop at a broken stack.
target_compile_options(korvo_imgui PRIVATE -w -UNDEBUG)
add_library(PkgConfig::IMGUI ALIAS korvo_imgui)

# stb is header-only; Debian's package puts its headers under stb/.
file(MAKE_DIRECTORY ${KORVO_THIRD_PARTY}/include)
file(CREATE_LINK ${KORVO_THIRD_PARTY}/libstb ${KORVO_THIRD_PARTY}/include/stb SYMBOLIC)
include_directories(SYSTEM ${KORVO_THIRD_PARTY}/include)

# libarchive for the .zip mods, built static.
foreach(feature OPENSSL LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX LIBGCC CNG MBEDTLS NETTLE
        TAR CPIO CAT XATTR ACL ICONV TEST INSTALL WERROR)
  set(ENABLE_${feature} OFF CACHE BOOL "" FORCE)
endforeach()
set(ENABLE_ZLIB ON CACHE BOOL "" FORCE)
set(POSIX_REGEX_LIB NONE CACHE STRING "" FORCE)
add_subdirectory(${KORVO_THIRD_PARTY}/libarchive ${PROJECT_BINARY_DIR}/libarchive EXCLUDE_FROM_ALL SYSTEM)
target_include_directories(archive_static SYSTEM INTERFACE ${KORVO_THIRD_PARTY}/libarchive/libarchive)
target_compile_definitions(archive_static INTERFACE LIBARCHIVE_STATIC)
target_compile_options(archive_static PRIVATE -w)
add_library(PkgConfig::KORVO_ARCHIVE ALIAS archive_static)

