#pragma once

#include <cstdint>

#include "sim/navigation/matrix.h"

// Sliding windows over the last N IMU samples, three axes each. Running sums and a resonator at
// the lowest harmonic (period N samples) keep the work per sample constant whatever N is. Once
// the window is full its output is the mean plus the lowest harmonic of the last N samples,
// which keeps slow motion and drops faster oscillation; its variance is the mean square of what
// those two leave unexplained. Both BRANTEL builds condition their IMU samples with it; each
// keeps its own history of the samples that leave the window.
namespace Navigation {

struct SlidingWindow {
    Vector3 sum;                // S
    Vector3 resonator_cosine;   // A
    Vector3 resonator_sine;     // B
    Vector3 output;             // conditioned value after the last sample
    Vector3 sum_of_squares;     // Q
    Vector3 energy;             // E = (S² + 2(A² + B²))/N
    std::uint16_t count = 0;    // samples taken, at most N
    std::uint64_t length = 0;   // N; 0 disables the window
    double inverse_length = 0;  // 1/N
    double harmonic_gain = 0;   // −2/N
    double cosine_step = 0;     // cos(2π/N)
    double sine_step = 0;       // sin(2π/N)
};

// Sets N and its coefficients. A length beyond `history_capacity` is cut to it: a longer window
// would never see its oldest sample leave the owner's history, so its sums would grow without
// bound.
void set_window_length(SlidingWindow& window, std::uint64_t length, std::uint64_t history_capacity);
// Zeroes the sums, resonators, output and count; the length and coefficients stay.
void clear_motion_record(SlidingWindow& window);
// Takes one sample in and lets `leaving` (the sample N steps back, or zero) out.
void slide_window(SlidingWindow& window, const Vector3& value, const Vector3& leaving);
// Per-axis Q/N − E/N; zero for a window without length.
Vector3 window_variance(const SlidingWindow& window);

}  // namespace Navigation
