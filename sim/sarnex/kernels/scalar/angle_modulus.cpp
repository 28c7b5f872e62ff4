#include "sim/sarnex/kernels/scalar/angle_modulus.h"

#include <cfloat>
#include <cmath>

namespace sarnex {
namespace {

// A negative value a hair below 0 reaches m itself when m is added to its remainder; such a value
// lies on a multiple and becomes 0, so the result always stays inside [0, m) and can index a bin.
double wrap_negative(double remainder, double modulus) {
    const double wrapped = remainder + modulus;
    return wrapped == modulus ? 0.0 : wrapped;
}

double mod_whole(double x, double modulus) {
    if (!std::isfinite(x)) {
        return NAN;
    }
    if (x == 0.0) {
        return 0.0;
    }
    const double r = std::fmod(x, modulus);
    if (r == 0.0) {
        return 0.0;
    }
    return x < 0.0 ? wrap_negative(r, modulus) : r;
}

}  // namespace

double mod_720(double x) { return mod_whole(x, 720.0); }

double mod_1(double x) { return mod_whole(x, 1.0); }

double mod_two_pi(double x) {
    constexpr double kTwoPi = 6.283185307179586;
    if (!std::isfinite(x)) {
        return NAN;
    }
    if (x == 0.0) {
        return 0.0;
    }
    const double a = std::fmod(x, kTwoPi);
    const double turns = std::fabs(x / kTwoPi);
    if (a == 0.0 || !(std::fabs(turns - std::floor(turns + 0.5)) > DBL_EPSILON * turns)) {
        return 0.0;
    }
    return x < 0.0 ? wrap_negative(a, kTwoPi) : a;
}

}  // namespace sarnex
