#pragma once

#include <span>

// Singular value decompositions of the fixed sizes the SARNEX models use: A = U·diag(s)·Vᵀ with s
// non-negative and descending. Every member returns true when it produced a decomposition and
// false when it did not: input holding a NaN or an infinity, or a singular value that does not
// converge within the sweep limit, gives NaN outputs and false (an unconverged s is unsorted and
// possibly negative, so it must not be used). The square wrappers write S as a diagonal matrix,
// with zeros off the diagonal in every case.

namespace sarnex {

// scratch takes the 48×48 working copy (the caller owns it, so no call puts 18 kB on the stack).
// S is written as a 48×48 diagonal matrix. Tests the input for non-finite values.
[[nodiscard]] bool svd_48x48(std::span<double, 48 * 48> scratch, std::span<const double, 48 * 48> a,
                             std::span<double, 48 * 48> u, std::span<double, 48 * 48> s_matrix,
                             std::span<double, 48 * 48> v);

// S is written as an 8×8 diagonal matrix. Tests the input for non-finite values.
[[nodiscard]] bool svd_8x8(std::span<const double, 64> a, std::span<double, 64> u,
                           std::span<double, 64> s_matrix, std::span<double, 64> v);

// The members below are the bare decompositions that the pseudo-inverses, the lattice reduction
// and the navigator's alignment build on.
[[nodiscard]] bool svd_8x8_core(std::span<const double, 64> a, std::span<double, 64> u,
                                std::span<double, 8> s, std::span<double, 64> v);
[[nodiscard]] bool singular_values_8x8(std::span<const double, 64> a, std::span<double, 8> s);
// U is the 8×3 economy factor.
[[nodiscard]] bool svd_8x3(std::span<const double, 24> a, std::span<double, 24> u,
                           std::span<double, 3> s, std::span<double, 9> v);
[[nodiscard]] bool svd_3x3(std::span<const double, 9> a, std::span<double, 9> u,
                           std::span<double, 3> s, std::span<double, 9> v);

}  // namespace sarnex
