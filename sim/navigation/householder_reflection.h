#pragma once

#include <array>
#include <cmath>
#include <cstddef>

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

// Builds the reflection for a row whose pivot entry is `pivot_value` and whose other
// entries are `values[first..end)`.
template <std::size_t S>
HouseholderReflection<S> make_reflection(double pivot_value, const std::array<double, S>& values,
                                         std::size_t first, std::size_t end) {
    HouseholderReflection<S> reflection;
    reflection.first = first;
    reflection.end = end > S ? S : end;
    double s = 0.0;
    for (std::size_t j = reflection.first; j < reflection.end; ++j) {
        s += values[j] * values[j];
        reflection.v[j] = values[j];
    }
    reflection.norm = std::sqrt(pivot_value * pivot_value + s);
    if (!(s > 0.0)) return reflection;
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
    for (std::size_t j = reflection.first; j < reflection.end; ++j) d += reflection.v[j] * target[j];
    const double scaled = reflection.beta * d;
    if (!keep_pivot) target[pivot] -= scaled * reflection.vp;
    for (std::size_t j = reflection.first; j < reflection.end; ++j) target[j] -= scaled * reflection.v[j];
}
