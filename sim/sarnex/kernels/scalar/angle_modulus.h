#pragma once

// Modulus into [0, m) for the heading-histogram bins (720), fractions of a cycle (1) and angles
// (2π). NaN and infinities give NaN; zero and exact multiples give 0.

namespace sarnex {

double mod_720(double x);
double mod_1(double x);
// 2π is taken as 6.283185307179586; a value within 2^-52 relative of a whole number of turns
// snaps to 0.
double mod_two_pi(double x);

}  // namespace sarnex
