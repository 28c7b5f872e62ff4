# Tests of the navigation filter NavFilterOrvaneGnssIns. The support library generates drives
# with exact IMU increments and drives the filter the way the simulation adapter does.
add_library(brantel_filter_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/filter_harness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/gnss_at_rest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/truth_drive.cpp)
target_include_directories(brantel_filter_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(brantel_filter_test_support PUBLIC brantel_gnss_ins_core)

foreach(name
    alignment
    closed_loop
    drive_scenario
    epoch_update
    error_feedback
    filter_status
    imu_step
    nav_filter
    process_model
    state_at_time)
  zeb_add_test(NAME brantel_filter_${name}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp
    LIBS brantel_filter_test_support)
endforeach()
