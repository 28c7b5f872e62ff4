#include "tools/drivegen/gnss_model.h"

#include <algorithm>
#include <cmath>

namespace drivegen {
namespace {

// Reported accuracies never fall below these, so that a noise-free drive still gives a filter
// usable (non-zero) measurement weights.
constexpr double min_position_accuracy_m = 0.01;
constexpr double min_speed_accuracy_m_s = 0.01;
constexpr double clock_step_s = 1e-3;

}  // namespace

double folded_clock_bias_s(double bias_s) {
    return bias_s - clock_step_s * std::round(bias_s / clock_step_s);
}

Vec3 antenna_position_ecef(const TrajectoryState& s, const Vec3& lever_arm_m) {
    return s.position_ecef_m + s.ned_to_ecef * (s.body_to_ned * lever_arm_m);
}

Vec3 antenna_velocity_ecef(const TrajectoryState& s, const Vec3& lever_arm_m) {
    return s.velocity_ecef_m_s +
           s.ned_to_ecef * (s.body_to_ned * cross(angular_rate_eb_body(s), lever_arm_m));
}

bool GnssModel::in_outage(double t_s, int receiver_index) const {
    return std::any_of(settings_.outages.begin(), settings_.outages.end(),
                       [&](const GnssOutage& o) {
                           return (o.receiver == 0 || o.receiver == receiver_index + 1) &&
                                  t_s >= o.start_s && t_s < o.start_s + o.duration_s;
                       });
}

int GnssModel::tracking_limit(double t_s) const {
    int limit = no_tracking_limit;
    for (const TrackingLimit& l : settings_.tracking_limits) {
        if (t_s < l.start_s || t_s >= l.start_s + l.duration_s) continue;
        limit = limit == no_tracking_limit ? l.satellites : std::min(limit, l.satellites);
    }
    return limit;
}

Vec3 GnssModel::jump_at(double t_s) const {
    const double period_s = static_cast<double>(settings_.period_ms) * 1e-3;
    Vec3 offset;
    for (const GnssJump& jump : settings_.jumps) {
        // The epoch at the jump time, or the first one after it; a small allowance keeps an
        // epoch stamped a rounding below the jump time from being missed. A lasting jump takes
        // every epoch until its end too.
        const double lasts_s = std::max(period_s, jump.duration_s);
        if (t_s >= jump.at_s - 1e-6 && t_s < jump.at_s + lasts_s - 1e-6) {
            offset = offset + jump.offset_ned_m;
        }
    }
    return offset;
}

GnssSolution GnssModel::solve(int receiver_index, const TrajectoryState& s, std::uint16_t gps_week,
                              std::int64_t time_of_week_ms) {
    const GnssAntenna& antenna = settings_.antennas[static_cast<std::size_t>(receiver_index)];
    GnssSolution g;
    g.receiver = receiver_index + 1;
    g.gps_week = gps_week;
    g.time_of_week_ms = time_of_week_ms;
    g.clock_bias_s = antenna.clock_bias_s + antenna.clock_drift_s_s * s.t_s;
    if (antenna.millisecond_resets) g.clock_bias_s = folded_clock_bias_s(g.clock_bias_s);
    g.clock_drift_s_s = antenna.clock_drift_s_s;
    g.true_antenna_ecef_m = antenna_position_ecef(s, antenna.lever_arm_m);
    g.true_antenna_velocity_ecef_m_s = antenna_velocity_ecef(s, antenna.lever_arm_m);
    // Noise is drawn at every epoch, outage or not, so that an outage does not shift the noise
    // of the epochs after it.
    const Vec3 position_noise_ned{noise_.next(settings_.horizontal_noise_m),
                                  noise_.next(settings_.horizontal_noise_m),
                                  noise_.next(settings_.vertical_noise_m)};
    const Vec3 velocity_noise_ned = noise_.next_vec3(settings_.velocity_noise_m_s);
    if (in_outage(s.t_s, receiver_index)) return g;
    // Four satellites are the fewest a position and clock can be solved from.
    const int limit = tracking_limit(s.t_s);
    if (limit != no_tracking_limit && limit < 4) return g;

    const Geodetic true_position = geodetic_from_ecef(g.true_antenna_ecef_m);
    const Mat3 n2e = ned_to_ecef(true_position);
    g.fix = true;
    g.satellites =
        limit == no_tracking_limit ? settings_.satellites : std::min(settings_.satellites, limit);
    g.position_ecef_m = g.true_antenna_ecef_m + n2e * (position_noise_ned + jump_at(s.t_s));
    g.position = geodetic_from_ecef(g.position_ecef_m);
    g.velocity_ecef_m_s = g.true_antenna_velocity_ecef_m_s + n2e * velocity_noise_ned;
    g.velocity_ned_m_s = transpose(ned_to_ecef(g.position)) * g.velocity_ecef_m_s;
    g.horizontal_accuracy_m = settings_.reported_horizontal_accuracy_m.value_or(
        std::max(settings_.horizontal_noise_m, min_position_accuracy_m));
    g.vertical_accuracy_m = settings_.reported_vertical_accuracy_m.value_or(
        std::max(settings_.vertical_noise_m, min_position_accuracy_m));
    g.speed_accuracy_m_s = settings_.reported_speed_accuracy_m_s.value_or(
        std::max(settings_.velocity_noise_m_s, min_speed_accuracy_m_s));
    return g;
}

}  // namespace drivegen
