#include "sim/sarnex/navigator/history_ring.h"

#include <algorithm>
#include <cmath>

#include "sim/sarnex/kernels/geometry/rotations.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

using m3::Mat;
using m3::Vec;

Vec pick(const PerState& values, const std::array<int, 3>& states) {
    return {values[state_index(states[0])], values[state_index(states[1])],
            values[state_index(states[2])]};
}

// NaN-ignoring max: a NaN operand leaves the other one.
double max_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

double min_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

}  // namespace

void reset_history(HistoryRingState& history) {
    history.ring = HistoryRing{};
    history.write_index = 0;
    history.last_push_ns = 0;
    history.interval_ns = 50'000'000;
    history.pushed = false;
}

void push_history(HistoryRingState& history, const HistoryRecord& record, std::int64_t now_ns) {
    if (history.pushed && now_ns - history.last_push_ns < history.interval_ns) return;
    history.ring[history.write_index % history_length] = record;
    history.last_push_ns = now_ns;
    history.pushed = true;
    history.write_index = (history.write_index + 1) % history_length;
}

void invalidate_stale_history(HistoryRing& history, double now, double interval) {
    const double limit = static_cast<double>(history_length) * interval;
    for (HistoryRecord& record : history) {
        if (std::fabs(now - record.time) > limit) record.valid = 0;
    }
}

void correct_history(HistoryRing& history, const PerState& x, const PerState& fx, double t_prev,
                     double delay, const HistoryCorrectionStates& states) {
    for (HistoryRecord& record : history) {
        if (!(record.time < t_prev + delay)) continue;
        const double dt = record.time - t_prev;
        PerState delta{};
        for (std::size_t i = 0; i < error_state_count; ++i) delta[i] = x[i] + dt * fx[i];
        record.attitude =
            m3::mul(m3::identity_plus_skew(pick(delta, states.attitude)), record.attitude);
        record.position = m3::add(record.position, pick(delta, states.position));
        record.velocity = m3::add(record.velocity, pick(delta, states.velocity));
        record.acceleration =
            m3::sub(record.acceleration, m3::mul(record.attitude, pick(delta, states.accel_bias)));
        record.angular_rate =
            m3::sub(record.angular_rate, m3::mul(record.attitude, pick(delta, states.gyro_bias)));
    }
}

void unwrap_history_velocity(HistoryRing& history) {
    std::size_t newest = 0;
    double newest_time = max_ignoring_nan(history[0].time, 0.0);
    for (std::size_t k = 1; k < history_length; ++k) {
        if (history[k].time > newest_time) {
            newest_time = history[k].time;
            newest = k;
        }
    }
    // Chronological position p (0 oldest) lives in slot (newest + 1 + p) mod 30. Walk the pairs
    // from the newest back, so each comparison sees the earlier record before its own shift.
    for (std::size_t p = history_length - 1; p >= 1; --p) {
        HistoryRecord& later = history[(newest + 1 + p) % history_length];
        const HistoryRecord& earlier = history[(newest + p) % history_length];
        for (std::size_t i = 0; i < 3; ++i) {
            if (later.velocity[i] - earlier.velocity[i] > 100000.0) {
                later.velocity[i] -= 200000.0;
            } else if (later.velocity[i] - earlier.velocity[i] < -100000.0) {
                later.velocity[i] += 200000.0;
            }
        }
    }
}

std::size_t newest_history_slot(const HistoryRing& history) {
    std::size_t newest = 0;
    double newest_time = 0.0;
    for (std::size_t k = 0; k < history_length; ++k) {
        if (history[k].time > newest_time) {
            newest_time = history[k].time;
            newest = k;
        }
    }
    return newest;
}

void gate_filter_configuration(FilterConfiguration& config, const HistoryRing& history,
                               const std::array<int, 3>& position_states,
                               const std::array<int, 3>& accel_bias_states) {
    std::size_t newest = 0;
    double newest_time = 0.0;
    for (std::size_t k = 0; k < history_length; ++k) {
        if (history[k].time > newest_time) {
            newest_time = history[k].time;
            newest = k;
            if (history[k].mode == 0) config.filter_enabled = 0;
        }
    }
    if (history[newest].mode >= 3) return;
    for (int s : position_states) config.state_enabled[state_index(s)] = 0;
    for (int s : accel_bias_states) config.state_enabled[state_index(s)] = 0;
    config.gnss_coupling_tight = 0;
    config.dual_antenna_enabled = 0;
    config.speed_enabled = 0;
    config.wheeled_vehicle_enabled = 0;
    config.vert_gyro_enabled = 1;
}

NavigationStateAtTime state_at_time(const HistoryRing& history, double t) {
    // The nearest record starts as slot 29 whatever its validity and only valid slots strictly
    // nearer replace it: with no valid record near t the state is slot 29's as it stands.
    constexpr std::size_t last = history_length - 1;
    auto nearer = [&](std::size_t k, std::size_t candidate) {
        return std::fabs(t - history[k].time) < std::fabs(t - history[candidate].time);
    };
    std::size_t a = last;
    for (std::size_t k = 0; k < history_length; ++k) {
        if (history[k].valid != 0 && nearer(k, a)) a = k;
    }
    // The second record is sought the same way among the other valid slots, again from slot 29.
    // So when slot 29 itself is the nearest, none is strictly nearer and it is the second as
    // well: a measurement nearest slot 29's record gets that record as it stands, without
    // interpolation and with zero mean rates (the velocity models' lever-arm term then drops).
    // This is the device's rule and is kept.
    std::size_t b = last;
    for (std::size_t k = 0; k < history_length; ++k) {
        if (k != a && history[k].valid != 0 && nearer(k, b)) b = k;
    }
    const bool b_later = history[b].time >= history[a].time;
    const HistoryRecord& earlier = b_later ? history[a] : history[b];
    const HistoryRecord& later = b_later ? history[b] : history[a];

    NavigationStateAtTime state{};
    state.time = t;
    state.attitude = earlier.attitude;
    state.position = earlier.position;
    state.velocity = earlier.velocity;
    state.angular_rate = earlier.angular_rate;
    state.mode = earlier.mode;

    const double d = later.time - earlier.time;
    if (d > 0.0 && earlier.valid != 0 && later.valid != 0) {
        // Interpolation up to c = 1, extrapolation at most three intervals beyond the earlier
        // record and two before it; the clamps ignore a NaN, so a NaN t gives c = 3.
        const double c =
            max_ignoring_nan(min_ignoring_nan(t - earlier.time, 3.0 * d), -2.0 * d) / d;
        state.position =
            m3::add(earlier.position, m3::scale(c, m3::sub(later.position, earlier.position)));
        state.velocity =
            m3::add(earlier.velocity, m3::scale(c, m3::sub(later.velocity, earlier.velocity)));
        state.mean_acceleration = m3::scale(1.0 / d, m3::sub(later.velocity, earlier.velocity));
        Mat relative = m3::mul(m3::transpose(earlier.attitude), later.attitude);
        std::array<double, 3> phi{};
        dcm_to_rotation_vector(relative, phi);
        std::array<double, 3> partial = m3::scale(c, phi);
        std::array<double, 9> step{};
        rotation_vector_to_dcm(partial, step);
        state.attitude = m3::mul(earlier.attitude, step);
        state.mean_angular_rate = m3::scale(1.0 / d, m3::mul(state.attitude, phi));
    }
    return state;
}

}  // namespace sarnex
