#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/sarnex/records/history_record.h"

namespace sarnex {

// What the strapdown navigator hands to the GNSS engine: its solution held at the last
// half-second boundary, the predicted antenna baseline and the baseline's heading change over
// that half second. 28 doubles; slots 1..23 are a whole HistoryRecord (see
// store_held_solution), so the engine's "dual-antenna enable" is the held record's valid byte,
// which the navigator clears unless the filter's condition is 1.
struct NavigatorSolution {
    std::uint8_t
        reset_flag;  // non-zero restarts the engine's heading histogram; navigator writes 0
    std::array<std::uint8_t, 7> reserved;
    double time_s;
    std::array<double, 9> attitude_body_to_ecef;  // column-major
    std::array<double, 3> position_ecef_m;
    std::array<double, 3> velocity_ecef_mps;
    std::array<double, 3> acceleration_ecef_mps2;
    std::array<double, 3> angular_rate_ecef_radps;
    std::uint8_t mode;
    std::uint8_t dual_antenna_enable;
    std::array<std::uint8_t, 6> reserved_after_flags;
    std::array<double, 3> baseline_ecef_m;  // from antenna 2 to antenna 1
    double heading_change_rad;              // of the baseline over the half second that ended
};
static_assert(sizeof(NavigatorSolution) == 28 * sizeof(double));
static_assert(offsetof(NavigatorSolution, time_s) == 1 * sizeof(double));
static_assert(offsetof(NavigatorSolution, mode) == 23 * sizeof(double));
static_assert(offsetof(NavigatorSolution, baseline_ecef_m) == 24 * sizeof(double));
static_assert(offsetof(NavigatorSolution, heading_change_rad) == 27 * sizeof(double));
// The held record sits at slots 1..23 field for field.
static_assert(offsetof(NavigatorSolution, mode) - offsetof(NavigatorSolution, time_s) ==
              offsetof(HistoryRecord, mode));

inline void store_held_solution(NavigatorSolution& solution, const HistoryRecord& held) {
    solution.time_s = held.time;
    solution.attitude_body_to_ecef = held.attitude;
    solution.position_ecef_m = held.position;
    solution.velocity_ecef_mps = held.velocity;
    solution.acceleration_ecef_mps2 = held.acceleration;
    solution.angular_rate_ecef_radps = held.angular_rate;
    solution.mode = held.mode;
    solution.dual_antenna_enable = held.valid;
    solution.reserved_after_flags = held.reserved;
}

}  // namespace sarnex
