# The navigation filter NavFilterOrvaneGnssIns, added to the plug-in's core library.
target_sources(brantel_gnss_ins_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/alignment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/epoch_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_feedback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imu_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/measurement_processing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nav_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nav_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_at_time.cpp)
