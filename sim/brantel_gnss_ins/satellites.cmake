# Satellite states from broadcast ephemerides and the carrier-phase differences built on them,
# part of the dual-antenna engine.
target_sources(brantel_gnss_ins_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ephemeris_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phase_difference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/satellite_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/satellite_state_cache.cpp)

# The heading search over the between-receiver double differences.
target_sources(brantel_gnss_ins_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/double_difference_whitening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heading_tracker.cpp)
