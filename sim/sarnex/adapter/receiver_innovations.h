#pragma once

#include <array>
#include <optional>
#include <utility>

#include "sim/monitors/agreement_span.h"
#include "sim/monitors/disagreeing_pull.h"
#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/records/gnss_measurement_set.h"
#include "sim/sarnex/records/navigator_feedback.h"

namespace sarnex {

// An Earth-fixed vector turned into north, east and down (`ecef_to_ned` column-major).
std::array<double, 3> to_ned(const std::array<double, 9>& ecef_to_ned,
                             const std::array<double, 3>& ecef);

// A receiver's position and velocity innovations of the epoch (what its solutions said against
// what the filter predicted, at the antenna), turned into north, east and down, with the
// filter's one-sigma position and velocity uncertainties after the epoch and the receiver's own
// sigmas as it reported them (the engine's set: the filter weighs positions at half of it).
struct InnovationSources {
    const EpochMeasurements& marked;  // the epoch's sets as the models marked them
    std::array<const GnssMeasurementSet*, 2> reported;
    const std::array<double, 9>& ecef_to_ned;  // column-major, rows north, east, down
    std::array<double, 3> position_sigma_m;    // one sigma, north, east, down
    std::array<double, 3> velocity_sigma_m_s;
};

// The first receiver whose position and velocity both went into the epoch; nothing without one.
std::optional<std::pair<Navigation::AgreementResidual, Navigation::AgreementResidual>>
receiver_innovations(const InnovationSources& sources);

// What the navigation's output is held against at an epoch: the receivers' sets as they reported
// them, their antennas from the output's reference point (vehicle axes), the navigator's output
// row and the filter's one-sigma position uncertainty after the epoch (north, east, down).
struct SolutionSources {
    std::array<const GnssMeasurementSet*, 2> reported;
    std::array<std::array<double, 3>, 2> antenna_from_reference_m;
    const std::array<double, 80>& navigator;
    const std::array<double, 9>& ecef_to_ned;  // column-major, rows north, east, down
    std::array<double, 3> position_sigma_m;
};

// Each receiver's position solution less the navigator's output carried to the solution's time
// (by its velocity) and to that receiver's antenna, in north, east and down, with the filter's
// sigma and the receiver's as it reported it; nothing for a receiver without a fix. Tightly
// coupled the filter takes no receiver position, so its innovations hold none: here its
// position meets theirs all the same.
std::array<std::optional<Navigation::AgreementResidual>, 2> solutions_against_navigation(
    const SolutionSources& sources);

// The epoch's position, velocity and attitude corrections (Earth-fixed) turned into north, east
// and down, each with the filter's one-sigma uncertainty after the epoch (the filter's output
// row: three-sigma positions, one-sigma velocities, roll/pitch/yaw; the two tilts share one).
std::array<Navigation::DisagreeingPull::Taken, Navigation::DisagreeingPull::groups>
taken_corrections(const CorrectionRecord& correction, const std::array<double, 80>& filter,
                  const std::array<double, 9>& ecef_to_ned);

}  // namespace sarnex
