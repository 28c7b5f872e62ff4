/*
 * Builds each pseudo-inverse in the same order: test the input, decompose into local u, s and v,
 * then sum scaled outer products into x. The shared assembly needs s in descending order and x
 * already zeroed, and it overwrites v. A last test of x decides the returned flag.
 */
#include "sim/sarnex/kernels/svd/pseudo_inverse.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "sim/sarnex/kernels/arrays/flag_predicates.h"
#include "sim/sarnex/kernels/svd/level1.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/svd/svd.h"

namespace sarnex {
namespace {

template <std::size_t N>
void fill(std::span<double, N> out, double value) {
    for (double& x : out) {
        x = value;
    }
}

// X = V_r·diag(1/s_r)·U_rᵀ over the r leading values above the rank tolerance. The factor 8 is
// the larger dimension of both members.
template <std::size_t M, std::size_t N>
void assemble_pseudo_inverse(std::span<const double, M * N> u, std::span<const double, N> s,
                             std::span<double, N * N> v, std::span<double, N * M> x) {
    const double tolerance = 8.0 * eps_of(s[0]);
    std::size_t rank = 0;
    // Since s descends, the first value at or below the tolerance ends the count, and no value
    // after it is inverted.
    while (rank < N && s[rank] > tolerance) {
        ++rank;
    }
    for (std::size_t k = 0; k < rank; ++k) {
        scale_column(1.0 / s[k], v.subspan(N * k, N));
    }
    for (std::size_t j = 0; j < M; ++j) {
        for (std::size_t k = 0; k < rank; ++k) {
            // Adds u(j, k) times the scaled column k of v to column j of X, which has N rows; with
            // N = 3, column 2 starts at x[6].
            axpy_update(u[j + M * k], v.subspan(N * k, N), x.subspan(N * j, N));
        }
    }
}

}  // namespace

bool pinv_8x8(std::span<const double, 64> a, std::span<double, 64> x) {
    // x is cleared before a is read, so the two must not overlap.
    fill<64>(x, 0.0);
    if (any_nonfinite_8x8(a)) {
        fill<64>(x, NAN);
        return false;
    }
    std::array<double, 64> u{};
    std::array<double, 8> s{};
    std::array<double, 64> v{};
    if (!svd_8x8_core(a, u, s, v)) {
        fill<64>(x, NAN);
        return false;
    }
    assemble_pseudo_inverse<8, 8>(u, s, v, x);
    // The reciprocal of a tiny singular value can overflow, hence this second test.
    return !any_nonfinite<64>(x);
}

bool pinv_8x3(std::span<const double, 24> a, std::span<double, 24> x) {
    fill<24>(x, 0.0);
    if (any_nonfinite<24>(a)) {
        fill<24>(x, NAN);
        return false;
    }
    std::array<double, 24> u{};
    std::array<double, 3> s{};
    std::array<double, 9> v{};
    if (!svd_8x3(a, u, s, v)) {
        fill<24>(x, NAN);
        return false;
    }
    assemble_pseudo_inverse<8, 3>(u, s, v, x);
    return !any_nonfinite<24>(x);
}

}  // namespace sarnex
