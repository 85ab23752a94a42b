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

# Windows looks for a DLL that is not one of its known DLLs in the program's folder first, and a
# downloaded program's first start is in Downloads, beside whatever else was downloaded. The DLLs of
# that kind the launcher imports are delay-loaded instead: import libraries of the same names, made
# here from mingw's, resolve them at their first call, after main has limited the search to System32
# (keep_library_search_in_system_folder). korvo_system_imports_only(target) links a program with them.
find_program(KORVO_NM ${KORVO_MINGW}-nm REQUIRED)
find_program(KORVO_DLLTOOL ${KORVO_MINGW}-dlltool REQUIRED)
set(KORVO_DELAY_IMPORTS ${PROJECT_BINARY_DIR}/delay-imports)
file(MAKE_DIRECTORY ${KORVO_DELAY_IMPORTS})
foreach(dll winhttp bcrypt opengl32)
  find_library(import_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
  execute_process(COMMAND ${KORVO_NM} -g --defined-only ${import_${dll}} OUTPUT_VARIABLE symbols
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "__imp_[A-Za-z0-9_@]+" symbols "${symbols}")
  list(TRANSFORM symbols REPLACE "^__imp_" "")
  list(REMOVE_DUPLICATES symbols)
  list(JOIN symbols "\n" exports)
  file(WRITE ${KORVO_DELAY_IMPORTS}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
  execute_process(COMMAND ${KORVO_DLLTOOL} --input-def ${KORVO_DELAY_IMPORTS}/${dll}.def --dllname ${dll}.dll
      --output-delaylib ${KORVO_DELAY_IMPORTS}/lib${dll}.a
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
function(korvo_system_imports_only target)
  # Searched before the compiler's own folders, so -lwinhttp and the like find these.
  target_link_directories(${target} BEFORE PRIVATE ${KORVO_DELAY_IMPORTS})
endfunction()
