# Run with -P after a test program is linked: lists its tests (--gtest_list_tests) and writes a CTest
# file with one test per suite and engine, which runs the suite's tests in one process. A process per
# test case cost a sanitized program's start, its first connection and its warming up once per case:
# most of the test run's CPU time.
#   PROGRAM   the test program
#   OUT       the CTest file to write
#   DIR       the working folder of the tests
#   ENGINES   "sqlite|postgres" (tests named <engine>.<suite>, KORD_TEST_ENGINE set), or empty
#   LABEL     the label of a program without engines (the engine names are the engine tests' labels)
#   PREFIX    a prefix of every test's name (a program that runs on one engine only)
#   ENV       more environment, "NAME=value" separated by "|"
#   TSAN      what also runs under ThreadSanitizer, labelled "tsan" beside its own label: "all" (a
#             program without engines) or the engines, "sqlite|postgres" or "sqlite"
#   SERIAL    ON: the tests run alone (RUN_SERIAL)
#   TIMEOUT   seconds the listing may take
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT ${TIMEOUT})
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(cases 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()

string(REPLACE "|" ";" env "${ENV}")
string(REPLACE "|" ";" ENGINES "${ENGINES}")
string(REPLACE "|" ";" TSAN "${TSAN}")
set(text "# ${cases} test cases of ${PROGRAM} in suites of one process each\n")
macro(kord_add_suite name label environment)
  string(APPEND text "add_test([=[${name}]=] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
  set(labels ${label})
  if("${label}" IN_LIST TSAN OR "all" IN_LIST TSAN)
    list(APPEND labels tsan)
  endif()
  string(APPEND text "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==] LABELS [==[${labels}]==]")
  if(NOT "${environment}" STREQUAL "")
    string(APPEND text " ENVIRONMENT [==[${environment}]==]")
  endif()
  if(SERIAL)
    string(APPEND text " RUN_SERIAL TRUE")
  endif()
  string(APPEND text ")\n")
endmacro()
foreach(suite IN LISTS suites)
  if(ENGINES)
    foreach(engine IN LISTS ENGINES)
      set(environment "KORD_TEST_ENGINE=${engine}" ${env})
      kord_add_suite("${PREFIX}${engine}.${suite}" ${engine} "${environment}")
    endforeach()
  else()
    kord_add_suite("${PREFIX}${suite}" ${LABEL} "${env}")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
