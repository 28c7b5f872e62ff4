find_package(Eigen3 3.3 REQUIRED NO_MODULE)
# Satellite states, their cache and phase differences, checked against the drive generator's
# own propagation of a synthetic constellation.
zeb_add_test(NAME brantel_satellites_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/satellite_state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/satellite_state_cache_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/phase_difference_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/heading_tracker_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/double_difference_whitening_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dual_antenna_heading_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/tools/drivegen/constellation_test.cpp
  LIBS brantel_gnss_ins_core drive_generator Eigen3::Eigen)
