# Small helpers every subsystem's CMakeLists uses.

# korvo_library(NAME SOURCES ... DEPS ...): a static library of one subsystem, included as "folder/file.h".
function(korvo_library name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${K_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${K_DEPS})
endfunction()

# korvo_test(NAME SOURCES ... DEPS ... [LABELS ...]): a GoogleTest program whose cases CTest runs one by one.
# Label "thread" marks the tests that the ThreadSanitizer build runs. LOCKS names resources (CTest's
# RESOURCE_LOCK) that no two tests may hold at once, such as the stand-in Steam process. PROCESSORS is how
# many of ctest's -j slots each case takes (a window on Xvfb draws on several cores).
function(korvo_test name)
  cmake_parse_arguments(K "" "PROCESSORS" "SOURCES;DEPS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_DEPS} korvo_test_support GTest::gtest_main)
  if(NOT K_LABELS)
    set(K_LABELS plain)
  endif()
  set(locks)
  if(K_LOCKS)
    set(locks RESOURCE_LOCK "${K_LOCKS}")
  endif()
  if(NOT K_PROCESSORS)
    set(K_PROCESSORS 1)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${K_LABELS}" ${locks} PROCESSORS ${K_PROCESSORS}
               ENVIRONMENT "KORVO_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
