#include "sim/sarnex/adapter/standing_drift_feed.h"

#include <cmath>
#include <numbers>

namespace sarnex {

namespace {

constexpr double radians_per_degree = std::numbers::pi / 180.0;
// The EKF's position entries are three sigma, as the device reports them.
constexpr double position_entry_sigmas = 3.0;

double solution_speed_m_s(const std::array<double, 80>& navigator) {
    return std::sqrt(navigator[26] * navigator[26] + navigator[27] * navigator[27] +
                     navigator[28] * navigator[28]);
}

}  // namespace

void StandingDriftFeed::step(double time_s, const InertialDataBus& bus) {
    const double dt_s = bus[bus_dt];
    if (!(dt_s > 0.0)) return;
    const Navigation::Vector3 force_m_s2{bus[bus_velocity_increment] / dt_s,
                                         bus[bus_velocity_increment + 1] / dt_s,
                                         bus[bus_velocity_increment + 2] / dt_s};
    const Navigation::Vector3 rate_rad_s{bus[bus_angle_increment] / dt_s,
                                         bus[bus_angle_increment + 1] / dt_s,
                                         bus[bus_angle_increment + 2] / dt_s};
    monitor_.imu_step(time_s, force_m_s2, rate_rad_s, dt_s);
    stop_turn_.imu_step(time_s, force_m_s2, rate_rad_s, dt_s);
}

void StandingDriftFeed::epoch(double time_s, bool heard, std::optional<double> receiver_speed_m_s) {
    if (!heard) return;
    last_heard_s_ = time_s;
    beyond_at_this_stand_ = drove_off_beyond_ = false;
    // One epoch's speed over the rest speed is the receivers' noise at rest, as the monitor reads
    // it: only a speed no such noise reaches says the vehicle drives.
    if (receiver_speed_m_s && *receiver_speed_m_s < Navigation::StandingDrift::rest_speed_m_s)
        left_standing_ = true;
    else if (receiver_speed_m_s &&
             *receiver_speed_m_s > Navigation::StandingDrift::driving_speed_m_s)
        left_standing_ = false;
    monitor_.receiver_position(time_s);
    stop_turn_.receiver_heard(time_s);
    receiver_speed_m_s_ = receiver_speed_m_s.value_or(-1.0);
}

void StandingDriftFeed::output(double time_s, const std::array<double, 80>& navigator,
                               const std::array<double, 80>& filter, bool position_flagged_valid) {
    const Navigation::StandingDrift::Geodetic position{
        navigator[23] * radians_per_degree, navigator[24] * radians_per_degree, navigator[25]};
    const Navigation::Vector3 sigma_m{filter[23] / position_entry_sigmas,
                                      filter[24] / position_entry_sigmas,
                                      filter[25] / position_entry_sigmas};
    const double speed_m_s = solution_speed_m_s(navigator);
    monitor_.output(time_s, receiver_speed_m_s_, position, sigma_m, speed_m_s,
                    std::hypot(filter[26], filter[27]));
    monitor_.velocity(time_s, {navigator[26], navigator[27], navigator[28]},
                      {filter[26], filter[27], filter[28]});
    receiver_speed_m_s_ = -1.0;
    const bool receivers_silent =
        time_s - last_heard_s_ > Navigation::StandingDrift::receivers_recent_s;
    const bool velocity_beyond = velocity_beyond_at_stand(receivers_silent);
    drifted_ = position_flagged_valid && receivers_silent && std::isfinite(position.latitude_rad) &&
               (monitor_.drifted(position, sigma_m) || velocity_beyond);
}

// The navigator's yaw and the filter's sigma of it are in radians.
void StandingDriftFeed::heading(double time_s, const std::array<double, 80>& navigator,
                                const std::array<double, 80>& filter, bool heading_flagged_valid,
                                bool heading_vouched) {
    monitor_.heading({time_s, navigator[23] * radians_per_degree, 0.0, filter[3], navigator[3],
                      heading_vouched});
    // The gyro bias's sigmas are in the IMU's axes: its z axis is about down on a vehicle
    // standing level enough for the stop's turn to read as the yaw's.
    stop_turn_.output(solution_speed_m_s(navigator), std::hypot(filter[26], filter[27]),
                      navigator[3], filter[37], heading_flagged_valid);
    yaw_drifted_ = heading_flagged_valid && (monitor_.yaw_drifted() || stop_turn_.turned_beyond());
}

bool StandingDriftFeed::velocity_beyond_at_stand(bool receivers_silent) {
    const bool standing = monitor_.standing();
    const bool beyond_now = left_standing_ && monitor_.velocity_drifted();
    beyond_at_this_stand_ = beyond_at_this_stand_ || beyond_now;
    if (receivers_silent && was_standing_ && !standing) {
        drove_off_beyond_ = drove_off_beyond_ || beyond_at_this_stand_;
        left_standing_ = false;
    }
    was_standing_ = standing;
    return beyond_now || drove_off_beyond_;
}

}  // namespace sarnex
