#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sarnex {

// What the EKF posts to the navigator at an epoch and the navigator reads at the following steps.

// Place on the Earth of the navigator's latest solution: 20 doubles.
struct LocalFrameRecord {
    std::array<double, 3> gravity_ecef_mps2;      // normal gravity along the local down axis
    std::array<double, 9> ecef_to_ned;            // column-major; rows north, east, down in ECEF
    std::array<double, 3> earth_rate_ecef_radps;  // zero until the navigator navigates
    double declination_deg;
    std::array<double, 3> reference_position_ecef_m;
    std::uint8_t valid;  // the latest history record's valid byte
    std::array<std::uint8_t, 7> reserved;
};
static_assert(sizeof(LocalFrameRecord) == 20 * sizeof(double));

// A GNSS fix and a reference direction for the navigator's alignment: 13 doubles.
struct AlignmentAidRecord {
    std::array<double, 3> position_ecef_m;
    std::array<double, 3> velocity_ecef_mps;
    std::array<double, 3> direction_ned;   // unit vector
    std::array<double, 3> direction_body;  // the same direction measured in body axes
    std::uint8_t position_valid;
    std::uint8_t direction_valid;
    std::array<std::uint8_t, 6> reserved;
};
static_assert(sizeof(AlignmentAidRecord) == 13 * sizeof(double));

// Accumulated sensor-error estimates, 37 doubles: 1..3 accelerometer bias, 4..6 gyro bias,
// 15..16 clock biases, 17..18 clock drifts, 19..20 inter-system biases, 21..23 and 24..26
// antenna lever-arm errors, 27..29 accelerometer and 30..32 gyro scale factors, 33..34
// misalignment, 35 pressure-altitude bias, 36 speed scale factor.
using SensorErrorRecord = std::array<double, 37>;

// One epoch's correction: 0 time of validity, 1..3 attitude, 4..6 position, 7..9 velocity.
using CorrectionRecord = std::array<double, 10>;

}  // namespace sarnex
