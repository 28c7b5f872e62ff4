#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sarnex {

// One navigator solution as the EKF sees it: the navigator writes one per step, and the adapter
// keeps every fifth in a 30-record ring so that each epoch can linearise along the path actually
// flown. Plain data: zero is "not started, not valid".
struct HistoryRecord {
    double time;                         // s, navigator clock (GPS time plus the IMU delay)
    std::array<double, 9> attitude;      // body to ECEF, column-major
    std::array<double, 3> position;      // ECEF, m
    std::array<double, 3> velocity;      // ECEF, m/s; wrapped by 200000 below mode 3
    std::array<double, 3> acceleration;  // ECEF, m/s², over the step that made the record
    std::array<double, 3> angular_rate;  // body rate resolved in ECEF, rad/s
    std::uint8_t mode;                   // 0 not started, 1 levelled, 2 attitude, 3 navigating
    std::uint8_t valid;
    std::array<std::uint8_t, 6> reserved;
};
static_assert(sizeof(HistoryRecord) == 23 * sizeof(double));

inline constexpr std::size_t history_length = 30;
using HistoryRing = std::array<HistoryRecord, history_length>;

}  // namespace sarnex
