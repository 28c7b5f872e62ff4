#pragma once

#include <array>

#include "sim/sarnex/navigator/strapdown_state.h"
#include "sim/sarnex/records/filter_configuration.h"
#include "sim/sarnex/records/filter_status.h"
#include "sim/sarnex/records/navigator_feedback.h"
#include "sim/sarnex/records/navigator_solution.h"

// The IMU-rate half of the SARNEX filter: aligns, integrates attitude, velocity and position in
// ECEF, applies the EKF's corrections once each and spreads their visible effect, and fills the
// navigator outputs.

namespace sarnex {

using NavigatorOutput = std::array<double, 80>;

// Navigator output entries that other models read.
inline constexpr std::size_t navigator_velocity_vibration_entry = 77;
inline constexpr std::size_t navigator_angle_vibration_entry = 78;
inline constexpr std::size_t navigator_mode_entry = 79;

void strapdown_initialize(StrapdownState& state);

void strapdown_step(StrapdownState& state, const InertialDataBus& bus,
                    const LocalFrameRecord& local_frame, const AlignmentAidRecord& alignment_aid,
                    NavigatorOutput& output, HistoryRecord& current_history_record,
                    const FilterConfiguration& config, const SensorErrorRecord& sensor_errors,
                    const CorrectionRecord& correction, const FilterStatus& status,
                    NavigatorSolution& solution, bool& navigator_invalid);

// The alignment path, run while the mode is below 3; one mode transition per call.
void align_navigator(StrapdownState& state, bool aid_ok, HistoryRecord& record,
                     const InertialDataBus& sensor_summary, const AlignmentAidRecord& aid,
                     const FilterConfiguration& config, std::uint8_t filter_state,
                     std::uint8_t status_flag_2, std::uint8_t status_flag_6);

void estimate_vibration(StrapdownState& state, const std::array<double, 3>& angle_increment,
                        const std::array<double, 3>& velocity_increment, double dt, double interval,
                        double lockup, double& angle_level, double& velocity_level);

// The navigator mode stored in the first byte of output entry 79.
std::uint8_t navigator_output_mode(const NavigatorOutput& output);

}  // namespace sarnex
