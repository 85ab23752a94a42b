# The third-party libraries of the Windows build, compiled from the sources that
# scripts/fetch-windows-sources.sh unpacks into the build folder, under the target names the Linux
# build gets from Debian's packages (PkgConfig::IMGUI, glfw, GTest::gtest...).
enable_language(RC)

set(KORVO_THIRD_PARTY ${PROJECT_BINARY_DIR}/third_party CACHE PATH "where the third-party sources are unpacked")
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-windows-sources.sh ${KORVO_THIRD_PARTY}
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "The Windows build's third-party sources could not be fetched (scripts/fetch-windows-sources.sh)")
endif()

set(KORVO_OPENGL opengl32)
# Windows' own libraries.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

include(cmake/bundled.cmake)

# GoogleTest from Debian's own source copy (googletest package), built with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Fixtures made by Linux tools (release packages by kvpak) come from the Linux build beside this one.
set(KORVO_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH "the Linux build whose tools make the tests' fixtures")
add_custom_target(kvpak)
