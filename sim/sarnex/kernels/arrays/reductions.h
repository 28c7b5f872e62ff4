#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Sums, column sums, the pivot search and element-wise square roots over fixed-size arrays. Sums
// run strictly in index order from the first element, so results are reproducible to the bit.

namespace sarnex {

double sum_37(std::span<const double, 37> values);
double sum_48(std::span<const double, 48> values);
double sum_720(std::span<const double, 720> values);
double sum_u8_8(std::span<const std::uint8_t, 8> values);
double sum_u8_80(std::span<const std::uint8_t, 80> values);

// Sum of each column of a column-major 37×N matrix; the models use N = 2, 3, 4, 9 and 37.
template <std::size_t N>
requires(N == 2 || N == 3 || N == 4 || N == 9 ||
         N == 37) void column_sums_37xN(std::span<const double, 37 * N> matrix,
                                        std::span<double, N> sums);

// 1-based position, within the run of n elements starting at the 1-based position start of x, of
// the element of largest magnitude. Ties keep the first and a NaN never becomes the maximum, so a
// NaN first element gives 1. n <= 0, or a run that does not lie inside x, gives 0.
int index_of_max_abs(int n, std::span<const double> x, int start);

// IEEE square root of each element in place (negative gives NaN, -0.0 stays -0.0).
void sqrt_8(std::span<double, 8> values);

}  // namespace sarnex
