/*
 * Turns JSON settings into range-checked numbers and vectors and checks 3×3 matrices, throwing
 * std::invalid_argument with the key, what it accepts and what it got. read_vector3_in_range
 * passes each element to read_in_range, while check_orthonormal measures the rows first and looks
 * at the determinant's sign only for a matrix that passed.
 */
#include "sim/frame/settings_ranges.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim/frame/settings_values.h"

namespace sim_settings {

namespace {

using json = nlohmann::json;

std::string matrix_text(const std::array<double, 9>& m) {
    std::string text = "[";
    for (std::size_t i = 0; i < m.size(); ++i) text += (i == 0 ? "" : ", ") + bound_text(m[i]);
    return text + "]";
}

// Largest |(M·Mᵀ − I)(r, c)|; NaN when an element is not a number.
double orthonormality_departure(const std::array<double, 9>& m) {
    double largest = 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double dot = 0.0;
            // Rows r and c are multiplied, so the diagonal tests length and the rest right angles.
            // A rotation scaled by 1.02 gives 1.0404 on the diagonal, a departure of 0.0404, twice
            // the tolerance.
            for (int k = 0; k < 3; ++k) dot += m[3 * r + k] * m[3 * c + k];
            const double departure = std::fabs(dot - (r == c ? 1.0 : 0.0));
            if (!(departure <= largest)) largest = departure;
        }
    }
    return largest;
}

double determinant(const std::array<double, 9>& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

}  // namespace

std::string bound_text(double value) {
    char text[32];
    // Six significant digits: largest_gps_time_s, 39636172800, prints as 3.96362e+10. The longest
    // results, such as -1.79769e+308, fit in the 32 bytes.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double read_in_range(const json& v, const char* key, double low, double high, bool above_low) {
    const double value = read_number(v);
    const bool low_ok = above_low ? value > low : value >= low;
    // Both ends are negated tests, so that NaN, which fails every ordered comparison, is refused
    // as well.
    if (!low_ok || !(value <= high)) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be " +
                                    (above_low ? "greater than " : "at least ") + bound_text(low) +
                                    " and at most " + bound_text(high) + ", got " + v.dump());
    }
    return value;
}

std::array<double, 3> read_vector3_in_range(const json& v, const char* key, double low,
                                            double high) {
    const json& array = read_array(v);
    // The library's own words for a short array ("array index 1 is out of range") name
    // neither the key nor what it wants.
    if (array.size() < 3) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" must be an array of three numbers, got " + v.dump());
    }
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = read_in_range(array.at(i), key, low, high, false);
    return out;
}

void check_orthonormal(const std::array<double, 9>& m, const char* key, Handedness handedness) {
    const double departure = orthonormality_departure(m);
    if (!(departure <= rotation_tolerance)) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" must be a rotation (rows orthonormal within " +
                                    bound_text(rotation_tolerance) + "), got " + matrix_text(m));
    }
    // Rows that passed have a determinant near +1 or -1, so its sign is enough. diag(1, 1, -1)
    // departs by 0 and has determinant -1: refused for proper, accepted for either.
    if (handedness == Handedness::proper && determinant(m) < 0.0) {
        throw std::invalid_argument(
            std::string("\"") + key +
            "\" must be a rotation, got a mirror (determinant -1): " + matrix_text(m));
    }
}

}  // namespace sim_settings
