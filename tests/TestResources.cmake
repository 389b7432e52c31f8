# Run by ctest for the tests of one executable (vireya_tests), after their
# discovery: each holds a core, or what tests/LongTests.cmake lists for it,
# with its COST. Set once per test, as ctest adds up RESOURCE_GROUPS set twice.
include("${CMAKE_CURRENT_LIST_DIR}/LongTests.cmake")
foreach(test IN LISTS vireya_tests)
  set(resources cores:1)
  list(FIND vireya_long_tests "${test}" at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET vireya_long_tests ${at} cost)
    math(EXPR at "${at} + 1")
    list(GET vireya_long_tests ${at} resources)
    set_tests_properties("${test}" PROPERTIES COST ${cost})
  endif()
  set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS ${resources})
endforeach()
