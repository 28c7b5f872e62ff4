# Tests of the brantel_gnss_ins_dev simulation adapter, against its static library.
zeb_add_test(NAME brantel_simulation_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/simulation_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/brantel_simulation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dual_antenna_engine_test.cpp
  LIBS brantel_gnss_ins_sim)

zeb_add_test(NAME brantel_plugin_exports_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_exports_test.cpp
  LIBS ${CMAKE_DL_LIBS})
target_compile_definitions(brantel_plugin_exports_test PRIVATE
  BRANTEL_PLUGIN_PATH="$<TARGET_FILE:brantel_gnss_ins_dev>")
add_dependencies(brantel_plugin_exports_test brantel_gnss_ins_dev)
