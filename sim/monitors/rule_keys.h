#pragma once

// The keys under which a build's filter tells a loader which of its own rules withheld an output
// (sim/frame/withheld_outputs.h): each names its rule as the build's list of validity rules in
// runner/ does, so that the campaign of generated drives judges every monitor on its own.
namespace Navigation::rule_key {

// The device's own state or condition, where no monitor holds the output.
inline constexpr const char* device_state = "device_state";          // both BRANTEL builds
inline constexpr const char* device_condition = "device_condition";  // SARNEX
inline constexpr const char* gnss_disagreement = "gnss_disagreement";
inline constexpr const char* heading_check = "heading_check";
inline constexpr const char* course_check = "course_check";
inline constexpr const char* levelling_wait = "levelling_wait";
inline constexpr const char* contradicted_fix = "contradicted_fix";
inline constexpr const char* disagreeing_pull = "disagreeing_pull";
inline constexpr const char* uncovered_earth_rate = "uncovered_earth_rate";
inline constexpr const char* unfed_correction = "unfed_correction";      // brantel_dev
inline constexpr const char* standing_drift = "standing_drift";          // brantel_dev
inline constexpr const char* unshown_correction = "unshown_correction";  // SARNEX
inline constexpr const char* gate_refusals = "gate_refusals";            // SARNEX
inline constexpr const char* velocity_across_vehicle = "velocity_across_vehicle";  // SARNEX
inline constexpr const char* vertical_gyro_lean = "vertical_gyro_lean";            // SARNEX

}  // namespace Navigation::rule_key
