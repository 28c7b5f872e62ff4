#pragma once

// Scalar functions with fixed results for NaN, infinities, zero and exact multiples. The SARNEX
// models call these instead of the plain library functions, and their special-value results are
// part of the models' behaviour: change none of them without changing the models on purpose.

namespace sarnex {

// Remainder of a/b with the sign of a (fmod). For a divisor that is not a whole number, a quotient
// within one ulp-relative of a whole number is taken as an exact multiple and gives a signed zero.
double rem_nan_safe(double a, double b);

// atan2 with x = 0 mapped to ±pi/2 or 0 by the sign of y, and two infinities to atan2 of their
// signs.
double atan2_nan_safe(double y, double x);

// sqrt(a² + b²) scaled by the larger magnitude; a NaN b is returned as it is.
double hypot_nan_safe(double a, double b);

// Power with exact shortcuts for the exponents 0, ±1, 2 and 0.5, and NaN for a negative base with
// a non-integer exponent.
double pow_nan_safe(double base, double exponent);

// Nearest whole number, halves away from zero; |x| >= 2^52 is already whole and returned as is.
double round_half_away(double x);

// Spacing of doubles at |x|: 2^(e - 53) with |x| = m·2^e, 0.5 <= m < 1.
double eps_of(double x);

}  // namespace sarnex
