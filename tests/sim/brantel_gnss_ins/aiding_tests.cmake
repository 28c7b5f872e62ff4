# Tests of the aiding measurement updates of NavFilterOrvaneGnssIns.
add_library(brantel_aiding_test_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/aiding_fixture.cpp)
target_link_libraries(brantel_aiding_test_fixture PUBLIC brantel_filter_test_support)

foreach(name
    aiding_jacobian
    adaptive_levels
    aiding_framework
    aiding_scenario)
  zeb_add_test(NAME brantel_${name}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp
    LIBS brantel_aiding_test_fixture)
endforeach()
