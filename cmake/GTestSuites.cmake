# Registers each GoogleTest suite of a test program as one CTest test (one process per suite
# instead of one per test case), named after the suite; `ctest -R <Suite>` runs it.
#
#   quorlitex_gtest_suites(<target> [TIMEOUT seconds] [ENVIRONMENT var=value ...])
#
# The suites are listed after each link (<program> --gtest_list_tests) into a file that CTest
# includes. Run as a script (cmake -DPROGRAM=... -DOUTPUT=... -P GTestSuites.cmake) it writes
# that file.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
  set(script "")
  foreach(line IN LISTS lines)
    # Suite lines start at the left ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."); test
    # lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT} "
        "ENVIRONMENT [==[${ENVIRONMENT}]==] WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
    endif()
  endforeach()
  file(WRITE "${OUTPUT}" "${script}")
  return()
endif()

set(QUORLITEX_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quorlitex_gtest_suites target)
  cmake_parse_arguments(S "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 900)
  endif()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  # The variables pass to the script joined by "|".
  string(REPLACE ";" "|" environment "${S_ENVIRONMENT}")
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOUTPUT=${list_file}
            -DTIMEOUT=${S_TIMEOUT} "-DENVIRONMENT=${environment}"
            -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -P ${QUORLITEX_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS [==[${list_file}]==])\n"
       "  include([==[${list_file}]==])\n"
       "else()\n"
       "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
