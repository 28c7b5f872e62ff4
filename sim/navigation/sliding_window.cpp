/*
 * Tracks each axis by a plain sum, a sum of squares and a pair of sums that is rotated at each
 * sample. set_window_length prepares the coefficients, slide_window updates the state and
 * window_variance reads it. A new length leaves sums built with the old rotation, so
 * clear_motion_record must follow before the next sample.
 */
#include "sim/navigation/sliding_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Navigation {

void set_window_length(SlidingWindow& window, std::uint64_t length,
                       std::uint64_t history_capacity) {
    length = std::min(length, history_capacity);
    window.length = length;
    // Avoids dividing by zero; slide_window then counts as full at once and outputs zeros.
    if (length == 0) {
        window.inverse_length = 0;
        window.harmonic_gain = 0;
        window.cosine_step = 0;
        window.sine_step = 0;
        return;
    }
    const double n = static_cast<double>(length);
    window.inverse_length = 1.0 / n;
    window.harmonic_gain = -2.0 / n;
    // Each step turns by 1/N of a circle, so N = 4 gives a quarter turn.
    window.cosine_step = std::cos(2.0 * std::numbers::pi / n);
    window.sine_step = std::sin(2.0 * std::numbers::pi / n);
}

void clear_motion_record(SlidingWindow& window) {
    window.sum = Vector3(0);
    window.resonator_cosine = Vector3(0);
    window.resonator_sine = Vector3(0);
    window.output = Vector3(0);
    window.sum_of_squares = Vector3(0);
    window.energy = Vector3(0);
    window.count = 0;
}

void slide_window(SlidingWindow& w, const Vector3& value, const Vector3& leaving) {
    if (w.count < w.length) ++w.count;
    const bool full = w.count >= w.length;
    for (int i = 0; i < 3; ++i) {
        const double change = value[i] - leaving[i];
        w.sum[i] += change;
        // The leaving sample has been turned N times, a full circle, so subtracting it on the
        // cosine axis alone removes it.
        w.resonator_cosine[i] += change;
        w.output[i] =
            full ? w.sum[i] * w.inverse_length + w.resonator_cosine[i] * w.harmonic_gain : value[i];
        const double a = w.resonator_cosine[i];
        const double b = w.resonator_sine[i];
        w.resonator_cosine[i] = a * w.cosine_step - b * w.sine_step;
        w.resonator_sine[i] = a * w.sine_step + b * w.cosine_step;
        w.sum_of_squares[i] += value[i] * value[i] - leaving[i] * leaving[i];
        // Rotation preserves a² + b², so using the already turned pair does not alter the energy.
        w.energy[i] = (w.sum[i] * w.sum[i] + 2.0 * (w.resonator_cosine[i] * w.resonator_cosine[i] +
                                                    w.resonator_sine[i] * w.resonator_sine[i])) *
                      w.inverse_length;
    }
}

Vector3 window_variance(const SlidingWindow& w) {
    Vector3 variance(0);
    if (w.length == 0) return variance;
    for (int i = 0; i < 3; ++i) {
        // Divides by N even while filling, so samples not yet taken count as zeros.
        variance[i] = (w.sum_of_squares[i] - w.energy[i]) * w.inverse_length;
    }
    return variance;
}

}  // namespace Navigation
