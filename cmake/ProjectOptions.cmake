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
      "CCACHE_INODECACHE=true"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${QUORLITEX_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUORLITEX_CCACHE_LAUNCHER})
endif()

# Optimised, but with assertions kept and without debug info (keeps links fast).
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_RELEASE "-O2")

# __FILE__ names sources relative to the repository: the unity groups include their sources by
# absolute path, and the compiler cache hashes only the map's right side, so a checkout in
# another folder reuses the cache.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

# Geometry decides on literal thresholds: no FMA contraction, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# GCC collects its own heap each time it has grown by a share of a small floor; with the
# precompiled headers loaded every collection walks hundreds of megabytes, and the test groups
# spent a fifth of their time there. A floor of 1 GB (and growth by 400 % before the next
# collection) leaves that work out for a few hundred megabytes more per compiler run; the
# objects are the same byte for byte.
option(QUORLITEX_GCC_LARGE_HEAP "Let GCC collect its heap seldom (faster, more memory)" ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QUORLITEX_GCC_LARGE_HEAP)
  add_compile_options("SHELL:--param ggc-min-expand=400" "SHELL:--param ggc-min-heapsize=1048576")
endif()

# A compiler run of the larger groups takes up to 2 GB: Ninja runs no more of them at once
# than the machine's memory holds, whatever the number of jobs asked for.
cmake_host_system_information(RESULT quorlitex_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR quorlitex_compile_jobs "${quorlitex_memory_mb} / 2048")
if(quorlitex_compile_jobs LESS 1)
  set(quorlitex_compile_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS quorlitex_compile=${quorlitex_compile_jobs})
set(CMAKE_JOB_POOL_COMPILE quorlitex_compile)

# With GCC every C++ source compiles with OpenMP on, used or not: the targets share precompiled
# headers (quorlitex_pch), and GCC takes one only where _OPENMP is defined alike.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_package(OpenMP REQUIRED COMPONENTS CXX)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${OpenMP_CXX_FLAGS}>)
endif()

# LLVM's linker (Debian's lld) where it is installed: the test and benchmark programs link
# every layer, which takes the default linker several times as long.
option(QUORLITEX_USE_LLD "Link with lld when it is installed" ON)
find_program(QUORLITEX_LLD ld.lld)
if(QUORLITEX_USE_LLD AND QUORLITEX_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(QUORLITEX_ROOT ${CMAKE_SOURCE_DIR})

# Unity build: each library and test program compiles its sources in groups of up to
# QUORLITEX_UNITY_BATCH_SIZE files, one compiler run per group (most of a file's compile time
# is in the headers it shares with its neighbours). cmake/unity-groups.py keeps files that
# define the same file-local name (anonymous-namespace helpers, statics, constants) in
# different groups; it runs at every configure, so scripts/build.sh regroups after edits.
# Sources added to a target after quorlitex_unity(), and sources with compile settings of their
# own (set them before the target is made), compile on their own.
option(QUORLITEX_UNITY_BUILD "Compile the sources of each target in groups" ON)
set(QUORLITEX_UNITY_BATCH_SIZE 8 CACHE STRING "Most sources per group of the unity build")
# Test code compiles unoptimised, so the headers a group shares are a larger part of its time
# than in the optimised libraries: larger groups there.
set(QUORLITEX_TEST_UNITY_BATCH_SIZE 24 CACHE STRING "Most sources per group of a test program")
find_program(QUORLITEX_PYTHON3 python3)
# Sources that always compile on their own (relative to the repository root): the table's
# lookup is kept apart from the validator so that a program may link without a table.
# spacenavd's header brings Xlib's macros (None, Unsorted, ...), which break later Qt headers.
set(QUORLITEX_UNITY_ALONE
    foundation/deployment/ResourceFileTable.cpp
    # The signal class has members named emit: no Qt header (with its keyword macros) may come
    # before it in one run.
    foundation/tests/EventsSignalTest.cpp
    QuorlitexGUI/src/Standalone/GUI/mouse3d/SpnavReportSource.cpp
    # The file loader and its tests stay out of the GUI groups (their tests build a program of
    # their own around the controller).
    QuorlitexGUI/src/Standalone/GUI/application/FileLoader.cpp
    QuorlitexGUI/tests/FileLoaderTest.cpp
    QuorlitexGUI/tests/LegacyRoadTest.cpp
    # The board import's run joins the load and the finalization: an object of its own, which
    # only programs that import boards pull in.
    QuorlitexGUI/src/Standalone/GUI/odbimport/BoardRun.cpp)

# quorlitex_unity(<target> [BATCH n]): the target's C++ sources compiled in groups (of up to n,
# QUORLITEX_UNITY_BATCH_SIZE by default).
function(quorlitex_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH ${QUORLITEX_UNITY_BATCH_SIZE})
  endif()
  if(NOT QUORLITEX_UNITY_BUILD OR NOT QUORLITEX_PYTHON3)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files "")
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\.(cpp|cc|cxx)$" AND NOT src MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE)
      file(RELATIVE_PATH relative ${QUORLITEX_ROOT} ${src})
      # A source with compile settings of its own compiles on its own.
      set(own "")
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                       SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(value ${src} TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(own ${property})
        endif()
      endforeach()
      if(EXISTS ${src} AND NOT own AND NOT relative IN_LIST QUORLITEX_UNITY_ALONE)
        list(APPEND files ${src})
      endif()
    endif()
  endforeach()
  if(NOT files)
    return()
  endif()
  execute_process(
    COMMAND ${QUORLITEX_PYTHON3} ${QUORLITEX_ROOT}/cmake/unity-groups.py
            ${U_BATCH} ${QUORLITEX_ROOT} ${files}
    OUTPUT_VARIABLE groups RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "unity groups of ${target} failed (${status}); its sources compile one by one")
    return()
  endif()
  string(REPLACE "\n" ";" groups "${groups}")
  set(ids "")
  foreach(line IN LISTS groups)
    if(line MATCHES "^([0-9]+)\t(.+)$")
      list(APPEND members_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      list(APPEND ids ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES ids)
  # Our own group files rather than CMake's: they include their sources relative to the
  # repository root (an include path of every target), so their text is the same in every
  # checkout and the compiler cache finds them from any folder. A group of one stays a
  # plain source.
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  foreach(id IN LISTS ids)
    list(LENGTH members_${id} count)
    if(count LESS 2)
      continue()
    endif()
    set(content "// Generated at configure time: these sources compile in one run.\n")
    foreach(src IN LISTS members_${id})
      file(RELATIVE_PATH relative ${QUORLITEX_ROOT} ${src})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${out}/${target}_${id}.cxx CONTENT "${content}" @ONLY)
    set_source_files_properties(${members_${id}} TARGET_DIRECTORY ${target}
                                PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${out}/${target}_${id}.cxx)
  endforeach()
  # A test fixture in an anonymous namespace is fine in its own file; GCC only warns because
  # the group includes the file.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# quorlitex_pch(<target> [header ...]): precompiled standard-library headers, and the given
# headers after them (GoogleTest for test programs, the common Qt classes for the GUI).
# With GCC the first target of a header list makes the precompiled header and later ones
# reuse it (the test programs, the only ones with GoogleTest, share their optimisation level): each one is
# 60-170 MB, and a separate copy per target doubled the build folder. GCC quietly falls back
# to the plain headers where a reused one does not fit (-Winvalid-pch says so); clang refuses
# such a header, so there each target keeps its own.
function(quorlitex_pch target)
  set(headers
    <algorithm> <array> <atomic> <cstdint> <cstring> <deque> <functional> <map>
    <memory> <optional> <set> <sstream> <string> <unordered_map> <unordered_set>
    <utility> <vector> ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  string(MD5 key "${headers}")
  get_property(owner GLOBAL PROPERTY QUORLITEX_PCH_${key})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY QUORLITEX_PCH_${key} ${target})
  endif()
endfunction()

# Headers every GUI source and GUI test reads (no OpenGL header: GLEW must come first).
set(QUORLITEX_QT_PCH <QObject> <QString> <QVariant> <QWidget> <QAbstractItemModel>)

# quorlitex_test_paths(<target> <data dir>): QuorlitexTestPaths.h for the target's sources, with
# quorlitex_test_data_dir() and quorlitex_source_dir(), defined in a generated source compiled on
# its own. Absolute paths stay out of the command lines and of the grouped sources, so that a
# checkout in another folder (a worktree, a CI clone) reuses the compiler cache.
function(quorlitex_test_paths target data_dir)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  file(CONFIGURE OUTPUT ${out}/QuorlitexTestPaths.h CONTENT
"#pragma once
#include <string>

// The test data folder of this test program, and the repository root.
std::string quorlitex_test_data_dir();
std::string quorlitex_source_dir();
")
  file(CONFIGURE OUTPUT ${out}/QuorlitexTestPaths.cpp CONTENT
"#include \"QuorlitexTestPaths.h\"

std::string quorlitex_test_data_dir() { return \"${data_dir}\"; }
std::string quorlitex_source_dir() { return \"${QUORLITEX_ROOT}\"; }
")
  target_sources(${target} PRIVATE ${out}/QuorlitexTestPaths.cpp)
  # It differs in every checkout, so the cache never holds it: keep its compile light.
  set_source_files_properties(${out}/QuorlitexTestPaths.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_include_directories(${target} PRIVATE ${out})
endfunction()

# quorlitex_test_options(<target>): test code compiles unoptimised (the libraries it tests stay
# at -O2): the tests' time is spent in the libraries, and -O0 compiles the GoogleTest-heavy
# sources in two thirds of the time -O1 takes.
set(QUORLITEX_TEST_OPTIMIZATION -O0 CACHE STRING "Optimisation of the test programs' own code")
function(quorlitex_test_options target)
  target_compile_options(${target} PRIVATE ${QUORLITEX_TEST_OPTIMIZATION})
endfunction()

# quorlitex_layer(<name> <dir> [DEPS ...] [EXCLUDE regex ...] [PCH header ...]): a static
# library of every .cpp under <dir> (tests and sources matching an EXCLUDE pattern left out),
# with the repository root as include path; PCH headers join the precompiled ones.
function(quorlitex_layer name dir)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(pattern IN LISTS L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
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
  quorlitex_pch(${name} ${L_PCH})
  quorlitex_unity(${name})
endfunction()

# GoogleTest programs register one CTest test per suite (cmake/GTestSuites.cmake), or with
# this off one per test case (gtest_discover_tests).
option(QUORLITEX_TESTS_PER_SUITE "One CTest test per GoogleTest suite" ON)
include(${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)

# quorlitex_tests(<name> <dir> LIBS ... [EXCLUDE regex ...]): one GoogleTest program of every
# .cpp in <dir> (less those matching an EXCLUDE pattern), each suite registered with CTest.
function(quorlitex_tests name dir)
  cmake_parse_arguments(T "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(pattern IN LISTS T_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${QUORLITEX_ROOT})
  quorlitex_pch(${name} <gtest/gtest.h>)
  quorlitex_test_options(${name})
  quorlitex_unity(${name} BATCH ${QUORLITEX_TEST_UNITY_BATCH_SIZE})
  quorlitex_test_paths(${name} ${dir}/data)
  if(QUORLITEX_TESTS_PER_SUITE)
    quorlitex_gtest_suites(${name} TIMEOUT 900
                           ENVIRONMENT "QUORLITEX_TESTING=1;OMP_WAIT_POLICY=passive")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "QUORLITEX_TESTING=1;OMP_WAIT_POLICY=passive")
  endif()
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
  quorlitex_pch(${name} <gtest/gtest.h>)
  quorlitex_test_options(${name})
  quorlitex_unity(${name} BATCH ${QUORLITEX_TEST_UNITY_BATCH_SIZE})
  quorlitex_test_paths(${name} ${dir}/data)
  add_test(NAME ${name} COMMAND ${QUORLITEX_ROOT}/cmake/run-headless.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "QUORLITEX_TESTING=1")
endfunction()
