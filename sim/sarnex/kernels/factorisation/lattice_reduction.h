#pragma once

#include <span>

namespace sarnex {

// Maximum number of reduction passes of one call.
inline constexpr double kLatticeReductionPassLimit = 1000.0;

// LLL reduction (parameter 1) of the 8x8 ambiguity basis a, carried out on its triangular factor.
// On return a·Z = Q̃·D·L for an orthogonal Q̃ that is not formed: D is diagonal (the signed
// diagonal of the factor), L upper triangular with a unit diagonal within the numerical rank and
// zeros below it, Z integer-valued with |det Z| = 1. passes is the number of passes made; a
// non-finite basis makes none. All matrices are 8x8 column-major.
void lattice_reduce_8x8(std::span<const double, 64> a, std::span<double, 64> d,
                        std::span<double, 64> l, std::span<double, 64> z, double& passes);

}  // namespace sarnex
