#pragma once

#include <span>

// Singular value decompositions of the fixed sizes the SARNEX models use: A = U·diag(s)·Vᵀ with s
// non-negative and descending. Every member returns true when it produced a decomposition and
// false when it did not: a member that tests its input answers a NaN or infinity with NaN outputs
// and false, and a singular value that does not converge within the sweep limit gives all-NaN
// outputs and false (an unconverged s is unsorted and possibly negative, so it must not be used).

namespace sarnex {

// scratch takes the 48×48 working copy (the caller owns it, so no call puts 18 kB on the stack).
// S is written as a 48×48 diagonal matrix. Tests the input for non-finite values.
[[nodiscard]] bool svd_48x48(std::span<double, 48 * 48> scratch, std::span<const double, 48 * 48> a,
                             std::span<double, 48 * 48> u, std::span<double, 48 * 48> s_matrix,
                             std::span<double, 48 * 48> v);

// S is written as an 8×8 diagonal matrix. Tests the input for non-finite values.
[[nodiscard]] bool svd_8x8(std::span<const double, 64> a, std::span<double, 64> u,
                           std::span<double, 64> s_matrix, std::span<double, 64> v);

// The members below do not test their input; their callers do.
[[nodiscard]] bool svd_8x8_core(std::span<const double, 64> a, std::span<double, 64> u,
                                std::span<double, 8> s, std::span<double, 64> v);
[[nodiscard]] bool singular_values_8x8(std::span<const double, 64> a, std::span<double, 8> s);
// U is the 8×3 economy factor.
[[nodiscard]] bool svd_8x3(std::span<const double, 24> a, std::span<double, 24> u,
                           std::span<double, 3> s, std::span<double, 9> v);
[[nodiscard]] bool svd_3x3(std::span<const double, 9> a, std::span<double, 9> u,
                           std::span<double, 3> s, std::span<double, 9> v);

}  // namespace sarnex
