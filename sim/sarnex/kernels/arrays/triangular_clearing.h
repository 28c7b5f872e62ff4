#pragma once

#include <cstddef>
#include <span>

// Zeroes the elements strictly below the diagonal of a column-major matrix; the diagonal and
// everything above it are left as they are.

namespace sarnex {

template <std::size_t Rows, std::size_t Cols>
void zero_below_diagonal(std::span<double, Rows * Cols> matrix) {
    for (std::size_t c = 0; c < Cols; ++c) {
        for (std::size_t r = c + 1; r < Rows; ++r) {
            matrix[r + Rows * c] = 0.0;
        }
    }
}

void zero_below_diagonal_3x3(std::span<double, 9> matrix);
void zero_below_diagonal_37(std::span<double, 37 * 37> matrix);
void zero_below_diagonal_16x8(std::span<double, 16 * 8> matrix);
void zero_below_diagonal_32x8(std::span<double, 32 * 8> matrix);

}  // namespace sarnex
