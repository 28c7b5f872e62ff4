/*
 * Scans arrays of flags or doubles and reduces them to one bool, or to a flag array of the same
 * length. The flags written by isfinite_flags are in the form all_true and any_true read, while
 * any_nonfinite answers in one pass without storing flags. The length N is part of each type, so
 * input and output extents must agree at compile time.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

// Predicates over fixed-size flag arrays (uint8, true when non-zero) and finiteness tests over
// fixed-size double arrays. Produced flags are 1 for true and 0 for false.

namespace sarnex {

template <std::size_t N>
bool all_true(std::span<const std::uint8_t, N> flags) {
    for (std::uint8_t f : flags) {
        if (f == 0) {
            return false;
        }
    }
    // Reached when no element was zero, so an empty span (N = 0) gives true.
    return true;
}

template <std::size_t N>
bool any_true(std::span<const std::uint8_t, N> flags) {
    for (std::uint8_t f : flags) {
        if (f != 0) {
            return true;
        }
    }
    // An empty span gives false here, the opposite of all_true.
    return false;
}

template <std::size_t N>
void isfinite_flags(std::span<const double, N> values, std::span<std::uint8_t, N> flags) {
    for (std::size_t i = 0; i < N; ++i) {
        // NaN and both infinities give 0. The element type stays uint8, which is what the flag
        // predicates take.
        flags[i] = std::isfinite(values[i]) ? 1 : 0;
    }
}

template <std::size_t N>
bool any_nonfinite(std::span<const double, N> values) {
    for (double x : values) {
        // The first NaN or infinity settles the answer and ends the scan.
        if (!std::isfinite(x)) {
            return true;
        }
    }
    return false;
}

// Unlike the templates, which must deduce N from an actual span, these also accept a std::array of
// the right size through its implicit conversion.
bool all_true_2(std::span<const std::uint8_t, 2> flags);
bool all_true_3(std::span<const std::uint8_t, 3> flags);
bool all_true_4(std::span<const std::uint8_t, 4> flags);
bool all_true_37(std::span<const std::uint8_t, 37> flags);
bool any_true_2(std::span<const std::uint8_t, 2> flags);
bool any_true_3(std::span<const std::uint8_t, 3> flags);
bool any_true_8(std::span<const std::uint8_t, 8> flags);
bool any_true_9(std::span<const std::uint8_t, 9> flags);
bool any_true_37(std::span<const std::uint8_t, 37> flags);
bool any_true_1369(std::span<const std::uint8_t, 37 * 37> flags);

void isfinite_37(std::span<const double, 37> values, std::span<std::uint8_t, 37> flags);
void isfinite_37x37(std::span<const double, 37 * 37> values,
                    std::span<std::uint8_t, 37 * 37> flags);
bool any_nonfinite_8x8(std::span<const double, 64> matrix);
bool any_nonfinite_48x48(std::span<const double, 48 * 48> matrix);

}  // namespace sarnex
