# The simulation plug-in brantel_gnss_ins_dev: the adapter BrantelSimulation with its settings,
# sample accessors, output translation and dual-antenna engine, around the filter of
# brantel_gnss_ins_core. The adapter is also a static library so that tests reach its
# internals; the shared library exports only CreateSim, DestroySim and the simulation classes.
add_library(brantel_gnss_ins_sim STATIC
  ${CMAKE_CURRENT_LIST_DIR}/brantel_simulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dual_antenna_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_sample_accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulation_settings.cpp)
target_include_directories(brantel_gnss_ins_sim PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(brantel_gnss_ins_sim PUBLIC brantel_gnss_ins_core sim_frame zebdata
                                                  nlohmann_json::nlohmann_json)

add_library(brantel_gnss_ins_dev SHARED ${CMAKE_CURRENT_LIST_DIR}/plugin_factory.cpp)
target_link_libraries(brantel_gnss_ins_dev
  PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,brantel_gnss_ins_sim>"
    brantel_gnss_ins_core zebdata
  PUBLIC nlohmann_json::nlohmann_json)
target_include_directories(brantel_gnss_ins_dev PUBLIC ${PROJECT_SOURCE_DIR})
# Nothing else leaves the library: the static libraries inside it are hidden already, and
# their symbols must not be re-exported through the archives' own visibility.
target_link_options(brantel_gnss_ins_dev PRIVATE -Wl,--exclude-libs,libbrantel_gnss_ins_core.a:libzebdata.a:libzeb.a:libnavigation.a)
