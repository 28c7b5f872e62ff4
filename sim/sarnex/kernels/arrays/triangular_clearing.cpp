/*
 * Fixes the shapes for the clearing template; in the tall ones each row past the eighth is cleared
 * whole, so 16x8 zeroes 15 + 14 + ... + 8 = 92 elements.
 */
#include "sim/sarnex/kernels/arrays/triangular_clearing.h"

namespace sarnex {

void zero_below_diagonal_3x3(std::span<double, 9> matrix) { zero_below_diagonal<3, 3>(matrix); }

void zero_below_diagonal_37(std::span<double, 37 * 37> matrix) {
    zero_below_diagonal<37, 37>(matrix);
}

void zero_below_diagonal_16x8(std::span<double, 16 * 8> matrix) {
    zero_below_diagonal<16, 8>(matrix);
}

void zero_below_diagonal_32x8(std::span<double, 32 * 8> matrix) {
    zero_below_diagonal<32, 8>(matrix);
}

}  // namespace sarnex
