#pragma once

#include <span>

// Householder QR with column pivoting (LAPACK's DLAQP2 with its norm-downdate safeguard), with Q
// formed explicitly as DORG2R does. The input with its columns in the order of the pivots equals
// Q·T. Pivots are 1-based input column numbers returned as doubles. The last row gets no reflector.

namespace sarnex {

// Factors Hᵀ (37×48, column-major: the 48×37 observation matrix stored row by row), pivoting over
// the 48 measurement rows. scratch receives the working copy and means nothing afterwards. T is
// triangular in columns 1..37 and full in columns 38..48.
void qr_pivoted_37x48(std::span<double, 37 * 48> scratch, std::span<const double, 37 * 48> h_t,
                      std::span<double, 37 * 37> q, std::span<double, 37 * 48> t,
                      std::span<double, 48> pivots);

void qr_pivoted_8x8(std::span<const double, 64> a, std::span<double, 64> q, std::span<double, 64> r,
                    std::span<double, 8> pivots);

}  // namespace sarnex
