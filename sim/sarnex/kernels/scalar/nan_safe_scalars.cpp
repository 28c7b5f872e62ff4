/*
 * Wraps basic floating-point operations so that special values are sorted out by explicit tests
 * before the general formula or library call runs. The order of those tests matters, because an
 * earlier one decides the cases that a later one would also match.
 */
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"

#include <cfloat>
#include <cmath>

namespace sarnex {

double rem_nan_safe(double a, double b) {
    if (std::isnan(a) || std::isnan(b) || std::isinf(a)) {
        return NAN;
    }
    if (std::isinf(b)) {
        return a;
    }
    if (b != 0.0 && b != std::trunc(b)) {
        // A fractional divisor such as 2.5 rarely divides a multiple of itself exactly in binary;
        // a quotient that is whole to within rounding is treated as an exact multiple.
        const double q = std::fabs(a / b);
        // 0.3 / 0.1 gives 2.9999999999999996, close enough to 3 to count as a multiple, where fmod
        // would return almost 0.1. The negated comparison also accepts a quotient that overflowed
        // to infinity.
        if (!(std::fabs(q - std::floor(q + 0.5)) > DBL_EPSILON * q)) {
            return 0.0 * a;
        }
    }
    return std::fmod(a, b);
}

double atan2_nan_safe(double y, double x) {
    if (std::isnan(y) || std::isnan(x)) {
        return NAN;
    }
    if (std::isinf(y) && std::isinf(x)) {
        return std::atan2(y > 0.0 ? 1.0 : -1.0, x > 0.0 ? 1.0 : -1.0);
    }
    // Unlike std::atan2, this gives 0 and not ±π when y is zero and x is a negative zero.
    if (x == 0.0) {
        if (y > 0.0) {
            return M_PI / 2.0;
        }
        if (y < 0.0) {
            return -(M_PI / 2.0);
        }
        return 0.0;
    }
    return std::atan2(y, x);
}

double hypot_nan_safe(double a, double b) {
    double larger = std::fabs(a);
    double y = std::fabs(b);
    if (larger < y) {
        larger /= y;
        return y * std::sqrt(larger * larger + 1.0);
    }
    if (larger > y) {
        y /= larger;
        return larger * std::sqrt(y * y + 1.0);
    }
    if (std::isnan(y)) {
        return y;
    }
    // Equal magnitudes arrive here, so 0/0 and infinity/infinity are never formed.
    return larger * 1.4142135623730951;
}

double pow_nan_safe(double base, double exponent) {
    // Tested ahead of the exponent 0, so NaN to the power 0 is NaN, where std::pow would give 1.
    if (std::isnan(base) || std::isnan(exponent)) {
        return NAN;
    }
    const double abs_base = std::fabs(base);
    const double abs_exponent = std::fabs(exponent);
    if (std::isinf(exponent)) {
        if (abs_base == 1.0) {
            return 1.0;
        }
        if (abs_base > 1.0) {
            return exponent > 0.0 ? INFINITY : 0.0;
        }
        return exponent > 0.0 ? 0.0 : INFINITY;
    }
    if (abs_exponent == 0.0) {
        return 1.0;
    }
    if (abs_exponent == 1.0) {
        return exponent > 0.0 ? base : 1.0 / base;
    }
    if (exponent == 2.0) {
        return base * base;
    }
    if (exponent == 0.5 && base >= 0.0) {
        return std::sqrt(base);
    }
    if (base < 0.0 && exponent > std::floor(exponent)) {
        return NAN;
    }
    return std::pow(base, exponent);
}

double round_half_away(double x) {
    // The negated comparison also returns NaN and infinities unchanged.
    if (!(std::fabs(x) < 4503599627370496.0)) {
        return x;
    }
    if (x >= 0.5) {
        return std::floor(x + 0.5);
    }
    // Values under one half give a zero with the sign of x. This also keeps 0.49999999999999994
    // away from floor(x + 0.5), which would round it up to 1.
    if (x > -0.5) {
        return x * 0.0;
    }
    return std::ceil(x - 0.5);
}

double eps_of(double x) {
    const double abs_x = std::fabs(x);
    if (std::isinf(abs_x) || std::isnan(abs_x)) {
        return NAN;
    }
    // Subnormal numbers share one spacing, 2^-1074.
    if (abs_x <= DBL_MIN) {
        return std::ldexp(1.0, -1074);
    }
    int exponent = 0;
    // For x = 1, frexp gives 0.5 and exponent 1, so the result is 2^-52.
    std::frexp(abs_x, &exponent);
    return std::ldexp(1.0, exponent - 53);
}

}  // namespace sarnex
