# The dual-antenna engine driven with observations generated from the drive generator's
# synthetic constellation.
zeb_add_test(NAME brantel_dual_antenna_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/raw_observation_processing_test.cpp
  LIBS brantel_gnss_ins_sim drive_generator)

# The dual-antenna update of the filter, on generated drives and frozen epoch states.
zeb_add_test(NAME brantel_dual_antenna_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dual_antenna_update_test.cpp
  LIBS brantel_filter_test_support)

# The tightly coupled delta-range and clock-drift updates on a generated drive.
zeb_add_test(NAME brantel_tight_coupling_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tight_coupling_update_test.cpp
  LIBS brantel_filter_test_support)

# The filter on a generated drive with delta ranges of its truth, tight coupling on and off.
zeb_add_test(NAME brantel_tight_coupling_drive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tight_coupling_drive_test.cpp
  LIBS brantel_filter_test_support)
