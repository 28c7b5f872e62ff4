/*
 * Compares the direction of the horizontal velocity with the yaw, after gates on speed, turn and
 * direction, and returns the signed difference with its sigma and slip allowance.
 */
#include "sim/sarnex/adapter/heading_against_course.h"

#include <cmath>
#include <numbers>

namespace sarnex {

std::optional<CourseDeparture> heading_against_course(const std::array<double, 80>& navigator,
                                                      const std::array<double, 80>& filter) {
    const double north_m_s = navigator[26], east_m_s = navigator[27];
    const double speed_m_s = std::hypot(north_m_s, east_m_s);
    const double turn_rad_s = navigator[73];
    // The negated comparison also turns away a NaN speed, and what passes is at least 3 m/s, so
    // the divisions below never meet zero.
    if (!(speed_m_s >= course_judging_speed_m_s) || !std::isfinite(turn_rad_s)) return std::nullopt;
    if (speed_m_s * std::fabs(turn_rad_s) > course_judging_lateral_m_s2) return std::nullopt;
    // The remainder takes the short way round: a course of -179 deg against a yaw of 179 deg gives
    // 2 deg, not -358.
    const double departure_rad =
        std::remainder(std::atan2(east_m_s, north_m_s) - navigator[3], 2.0 * std::numbers::pi);
    if (!std::isfinite(departure_rad) || std::fabs(departure_rad) > std::numbers::pi / 2.0)
        return std::nullopt;
    // A velocity error across the track turns the course by about its ratio to the speed: 0.06 m/s
    // at 6 m/s is 0.01 rad.
    const double course_sigma_rad = std::fmax(filter[26], filter[27]) / speed_m_s;
    const double sigma_rad = std::hypot(filter[3], course_sigma_rad);
    if (!std::isfinite(sigma_rad)) return std::nullopt;
    const double slip_allowance_rad = std::atan(slip_lever_m * std::fabs(turn_rad_s) / speed_m_s);
    return CourseDeparture{departure_rad, sigma_rad, slip_allowance_rad};
}

}  // namespace sarnex
