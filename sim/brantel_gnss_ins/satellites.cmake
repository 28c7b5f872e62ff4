# Satellite states from broadcast ephemerides and the carrier-phase differences built on them,
# part of the dual-antenna engine.
target_sources(brantel_gnss_ins_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ephemeris_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phase_difference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/satellite_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/satellite_state_cache.cpp)
