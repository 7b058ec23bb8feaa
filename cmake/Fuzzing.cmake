# Compiler settings of the fuzz build: every library compiled with coverage instrumentation
# for libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (undefined behaviour stops
# the run), unoptimised and with line tables only, so that the build stays quick.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QUORLITEX_BUILD_FUZZ needs clang (libFuzzer); configure with "
                      "-DCMAKE_CXX_COMPILER=clang++ or use scripts/fuzz.sh")
endif()

set(QUORLITEX_SANITIZERS address,undefined)
# -O0 compiles the instrumented sources in half the time -O1 takes; the targets then run
# fewer inputs a second (every seed still runs). -O1 for long runs of a single target.
set(QUORLITEX_FUZZ_OPTIMIZATION -O0 CACHE STRING "Optimisation of the fuzz build")
set(CMAKE_CXX_FLAGS_RELEASE "${QUORLITEX_FUZZ_OPTIMIZATION} -gline-tables-only")
set(CMAKE_C_FLAGS_RELEASE "${QUORLITEX_FUZZ_OPTIMIZATION} -gline-tables-only")
# Without UBSan's object-size check: AddressSanitizer finds the accesses past an allocation and
# UBSan's vptr check the downcasts to a wrong class, and the check's code made the heavier
# sources compile a seventh longer.
add_compile_options(-fsanitize=fuzzer-no-link,${QUORLITEX_SANITIZERS} -fno-sanitize=object-size
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=${QUORLITEX_SANITIZERS} -fno-sanitize-recover=undefined)
# Line tables name sources relative to the repository, so that the compiler cache serves a
# checkout in any folder (it hashes the working folder of builds with debug information).
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}/=)
# Lets ccache reuse objects compiled with the precompiled headers.
add_compile_options("SHELL:-Xclang -fno-pch-timestamp")

# quorlitex_fuzz_target(<name> <source> ... LIBS ...): a libFuzzer program fuzz_<name>.
function(quorlitex_fuzz_target name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(fuzz_${name} PRIVATE fuzz_support ${F_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
