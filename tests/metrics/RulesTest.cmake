# Runs promtool's tests of the shipped alert rules; ctest skips the test
# where Prometheus's tools are not installed (by the message below).
#   cmake -DTEST_FILE=<rules test> -P RulesTest.cmake
cmake_minimum_required(VERSION 3.25)
find_program(PROMTOOL promtool)
if(NOT PROMTOOL)
  message(STATUS "promtool is missing (Debian package prometheus): the alert rules are not tested")
  return()
endif()
get_filename_component(folder "${TEST_FILE}" DIRECTORY)
execute_process(COMMAND "${PROMTOOL}" test rules "${TEST_FILE}" WORKING_DIRECTORY "${folder}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "promtool test rules failed")
endif()
