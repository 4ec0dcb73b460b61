# Run after each link of the test binary: writes a CTest file with one test per GoogleTest suite, each
# running its suite's cases in one process. Starting the binary costs 0.1-0.15 s (the window libraries, or a
# sanitizer's runtime), which one process per case paid about two hundred times per build.
#
# Variables: TEST_EXECUTABLE, OUTPUT (the CTest file), SERIAL_SUITES (a regex: suites that share the desktop
# session's keyring and take the "keyring" lock), LONG_SUITES (a regex: suites that take tens of seconds, mostly
# waiting on processes, sockets and windows; CTest starts them first, so that they overlap the short ones
# instead of ending the run alone on one core), ENVIRONMENT (a list of NAME=VALUE), TIMEOUT (seconds).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${status}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite line starts in the first column: "Suite." or "Prefix/Suite.  # TypeParam = ...".
  if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  string(APPEND script "add_test([=[${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n")
  set(properties "TIMEOUT ${TIMEOUT} ENVIRONMENT [=[${ENVIRONMENT}]=]")
  if(suite MATCHES "${SERIAL_SUITES}")
    string(APPEND properties " RESOURCE_LOCK keyring")
  endif()
  if(suite MATCHES "${LONG_SUITES}")
    string(APPEND properties " COST 100")
  endif()
  string(APPEND script "set_tests_properties([=[${suite}]=] PROPERTIES ${properties})\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
