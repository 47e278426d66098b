# Run as a script after a test executable is built: lists its tests
# (--gtest_list_tests) and writes one CTest test per suite into OUT, named
# AREA/Suite and running the executable filtered to that suite.
#
# One process per suite rather than per case: a sanitized executable that
# loads Qt costs a good part of a second to start, which over a couple of
# thousand cases was most of the test run. A suite shares a process; suites
# still run side by side, and a failure names its case in the output. A case
# that skips itself shows in the suite's output, not as a skipped CTest test:
# CTest's skip pattern wins over the exit code, so with several cases in one
# process it would hide a failure.
#
# Inputs: EXE, OUT, AREA, TIMEOUT (seconds, per suite).
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}): ${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # A suite line starts at the margin and ends with its name's dot, perhaps
  # followed by a type comment; case lines are indented.
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()

set(text "")
foreach(suite IN LISTS suites)
  string(APPEND text
    "add_test([=[${AREA}/${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${AREA}/${suite}]=] PROPERTIES LABELS [=[${AREA}]=] TIMEOUT ${TIMEOUT})\n")
endforeach()
file(WRITE "${OUT}" "${text}")
