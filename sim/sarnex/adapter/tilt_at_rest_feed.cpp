#include "sim/sarnex/adapter/tilt_at_rest_feed.h"

#include <cmath>

namespace sarnex {

bool TiltAtRestFeed::epoch(double time_s, bool heard, std::optional<double> receiver_speed_m_s) {
    if (!heard) return false;
    const bool back_to_contradicted = receivers_silent(time_s) && check_.contradicted();
    last_heard_s_ = time_s;
    seen_standing_ =
        receiver_speed_m_s && *receiver_speed_m_s < Navigation::levelling_rest_speed_m_s;
    return back_to_contradicted;
}

void TiltAtRestFeed::step(double time_s, const InertialDataBus& bus, double roll_rad,
                          double pitch_rad, double roll_sigma_rad, double pitch_sigma_rad,
                          bool attitude_held) {
    const double dt_s = bus[bus_dt];
    if (!(dt_s > 0.0)) return;
    // The filter's sigma along any direction of tilt is at most the larger of the two: a tilt
    // beyond three of it lies beyond three sigmas of its own direction (the root sum of squares
    // let roll 3.8 deg off at 0.94 deg pass).
    const double tilt_sigma_rad = std::fmax(roll_sigma_rad, pitch_sigma_rad);
    const bool judging = attitude_held && receivers_silent(time_s) && std::isfinite(roll_rad) &&
                         std::isfinite(pitch_rad) && std::isfinite(tilt_sigma_rad);
    if (!judging) judging_since_s_.reset();
    if (judging && !judging_since_s_) judging_since_s_ = time_s;
    check_.set_window_s(window_s());
    // The force is the raw increments' (the filter's bias estimate is what may have gone wrong);
    // the vertical in the body from the navigator's roll and pitch.
    const Navigation::TiltAtRestCheck::Vector force_m_s2{bus[bus_velocity_increment] / dt_s,
                                                         bus[bus_velocity_increment + 1] / dt_s,
                                                         bus[bus_velocity_increment + 2] / dt_s};
    const double wx = bus[bus_angle_increment] / dt_s;
    const double wy = bus[bus_angle_increment + 1] / dt_s;
    const double wz = bus[bus_angle_increment + 2] / dt_s;
    const Navigation::TiltAtRestCheck::Vector down_body{-std::sin(pitch_rad),
                                                        std::sin(roll_rad) * std::cos(pitch_rad),
                                                        std::cos(roll_rad) * std::cos(pitch_rad)};
    check_.add(time_s, force_m_s2, std::sqrt(wx * wx + wy * wy + wz * wz), down_body,
               tilt_sigma_rad, judging);
}

double TiltAtRestFeed::window_s() const {
    // The stretch began with the check's first block (its first force sets the mean).
    constexpr double first_block_s = 2.0 * Navigation::tilt_check_block_s;
    const bool held_since_seen_standing =
        seen_standing_ && judging_since_s_ &&
        check_.steady_since_s() <= *judging_since_s_ + first_block_s;
    return held_since_seen_standing ? tilt_check_seen_standing_s : tilt_check_standing_s;
}

}  // namespace sarnex
