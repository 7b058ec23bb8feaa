# Shared compiler settings, ccache and helpers for the layer libraries.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The launcher carries the cache settings, so that every way of building (the scripts,
  # or cmake --build on one target) uses the same cache and can cache precompiled headers.
  if(DEFINED ENV{CCACHE_DIR})
    set(QUORLITEX_CCACHE_DIR "$ENV{CCACHE_DIR}")
  else()
    set(QUORLITEX_CCACHE_DIR "$ENV{HOME}/.cache/quorlitex-ccache")
  endif()
  set(QUORLITEX_CCACHE_LAUNCHER
      ${CMAKE_COMMAND} -E env "CCACHE_DIR=${QUORLITEX_CCACHE_DIR}"
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${QUORLITEX_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUORLITEX_CCACHE_LAUNCHER})
endif()

# Optimised, but with assertions kept and without debug info (keeps links fast).
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_RELEASE "-O2")

# Geometry decides on literal thresholds: no FMA contraction, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(QUORLITEX_ROOT ${CMAKE_SOURCE_DIR})

# quorlitex_pch(<target>): precompiled standard-library headers.
function(quorlitex_pch target)
  target_precompile_headers(${target} PRIVATE
    <algorithm> <array> <atomic> <cstdint> <cstring> <deque> <functional> <map>
    <memory> <optional> <set> <sstream> <string> <unordered_map> <unordered_set>
    <utility> <vector>)
endfunction()

# quorlitex_layer(<name> <dir> [DEPS ...]): a static library of every .cpp under <dir>
# (tests excluded), with the repository root as include path.
function(quorlitex_layer name dir)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  if(NOT srcs)
    # Header-only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${QUORLITEX_ROOT})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${QUORLITEX_ROOT})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  quorlitex_pch(${name})
endfunction()

# quorlitex_tests(<name> <dir> LIBS ... [EXCLUDE regex ...]): one GoogleTest program of every
# .cpp in <dir> (less those matching an EXCLUDE pattern), each test registered with CTest.
function(quorlitex_tests name dir)
  cmake_parse_arguments(T "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(pattern IN LISTS T_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${QUORLITEX_ROOT})
  target_compile_definitions(${name} PRIVATE
    QUORLITEX_TEST_DATA_DIR="${dir}/data" QUORLITEX_SOURCE_DIR="${QUORLITEX_ROOT}")
  quorlitex_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ENVIRONMENT "QUORLITEX_TESTING=1;OMP_WAIT_POLICY=passive")
endfunction()

# quorlitex_gl_tests(<name> <dir> LIBS ...): one GoogleTest program of every .cpp in <dir>
# that needs an OpenGL context. The harness's main makes a 4.3 core context; the program is one
# CTest test run by cmake/run-headless.sh (Xvfb, timeout, fresh HOME and XDG folders), so
# that Xvfb starts once per program.
function(quorlitex_gl_tests name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quorlitex_gl_test_harness GTest::gtest
                        GTest::gmock)
  target_include_directories(${name} PRIVATE ${QUORLITEX_ROOT})
  target_compile_definitions(${name} PRIVATE
    QUORLITEX_TEST_DATA_DIR="${dir}/data" QUORLITEX_SOURCE_DIR="${QUORLITEX_ROOT}")
  quorlitex_pch(${name})
  add_test(NAME ${name} COMMAND ${QUORLITEX_ROOT}/cmake/run-headless.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "QUORLITEX_TESTING=1")
endfunction()
