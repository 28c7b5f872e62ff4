#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace Navigation {

// One Householder reflection that zeroes a pivot row's entries in the columns
// [first, end) against its pivot entry. The reflected pivot keeps the sign of the original
// pivot (+norm for a positive pivot, -norm otherwise); the filter's stored factors rely on
// that sign convention.
template <std::size_t S>
struct HouseholderReflection {
    double beta = 0.0;
    double vp = 0.0;  // pivot component of the reflection vector
    std::array<double, S> v{};
    std::size_t first = 0;
    std::size_t end = 0;
    double norm = 0.0;
    bool skip = true;
};

// Off-pivot entries whose squares leave the normal range (a variable that has gone unobserved
// for a minute couples to the others by 1e-150 and less) would make 2 / (v·v) overflow and turn
// the whole system into NaN. There the reflection vector is taken divided by its largest
// off-pivot entry, which leaves the reflection itself unchanged.
inline constexpr double min_unscaled_square_sum = 1e-200;
inline constexpr double max_unscaled_square_sum = 1e200;
inline constexpr double max_unscaled_pivot = 1e100;

template <std::size_t S>
HouseholderReflection<S> scaled_reflection(HouseholderReflection<S> reflection, double pivot_value,
                                           double largest) {
    double s = 0.0;  // of the scaled entries, between 1 and their count
    for (std::size_t j = reflection.first; j < reflection.end; ++j) {
        reflection.v[j] /= largest;
        s += reflection.v[j] * reflection.v[j];
    }
    const double off_pivot_norm = largest * std::sqrt(s);
    reflection.norm = std::hypot(pivot_value, off_pivot_norm);
    reflection.skip = false;
    const double pivot_scaled = pivot_value / largest;
    const double norm_scaled = reflection.norm / largest;
    reflection.vp =
        pivot_value > 0.0 ? -s / (pivot_scaled + norm_scaled) : s / (norm_scaled - pivot_scaled);
    if (!std::isfinite(reflection.vp)) reflection.vp = 0.0;  // a pivot beyond the scale's range
    reflection.beta = 2.0 / (reflection.vp * reflection.vp + s);
    return reflection;
}

// Builds the reflection for a row whose pivot entry is `pivot_value` and whose other
// entries are `values[first..end)`.
template <std::size_t S>
HouseholderReflection<S> make_reflection(double pivot_value, const std::array<double, S>& values,
                                         std::size_t first, std::size_t end) {
    HouseholderReflection<S> reflection;
    reflection.first = first;
    reflection.end = end > S ? S : end;
    double s = 0.0;
    double largest = 0.0;
    for (std::size_t j = reflection.first; j < reflection.end; ++j) {
        s += values[j] * values[j];
        largest = std::fmax(largest, std::fabs(values[j]));
        reflection.v[j] = values[j];
    }
    if (!(largest > 0.0)) {
        reflection.norm = std::fabs(pivot_value);
        return reflection;
    }
    if (!(s > min_unscaled_square_sum && s < max_unscaled_square_sum &&
          std::fabs(pivot_value) < max_unscaled_pivot)) {
        return scaled_reflection(reflection, pivot_value, largest);
    }
    reflection.norm = std::sqrt(pivot_value * pivot_value + s);
    reflection.skip = false;
    // x - norm and x + norm written without the cancellation that loses the reflection
    // direction when the off-pivot entries are tiny against the pivot.
    reflection.vp = pivot_value > 0.0 ? -s / (pivot_value + reflection.norm)
                                      : s / (reflection.norm - pivot_value);
    const double denominator = reflection.vp * reflection.vp + s;
    reflection.beta = denominator > 0.0 ? 2.0 / denominator : 0.0;
    return reflection;
}

// Applies the reflection to one target (a row or the right-hand side) whose pivot entry is
// `pivot`. With `keep_pivot` the pivot entry is only used, not written: an evaluation must
// leave every entry of the kept system untouched.
template <std::size_t S>
void apply_reflection(const HouseholderReflection<S>& reflection, std::array<double, S>& target,
                      std::size_t pivot, bool keep_pivot = false) {
    if (reflection.skip) return;
    double d = reflection.vp * target[pivot];
    for (std::size_t j = reflection.first; j < reflection.end; ++j)
        d += reflection.v[j] * target[j];
    const double scaled = reflection.beta * d;
    if (!keep_pivot) target[pivot] -= scaled * reflection.vp;
    for (std::size_t j = reflection.first; j < reflection.end; ++j)
        target[j] -= scaled * reflection.v[j];
}

}  // namespace Navigation
