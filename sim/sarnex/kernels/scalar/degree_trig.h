#pragma once

// Sine and cosine of an angle in degrees, replaced in place. The angle is reduced to within 45
// degrees of a quadrant before the library call, so multiples of 90 degrees give exact 0 and ±1.
// NaN and infinities give NaN.

namespace sarnex {

void sind(double& angle_deg);
void cosd(double& angle_deg);

}  // namespace sarnex
