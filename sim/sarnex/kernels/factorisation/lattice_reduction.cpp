#include "sim/sarnex/kernels/factorisation/lattice_reduction.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "sim/sarnex/kernels/arrays/flag_predicates.h"
#include "sim/sarnex/kernels/svd/level1.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/factorisation/pivoted_qr.h"
#include "sim/sarnex/kernels/svd/pseudo_inverse.h"
#include "sim/sarnex/kernels/factorisation/qr_2x2.h"
#include "sim/sarnex/kernels/svd/svd.h"

namespace sarnex {
namespace {

constexpr std::size_t kSize = 8;
using Matrix8 = std::array<double, kSize * kSize>;
using Matrix2 = std::array<double, 4>;

// 1-based element (r, c) of a column-major 8x8 matrix.
constexpr std::size_t at(std::size_t r, std::size_t c) { return (r - 1) + kSize * (c - 1); }

std::span<double> column(std::span<double, 64> m, std::size_t c) {
    return m.subspan(kSize * (c - 1), kSize);
}

// Numerical rank of the triangular factor: leading singular values above 8·eps_of(largest). A
// factor whose values cannot be had (non-finite, or a decomposition that failed) has rank 0.
std::size_t numerical_rank(const Matrix8& r) {
    std::array<double, kSize> s{};
    if (!singular_values_8x8(r, s) || any_nonfinite_8x8(r)) {
        return 0;
    }
    const double tolerance = 8.0 * eps_of(s[0]);
    std::size_t rank = 0;
    while (rank < kSize && s[rank] > tolerance) {
        ++rank;
    }
    return rank;
}

// Subtracts integer multiples of column k from the later columns so that row k of L is reduced.
void size_reduce_row(std::span<double, 64> l, std::span<double, 64> z, std::size_t k) {
    for (std::size_t j = k + 1; j <= kSize; ++j) {
        const double mu = round_half_away(l[at(k, j)]);
        if (mu != 0.0) {
            for (std::size_t i = 1; i <= kSize; ++i) {
                l[at(i, j)] -= mu * l[at(i, k)];
            }
            for (std::size_t i = 1; i <= kSize; ++i) {
                z[at(i, j)] -= mu * z[at(i, k)];
            }
        }
    }
}

// Solves the 2x2 system e·x = b by elimination with partial pivoting.
std::array<double, 2> solve_2x2(const Matrix2& e, const std::array<double, 2>& b) {
    // e column-major: e[0] = (1,1), e[1] = (2,1), e[2] = (1,2), e[3] = (2,2).
    const bool second_pivots = std::fabs(e[1]) > std::fabs(e[0]);
    const std::size_t p = second_pivots ? 1 : 0;
    const std::size_t q = second_pivots ? 0 : 1;
    const double o = e[q] / e[p];
    const double x2 = (b[q] - o * b[p]) / (e[2 + q] - o * e[2 + p]);
    const double x1 = (b[p] - x2 * e[2 + p]) / e[p];
    return {x1, x2};
}

// Exchanges columns k and k+1 of the factor D·L and re-triangularises the 2x2 block with q2, r2
// (the QR of the exchanged block).
void exchange_pair(std::span<double, 64> d, std::span<double, 64> l, std::span<double, 64> z,
                   std::size_t k, const Matrix2& e_old, const Matrix2& q2, const Matrix2& r2) {
    swap_columns(column(l, k), column(l, k + 1));
    swap_columns(column(z, k), column(z, k + 1));
    Matrix2 t{};
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
            t[i + 2 * j] = q2[i] * e_old[2 * j] + q2[i + 2] * e_old[1 + 2 * j];
        }
    }
    for (std::size_t c = 1; c <= kSize; ++c) {
        const double upper = l[at(k, c)];
        const double lower = l[at(k + 1, c)];
        l[at(k, c)] = t[0] * upper + t[2] * lower;
        l[at(k + 1, c)] = t[1] * upper + t[3] * lower;
    }
    d[at(k, k)] = r2[0];
    d[at(k + 1, k + 1)] = r2[3];
    d[at(k, k + 1)] = 0.0;
    d[at(k + 1, k)] = 0.0;
    const Matrix2 e_new{d[at(k, k)], d[at(k + 1, k)], d[at(k, k + 1)], d[at(k + 1, k + 1)]};
    for (std::size_t c = 1; c <= kSize; ++c) {
        const auto x = solve_2x2(e_new, {l[at(k, c)], l[at(k + 1, c)]});
        l[at(k, c)] = x[0];
        l[at(k + 1, c)] = x[1];
    }
}

}  // namespace

void lattice_reduce_8x8(std::span<const double, 64> a, std::span<double, 64> d,
                        std::span<double, 64> l, std::span<double, 64> z, double& passes) {
    Matrix8 q{};
    Matrix8 r{};
    std::array<double, kSize> jpvt{};
    qr_pivoted_8x8(a, q, r, jpvt);
    for (double& x : z) {
        x = 0.0;
    }
    for (std::size_t k = 1; k <= kSize; ++k) {
        z[at(static_cast<std::size_t>(jpvt[k - 1]), k)] = 1.0;
    }
    const std::size_t rank = numerical_rank(r);

    for (double& x : d) {
        x = 0.0;
    }
    for (std::size_t k = 1; k <= kSize; ++k) {
        d[at(k, k)] = r[at(k, k)];
    }
    // L = pinv(D)·R: rows whose diagonal counts as zero come out zero (or NaN for a non-finite D).
    Matrix8 d_inverse{};
    (void)pinv_8x8(d, d_inverse);
    for (std::size_t c = 1; c <= kSize; ++c) {
        for (std::size_t i = 1; i <= kSize; ++i) {
            double sum = 0.0;
            for (std::size_t t = 1; t <= kSize; ++t) {
                sum += d_inverse[at(i, t)] * r[at(t, c)];
            }
            l[at(i, c)] = sum;
        }
    }

    passes = 0.0;
    if (rank >= 2) {
        std::size_t k = 1;
        while (passes < kLatticeReductionPassLimit) {
            size_reduce_row(l, z, k);
            const Matrix2 e{d[at(k, k)], d[at(k + 1, k)], d[at(k, k + 1)], d[at(k + 1, k + 1)]};
            // The block of D·L in rows k, k+1 with columns k+1 and k in that order.
            Matrix2 m{};
            const std::size_t cols[2] = {k + 1, k};
            for (std::size_t j = 0; j < 2; ++j) {
                for (std::size_t i = 0; i < 2; ++i) {
                    m[i + 2 * j] = e[i] * l[at(k, cols[j])] + e[i + 2] * l[at(k + 1, cols[j])];
                }
            }
            const double delta = d[at(k, k)] * l[at(k, k)] + d[at(k, k + 1)] * l[at(k + 1, k)];
            Matrix2 q2{};
            Matrix2 r2{};
            qr_2x2(m, q2, r2);
            passes += 1.0;
            if (std::fabs(delta) > std::fabs(r2[0])) {
                exchange_pair(d, l, z, k, e, q2, r2);
                k = 1;
            } else {
                ++k;
                if (k + 1 > rank) {
                    break;
                }
            }
        }
    }
    for (std::size_t c = 1; c <= kSize; ++c) {
        for (std::size_t i = c + 1; i <= kSize; ++i) {
            l[at(i, c)] = 0.0;
        }
    }
}

}  // namespace sarnex
