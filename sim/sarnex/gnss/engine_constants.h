#pragma once
// Constants of the GNSS engine. The gravitational parameter is the GPS value and serves Galileo
// and GLONASS as well: the device evaluates every constellation with it.

#include <cstdint>
#include <limits>

namespace sarnex {

inline constexpr double kLightSpeed_m_s = 299792458.0;
inline constexpr double kEarthRate_rad_s = 7.2921151467e-5;
inline constexpr double kEarthMu_m3_s2 = 3.986005e14;
inline constexpr double kHalfWeek_s = 302400.0;
inline constexpr double kWeek_s = 604800.0;
inline constexpr double kRelativisticConstant = 4.442807633e-10;  // s/m^½
// 1.5 · J2 · mu · a_e² with J2 = 1.0826257e-3, a_e = 6378136 m.
inline constexpr double kJ2Term_m5_s2 = 2.633267514146176e25;

inline constexpr double kL1Frequency_Hz = 1.57542e9;
inline constexpr double kL2Frequency_Hz = 1.2276e9;
inline constexpr double kL1L2Split_Hz = 1.5e9;  // above: L1 band, below: L2 band
inline constexpr double kGlonassG1_Hz = 1.602e9;
inline constexpr double kGlonassG1Step_Hz = 562.5e3;
inline constexpr double kGlonassG2_Hz = 1.246e9;
inline constexpr double kGlonassG2Step_Hz = 437.5e3;

// The range sigma of a slot that must never become a measurement row.
inline constexpr double kInvalidSigma = std::numeric_limits<double>::max();

}  // namespace sarnex
