# The dual-antenna engine's raw-observation processing: delta ranges of the primary receiver and
# the between-receiver differences behind the heading search. It extends the engine of the
# simulation adapter, so it lives in the adapter's library beside the rest of the engine.
target_sources(brantel_gnss_ins_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/raw_observation_processing.cpp)

# The carrier-phase aiding updates of the filter.
target_sources(brantel_gnss_ins_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dual_antenna_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tight_coupling_update.cpp)
