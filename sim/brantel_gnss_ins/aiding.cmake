# The aiding measurement updates of NavFilterOrvaneGnssIns, added to the plug-in's core library.
target_sources(brantel_gnss_ins_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adaptive_levels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aiding_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aiding_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aiding_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aiding_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/angular_zero_rate_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_error_constraints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gnss_position_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gnss_velocity_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gravity_tilt_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heading_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/magnetometer_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pressure_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/residual_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vehicle_velocity_update.cpp)
