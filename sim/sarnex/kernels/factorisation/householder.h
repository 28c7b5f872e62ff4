#pragma once

#include <cstddef>
#include <span>

#include "sim/sarnex/kernels/arrays/matrix_view.h"

// Householder reflectors H = I - τ·v·vᵀ with v(1) = 1, generated and applied with the arithmetic
// of LAPACK's DLARFG and DLARF (the QR kernels must match LAPACK's signs and bits).

namespace sarnex {

// Reflector of the vector (alpha, x): alpha becomes β = R(i, i), which has the opposite sign of
// alpha (alpha = 0 gives a negative β); x becomes the essential part of v. Returns τ; τ = 0 and
// nothing changes when x is zero. β below 2^-970 is formed at a rescaled magnitude.
double make_householder(double& alpha, std::span<double> x);

// Applies H from the left to block (rows = v.size()). v[0] must hold 1 for the call. Trailing
// zeros of v and trailing columns without a non-zero element are skipped; work holds at least
// block.cols doubles.
void apply_householder(std::span<const double> v, double tau, MatrixView block,
                       std::span<double> work);

// 1-based number of the last column of block holding a non-zero (a NaN counts as non-zero) in its
// rows; 0 when all are zero.
std::size_t last_nonzero_column(MatrixView block);

}  // namespace sarnex
