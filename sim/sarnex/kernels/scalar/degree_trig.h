#pragma once

// Sine and cosine of an angle in degrees, replaced in place. The angle is reduced to within 45
// degrees of a quadrant before the library call, so multiples of 90 degrees give exact 0 and ±1.
// NaN and infinities give NaN.

namespace sarnex {

// π/180 and 180/π, as the nearest doubles.
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

void sind(double& angle_deg);
void cosd(double& angle_deg);

}  // namespace sarnex
