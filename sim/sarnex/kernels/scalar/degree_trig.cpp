/*
 * Evaluates sine and cosine in degrees by folding the angle into half a turn and then measuring it
 * from the nearest multiple of 90 degrees. Both functions use the same three ranges and swap sine
 * for cosine in the middle one.
 */
#include "sim/sarnex/kernels/scalar/degree_trig.h"

#include <cmath>

#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"

namespace sarnex {
namespace {

constexpr double kRadPerDeg = 0.017453292519943295;

// Angle reduced into [-180, 180] degrees.
double reduce_to_half_turn(double angle_deg) {
    double b = rem_nan_safe(angle_deg, 360.0);
    if (std::fabs(b) > 180.0) {
        // The remainder keeps the sign of the angle, so 270 becomes -90 and -270 becomes 90.
        b += b > 0.0 ? -360.0 : 360.0;
    }
    return b;
}

}  // namespace

void sind(double& angle_deg) {
    if (!std::isfinite(angle_deg)) {
        angle_deg = NAN;
        return;
    }
    const double b = reduce_to_half_turn(angle_deg);
    const double abs_b = std::fabs(b);
    if (abs_b <= 45.0) {
        angle_deg = std::sin(b * kRadPerDeg);
    } else if (abs_b <= 135.0) {
        angle_deg =
            b > 0.0 ? std::cos((b - 90.0) * kRadPerDeg) : -std::cos((b + 90.0) * kRadPerDeg);
    } else {
        // For 150 degrees this is -sin(-30°) = 0.5.
        angle_deg =
            b > 0.0 ? -std::sin((b - 180.0) * kRadPerDeg) : -std::sin((b + 180.0) * kRadPerDeg);
    }
}

void cosd(double& angle_deg) {
    if (!std::isfinite(angle_deg)) {
        angle_deg = NAN;
        return;
    }
    const double b = reduce_to_half_turn(angle_deg);
    const double abs_b = std::fabs(b);
    if (abs_b <= 45.0) {
        angle_deg = std::cos(b * kRadPerDeg);
    } else if (abs_b <= 135.0) {
        // For 120 degrees this is -sin(30°) = -0.5.
        angle_deg =
            b > 0.0 ? -std::sin((b - 90.0) * kRadPerDeg) : std::sin((b + 90.0) * kRadPerDeg);
    } else {
        angle_deg =
            b > 0.0 ? -std::cos((b - 180.0) * kRadPerDeg) : -std::cos((b + 180.0) * kRadPerDeg);
    }
}

}  // namespace sarnex
