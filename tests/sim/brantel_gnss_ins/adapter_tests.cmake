# Tests of the brantel_gnss_ins_dev simulation adapter, against its static library.
zeb_add_test(NAME brantel_simulation_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/simulation_settings_test.cpp
  LIBS brantel_gnss_ins_sim)
