#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// Ranges of settings values that the simulation adapters share. A value beyond its range is no
// physical setting (a heading of 1e308 degrees, a negative noise, a rotation of all zeros): it
// would put non-numbers into the outputs, keep the filter from ever starting, or be quietly left
// unused. Each check throws std::invalid_argument whose text starts with the quoted key, so the
// section can be put in front of it (settings_section.h).
namespace sim_settings {

// Largest lever arm or offset of a point on the vehicle, m: beyond any vehicle, far below where
// the arithmetic loses its meaning.
inline constexpr double largest_offset_m = 1000.0;

// A recording's times are week × 604800 s + time of week with a 16-bit week: no recorded time
// lies beyond the end of week 65535.
inline constexpr double largest_gps_time_s = 65536.0 * 604800.0;

// Largest departure of a transform's rows from an orthonormal set (each element of M·Mᵀ − I):
// any rotation typed with two decimals passes (rounding each element by up to 0.005 moves a dot
// product of two rows by up to 2·0.005·√3 ≈ 0.017); a matrix of zeros, or one scaled or sheared
// by a few per cent, does not.
inline constexpr double rotation_tolerance = 0.02;

// "%g" of a bound, for the error texts.
std::string bound_text(double value);

// A number within [low, high]; the low end is excluded when `above_low`.
double read_in_range(const nlohmann::json& value, const char* key, double low, double high,
                     bool above_low);

// The first three numbers of an array, each within [low, high]. A shorter array is refused with
// std::invalid_argument naming the key; an element of another kind raises the JSON library's
// type error, as a number read would.
std::array<double, 3> read_vector3_in_range(const nlohmann::json& value, const char* key,
                                            double low, double high);

// Which 3×3 transforms a key accepts.
enum class Handedness {
    proper,  // rotations only (determinant +1)
    either,  // also mirrors (determinant −1): an axis change for a left-handed sensor triad
};

// Refuses a row-major 3×3 matrix whose rows are not orthonormal within `rotation_tolerance`, or a
// mirror where only rotations are accepted.
void check_orthonormal(const std::array<double, 9>& row_major, const char* key,
                       Handedness handedness);

}  // namespace sim_settings
