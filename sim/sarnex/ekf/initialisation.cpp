/*
 * Sets the starting values that the update cycle relies on. The covariance is held as an upper
 * triangular factor, so the configured standard deviations go on its diagonal and only the
 * attitude block needs a rotation and a new triangularisation.
 */
#include "sim/sarnex/ekf/initialisation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "sim/sarnex/kernels/factorisation/householder_qr.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {

void nav_filter_initialize(NavFilterState& state) {
    state.local_frame = {};
    state.local_frame.ecef_to_ned = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The measurement cycle skips both receivers unless this is 1 or 2, so it cannot stay at zero.
    state.primary_receiver = 1.0;
    state.adaptation_ratio.fill(1.0);
    state.sensor_errors.fill(0.0);
}

void initialize_covariance(NavFilterState& state, const FilterConfiguration& config) {
    StateMatrix& s = state.S;
    s.fill(0.0);
    state.adaptation_record.flag_3.fill(0);
    state.adaptation_record.inflation_sigma.fill(0.0);

    const double eps = eps_of(std::fabs(norm37(config.initial_sigma)));
    // 74 spacings of the largest configured value: a floor that keeps the factor invertible
    // without visibly changing any sensible standard deviation.
    const double floor = 74.0 * eps;
    for (std::size_t i = 1; i <= kStates; ++i) {
        const double sigma = config.initial_sigma[i - 1];
        // A zero or NaN sigma takes the floor; only when the floor itself is NaN does the sigma
        // stay as configured.
        s[sm(i, i)] = sigma > floor ? sigma : (std::isnan(floor) ? sigma : floor);
    }

    // The configured attitude sigmas hold about north, east and down; D·L turns them into a
    // factor of Lᵀ·D²·L in ECEF axes.
    const std::array<int, 3> attitude{1, 2, 3};
    std::array<double, 9> d{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            d[c * 3 + r] = s[sm(attitude[r], attitude[c])];
        }
    }
    // The local frame must be set before this call. With the identity left by
    // nav_filter_initialize, the north, east and down sigmas would be taken as ECEF ones.
    const std::array<double, 9>& l = state.local_frame.ecef_to_ned;
    std::array<double, 9> t{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                sum += d[k * 3 + r] * l[c * 3 + k];
            }
            t[c * 3 + r] = sum;
        }
    }
    std::array<double, 9> triangular{};
    // The QR step leaves the product of the factor's transpose with itself unchanged, so the block
    // becomes triangular again without altering the covariance.
    qr_3x3(t, triangular);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            s[sm(attitude[r], attitude[c])] = r > c ? 0.0 : triangular[c * 3 + r];
        }
    }

    // An integer count kept in the bytes of a double slot. It starts high so that a new filter
    // does not look as if it had just had a position.
    const std::uint32_t since_position = 999;
    std::memcpy(&state.epoch_statistics[0], &since_position, sizeof since_position);
    state.epoch_statistics[1] = 0.0;
    state.epoch_statistics[2] = 0.0;
    for (std::size_t i = 5; i < state.epoch_statistics.size(); ++i) {
        state.epoch_statistics[i] = 1.0;
    }

    state.status_source.status_values[0] = 1.0;
    state.status_source.fault = 0;
}

}  // namespace sarnex
