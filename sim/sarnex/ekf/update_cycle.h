#pragma once

#include <array>
#include <cstdint>

#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/records/filter_configuration.h"

// The square-root measurement update: the epoch's stacked rows are whitened through the SVD of
// the innovation factor and applied one by one as rank-one downdates of S, with an adaptive
// down-weighting of large residuals and an adaptive covariance inflation.

namespace sarnex {

inline constexpr double kMachineEpsilon = 2.220446049250313e-16;

// Per-row scale s = 1/c of the absolute whitened residuals e.
void adaptive_noise_scale(const std::array<double, kMaxMeasurementRows>& e, double limit,
                          double shape, std::array<double, kMaxMeasurementRows>& s);

// Bounds attitude (0.17 rad), position (1e6 m) and velocity (100 m/s) estimates and standard
// deviations; a NaN estimate becomes −L.
void limit_states(PerState& x, StateMatrix& s);

// workᵀ·work = SᵀS − v·vᵀ. Returns 0 on success, 1 when the result would not be positive
// definite, 2 when S has a zero diagonal element; work always holds at least S with its lower
// part zeroed.
int cholesky_downdate(const StateMatrix& s, const PerState& v, StateMatrix& work);

// Each of the first n rows k of the row-wise 48×37 matrix becomes SᵀS·k.
void covariance_times_rows(const StateMatrix& s,
                           std::array<double, kMaxMeasurementRows * kStates>& k, std::uint32_t n);

// Removes the rows of the stack holding a non-finite residual, design element or noise entry; the
// rows kept keep their joint noise. Returns the number removed.
std::uint32_t refuse_nonfinite_rows(MeasurementStack& stack);

// Step "update" of the cycle on the state's stack: x, S, the adaptation record and the
// statistics change; does nothing without rows.
void apply_measurement_stack(NavFilterState& state, const FilterConfiguration& config, double now);

}  // namespace sarnex
