#pragma once

#include <array>

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/records/gnss_measurement_set.h"

// The dual-antenna carrier-phase rows: the GNSS engine's decorrelated fixed double differences
// measure the baseline between the two antennas along each row's line of sight. Their noise is
// shaped so that they constrain only the horizontal direction of the baseline across itself.

namespace sarnex {

// Rows of kind below this (wide-lane fixes) are not used.
inline constexpr std::uint8_t kDualAntennaUsableLevel = 5;
inline constexpr double kDualAntennaGate = 30.0;

// σ′ = √(σ² + 0.25²) for all eight rows of the filter's copy of the set, before the model runs.
void widen_dual_antenna_sigmas(DualAntennaMeasurementSet& set);

// The configured antenna lever arms and their accumulated error totals (body axes, m).
struct DualAntennaArms {
    std::array<double, 3> antenna_1;
    std::array<double, 3> antenna_2;
    std::array<double, 3> error_1;
    std::array<double, 3> error_2;
};

// One row per usable row of the set's block (level 5, within the budget), with a correlated
// noise block: R holds the upper-triangular factor of the used rows' covariance. The residuals
// replace the values; dropped rows get value 0 and level 0.
void dual_antenna_heading_update(ModelContext& context, DualAntennaMeasurementSet& set,
                                 const std::array<double, 9>& ecef_to_ned,
                                 const DualAntennaArms& arms);

// The 8×8 upper-triangular factor U (column-major) of diag(σ′²) + 625·(Eᵀd)(Eᵀd)ᵀ +
// 625·(Eᵀu)(Eᵀu)ᵀ + 10⁻²⁴·EᵀE over the used rows only, packed to the leading k×k block in slot
// order (k = number of used rows). d is the down direction and u the unit baseline (both zero
// for a zero or non-finite baseline length).
std::array<double, 64> dual_antenna_noise_factor(const PseudorangeBlock& block,
                                                 const std::array<bool, 8>& used,
                                                 const std::array<double, 3>& down,
                                                 const std::array<double, 3>& baseline_unit);

}  // namespace sarnex
