#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/sarnex/records/filter_configuration.h"
#include "sim/sarnex/records/history_record.h"

// The 30-record history of navigator solutions and what the EKF does with its copy at each
// epoch: drop stale records, apply the previous correction to records the navigator wrote before
// applying it, undo the velocity wrap, gate the configuration while not navigating, and give the
// navigation state at any time within the history.

namespace sarnex {

// The push cadence is kept on the run's clock in whole nanoseconds: two navigator times in
// seconds at GPS-time magnitudes differ by 0.05 s only to within 0.2 µs, so a test on their
// difference would push at every sixth step now and then instead of every fifth.
struct HistoryRingState {
    HistoryRing ring;
    std::uint64_t write_index;
    std::int64_t last_push_ns;
    std::int64_t interval_ns;  // 50 ms after reset
    bool pushed;               // false after reset: the first step always pushes
};

void reset_history(HistoryRingState& history);

// Pushes the record when at least one interval has passed since the last push (now_ns on the
// run's clock).
void push_history(HistoryRingState& history, const HistoryRecord& record, std::int64_t now_ns);

void invalidate_stale_history(HistoryRing& history, double now, double interval);

// index lists: 1-based error states of attitude, position, velocity, accelerometer bias and gyro
// bias, three each.
struct HistoryCorrectionStates {
    std::array<int, 3> attitude;
    std::array<int, 3> position;
    std::array<int, 3> velocity;
    std::array<int, 3> accel_bias;
    std::array<int, 3> gyro_bias;
};
inline constexpr HistoryCorrectionStates navigation_error_states{
    {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}};

void correct_history(HistoryRing& history, const PerState& x, const PerState& fx, double t_prev,
                     double delay, const HistoryCorrectionStates& states);

void unwrap_history_velocity(HistoryRing& history);

void gate_filter_configuration(FilterConfiguration& config, const HistoryRing& history,
                               const std::array<int, 3>& position_states,
                               const std::array<int, 3>& accel_bias_states);

struct NavigationStateAtTime {
    double time;
    std::array<double, 9> attitude;
    std::array<double, 3> position;
    std::array<double, 3> velocity;
    std::array<double, 3> angular_rate;  // of the earlier record
    std::uint8_t mode;                   // of the earlier record
    std::array<double, 3> mean_acceleration;
    std::array<double, 3> mean_angular_rate;
};

NavigationStateAtTime state_at_time(const HistoryRing& history, double t);

// Slot of the newest record: the largest time above 0, the lowest slot on ties, slot 0 when none.
std::size_t newest_history_slot(const HistoryRing& history);

}  // namespace sarnex
