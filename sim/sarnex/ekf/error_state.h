#pragma once

#include <array>
#include <cstddef>

#include "sim/sarnex/records/filter_configuration.h"

// The 37 error states of the navigation EKF, 1-based. x holds one epoch's estimate only: states
// 1..9 go to the navigator as a correction, states 10..37 are added to running totals.

namespace sarnex {

enum ErrorState : int {
    ES_ATTITUDE = 1,        // 1..3, small rotation in ECEF axes, rad
    ES_POSITION = 4,        // 4..6, ECEF, m
    ES_VELOCITY = 7,        // 7..9, ECEF, m/s
    ES_ACCEL_BIAS = 10,     // 10..12, m/s²
    ES_GYRO_BIAS = 13,      // 13..15, rad/s
    ES_CLOCK_BIAS_1 = 16,   // s
    ES_CLOCK_BIAS_2 = 17,   // s
    ES_CLOCK_DRIFT_1 = 18,  // s/s
    ES_CLOCK_DRIFT_2 = 19,  // s/s
    ES_ISB_GLONASS = 20,    // s
    ES_ISB_GALILEO = 21,    // s
    ES_LEVER_ARM_1 = 22,    // 22..24, m
    ES_LEVER_ARM_2 = 25,    // 25..27, m
    ES_ACCEL_SCALE = 28,    // 28..30
    ES_GYRO_SCALE = 31,     // 31..33
    ES_MISALIGNMENT = 34,   // 34..35, rad
    ES_PRESSURE_BIAS = 36,  // m
    ES_SPEED_SCALE = 37,
};

inline constexpr std::size_t kStates = error_state_count;
inline constexpr std::size_t kMaxMeasurementRows = 48;

// 37×37 column-major: element (r, c), 1-based, at (c-1)·37 + r-1.
using StateMatrix = std::array<double, kStates * kStates>;

constexpr std::size_t sm(std::size_t r, std::size_t c) { return (c - 1) * kStates + (r - 1); }

// 48×48 column-major (the measurement covariance): element (r, c), 1-based.
constexpr std::size_t rr(std::size_t r, std::size_t c) {
    return (c - 1) * kMaxMeasurementRows + (r - 1);
}

}  // namespace sarnex
