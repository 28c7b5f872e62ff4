/*
 * Checks filter output samples against the values they can hold, on three helpers: a finite
 * triple, a symmetric limit and sigmas not below zero. The limits include their end values, except
 * the speed of light, which has to be undercut. Differences are checked for being finite alone.
 */
#include "runner/possible_values.h"

#include <cmath>
#include <numbers>

namespace runner {

namespace {

constexpr double kFarthestHeight_m = 1e8;
constexpr double kLightSpeed_m_s = 299792458.0;
constexpr double kTurn_rad = 2.0 * std::numbers::pi;

bool finite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

bool within(double value, double limit) { return std::fabs(value) <= limit; }

bool sigmas(double a, double b, double c) {
    return finite(a, b, c) && a >= 0.0 && b >= 0.0 && c >= 0.0;
}

}  // namespace

bool possible_position(const zeb::data_filter::PositionLlh& p) {
    return finite(p.latitude, p.longitude, p.ellipsoid_height) && within(p.latitude, 90.0) &&
           within(p.longitude, 360.0) && within(p.ellipsoid_height, kFarthestHeight_m);
}

bool possible_velocity(const zeb::data_filter::VelocityNed& v) {
    // The limit is on the whole vector: 2e8 m/s on each axis is about 3.46e8 together and fails,
    // though each axis alone would pass. Squaring in double keeps float components from
    // overflowing.
    return finite(v.north, v.east, v.down) &&
           std::sqrt(double(v.north) * v.north + double(v.east) * v.east +
                     double(v.down) * v.down) < kLightSpeed_m_s;
}

bool possible_attitude(const zeb::data_filter::EulerAngles& a) {
    // A full turn either way admits yaw counted from -pi to pi as well as from 0 to 2 pi.
    return finite(a.roll, a.pitch, a.yaw) && within(a.roll, kTurn_rad) &&
           within(a.pitch, kTurn_rad) && within(a.yaw, kTurn_rad);
}

bool possible_sigma(const zeb::data_filter::PositionLlhUncertainty& s) {
    return sigmas(s.north, s.east, s.down);
}

bool possible_sigma(const zeb::data_filter::VelocityNedUncertainty& s) {
    return sigmas(s.north, s.east, s.down);
}

bool possible_sigma(const zeb::data_filter::EulerAnglesUncertainty& s) {
    return sigmas(s.roll, s.pitch, s.yaw);
}

bool possible_difference(const zeb::data_filter::EcefPos& p) {
    return finite(p.position_ecef.x, p.position_ecef.y, p.position_ecef.z);
}

bool possible_difference(const zeb::data_filter::EcefVel& v) {
    return finite(v.velocity_ecef.x, v.velocity_ecef.y, v.velocity_ecef.z);
}

bool possible_difference(const zeb::data_filter::VelocityNed& v) {
    return finite(v.north, v.east, v.down);
}

bool possible_difference(const zeb::data_filter::EulerAngles& a) {
    return finite(a.roll, a.pitch, a.yaw);
}

// The state is unsigned, so the upper limit is enough.
bool possible_filter_state(std::uint16_t state) { return state <= 4; }

}  // namespace runner
