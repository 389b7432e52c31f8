# Run by ctest for the tests of one executable (vireya_tests), after their
# discovery: each holds a core, or a slot of "waits" and its COST when
# tests/LongTests.cmake lists it so. Set once per test, as ctest adds up
# RESOURCE_GROUPS set twice.
include("${CMAKE_CURRENT_LIST_DIR}/LongTests.cmake")
foreach(test IN LISTS vireya_tests)
  set(resource cores)
  list(FIND vireya_long_tests "${test}" at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET vireya_long_tests ${at} cost)
    math(EXPR at "${at} + 1")
    list(GET vireya_long_tests ${at} resource)
    set_tests_properties("${test}" PROPERTIES COST ${cost})
  endif()
  set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS ${resource}:1)
endforeach()
