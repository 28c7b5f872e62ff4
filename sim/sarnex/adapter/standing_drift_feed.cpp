#include "sim/sarnex/adapter/standing_drift_feed.h"

#include <cmath>
#include <numbers>

namespace sarnex {

namespace {

constexpr double radians_per_degree = std::numbers::pi / 180.0;
// The EKF's position entries are three sigma, as the device reports them.
constexpr double position_entry_sigmas = 3.0;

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
}

void StandingDriftFeed::epoch(double time_s, bool heard, std::optional<double> receiver_speed_m_s) {
    if (!heard) return;
    last_heard_s_ = time_s;
    monitor_.receiver_position(time_s);
    receiver_speed_m_s_ = receiver_speed_m_s.value_or(-1.0);
}

void StandingDriftFeed::output(double time_s, const std::array<double, 80>& navigator,
                               const std::array<double, 80>& filter, bool position_flagged_valid) {
    const Navigation::StandingDrift::Geodetic position{
        navigator[23] * radians_per_degree, navigator[24] * radians_per_degree, navigator[25]};
    const Navigation::Vector3 sigma_m{filter[23] / position_entry_sigmas,
                                      filter[24] / position_entry_sigmas,
                                      filter[25] / position_entry_sigmas};
    const double speed_m_s =
        std::sqrt(navigator[26] * navigator[26] + navigator[27] * navigator[27] +
                  navigator[28] * navigator[28]);
    monitor_.output(time_s, receiver_speed_m_s_, position, sigma_m, speed_m_s,
                    std::hypot(filter[26], filter[27]));
    receiver_speed_m_s_ = -1.0;
    const bool receivers_silent =
        time_s - last_heard_s_ > Navigation::StandingDrift::receivers_recent_s;
    drifted_ = position_flagged_valid && receivers_silent && std::isfinite(position.latitude_rad) &&
               monitor_.drifted(position, sigma_m);
}

}  // namespace sarnex
