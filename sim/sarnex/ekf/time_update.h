#pragma once

#include <array>

#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/records/filter_configuration.h"

// Propagation of the error-state covariance from the previous epoch to now along the navigator's
// mean motion, and the restart of the estimate from the decay of the accumulated totals.

namespace sarnex {

struct MeanAttitude {
    double mid_time;
    std::array<double, 3> rotation_vector;  // ECEF axes, rad
    std::array<double, 3> velocity_difference;
    double span;
    std::array<double, 9> attitude_sum;  // (sum / count)·span when the span is usable
};

// Mean motion of the valid records with t0 < time <= t1, taken in slot order; the outputs keep
// the given defaults unless two records at different times qualify.
MeanAttitude mean_attitude_between(double t0, double t1, const HistoryRing& history,
                                   const MeanAttitude& defaults);

// F of the epoch from the history (all zero when the span is not usable).
void build_dynamics(const HistoryRing& history, double t_prev, double now,
                    const LocalFrameRecord& local_frame, StateMatrix& f);

// Per-state decay rate k_j = 0.5·q_j / (√τ·limit_j), 0 when the denominator is not positive.
PerState decay_rates(const FilterConfiguration& config, double tau);

// S ← triangular factor of Φ·SᵀS·Φᵀ + τ·diag(q²) (enabled states), Φ = I + τ(F − diag(k)). F must
// already have the rows and columns of disabled states cleared.
void propagate_covariance(StateMatrix& s, const StateMatrix& f, const PerState& k, double tau,
                          const FilterConfiguration& config);

// The whole time update: x restarts, F and S are rewritten.
void time_update(NavFilterState& state, double t_prev, double now, const HistoryRing& history,
                 const FilterConfiguration& config);

}  // namespace sarnex
