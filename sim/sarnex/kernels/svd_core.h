#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

#include "sim/sarnex/kernels/level1.h"
#include "sim/sarnex/kernels/matrix_view.h"

// Golub-Kahan-Reinsch SVD in the form of LINPACK's DSVDC: Householder bidiagonalisation, backward
// accumulation of U and V from the stored reflectors, then implicit-shift QR sweeps with plane
// rotations and DSVDC's four deflation cases. Unlike DSVDC it makes the bidiagonal non-negative
// before iterating and uses relative negligibility tests. Every SVD member of this library is one
// instance of this template.

namespace sarnex {

// QR sweeps allowed for one singular value before the decomposition is given up.
inline constexpr int kSvdSweepLimit = 75;

namespace svd_detail {

inline constexpr double kEps = 2.220446049250313e-16;     // 2^-52
inline constexpr double kTiny = 1.0020841800044864e-292;  // 2^-970

// Largest magnitude of the list, NaN passed over (NaN only when every entry is NaN).
template <std::size_t K>
double max_abs_ignoring_nan(const std::array<double, K>& values) {
    double largest = NAN;
    for (double v : values) {
        const double a = std::fabs(v);
        if (std::isnan(largest) || a > largest) {
            largest = std::isnan(a) ? largest : a;
        }
    }
    return largest;
}

}  // namespace svd_detail

// Decomposes a (M×N, N <= M, column-major) into U (M×N), s (N) and V (N×N) with a = U·diag(s)·Vᵀ,
// s non-negative and descending. w is the working copy (M·N doubles; contents meaningless after).
// u and v are both null for the values-only form, in which no rotation touches them.
//
// Returns false when a singular value has not converged within SweepLimit sweeps, and for input
// holding a NaN or an infinity; s, u and v are then all NaN. An unconverged s may be unsorted and
// negative, and a NaN in some positions is passed over by the bidiagonalisation without a trace,
// so neither can be handed out as a decomposition.
template <std::size_t M, std::size_t N, int SweepLimit = kSvdSweepLimit>
bool golub_kahan_svd(std::span<const double, M * N> a, std::span<double, M * N> w_data,
                     std::span<double, N> s_out, double* u_data, double* v_data) {
    static_assert(N >= 2 && N <= M);
    using svd_detail::kEps;
    using svd_detail::kTiny;
    constexpr std::size_t nct = (M - 1 < N) ? M - 1 : N;
    constexpr std::size_t nrt = N - 2;
    constexpr std::size_t nsteps = nct > nrt ? nct : nrt;
    const bool want_vectors = u_data != nullptr && v_data != nullptr;
    const auto fail = [&] {
        for (std::size_t i = 0; i < N; ++i) s_out[i] = NAN;
        if (want_vectors) {
            for (std::size_t i = 0; i < M * N; ++i) u_data[i] = NAN;
            for (std::size_t i = 0; i < N * N; ++i) v_data[i] = NAN;
        }
        return false;
    };

    for (std::size_t k = 0; k < M * N; ++k) {
        if (!std::isfinite(a[k])) {
            return fail();
        }
        w_data[k] = a[k];
    }
    // 1-based views, as the algorithm is written: element (i, j) at (i-1, j-1).
    const MatrixView w0{w_data.data(), M, N, M};
    const MatrixView u0{u_data, M, N, M};
    const MatrixView v0{v_data, N, N, N};
    auto W = [&](std::size_t i, std::size_t j) -> double& { return w0(i - 1, j - 1); };
    auto U = [&](std::size_t i, std::size_t j) -> double& { return u0(i - 1, j - 1); };
    auto V = [&](std::size_t i, std::size_t j) -> double& { return v0(i - 1, j - 1); };
    auto w_col = [&](std::size_t j, std::size_t from) { return w0.column(j - 1, from - 1); };
    auto u_col = [&](std::size_t j, std::size_t from = 1) { return u0.column(j - 1, from - 1); };
    auto v_col = [&](std::size_t j, std::size_t from = 1) { return v0.column(j - 1, from - 1); };

    std::array<double, N + 1> s{};
    std::array<double, N + 1> e{};
    std::array<double, M + 1> work{};
    auto e_tail = [&](std::size_t from) {
        return std::span<double>(e.data() + from, N + 1 - from);
    };
    auto work_tail = [&](std::size_t from) {
        return std::span<double>(work.data() + from, M + 1 - from);
    };

    if (want_vectors) {
        for (std::size_t k = 0; k < M * N; ++k) u_data[k] = 0.0;
        for (std::size_t k = 0; k < N * N; ++k) v_data[k] = 0.0;
    }

    // Bidiagonalisation.
    for (std::size_t q = 1; q <= nsteps; ++q) {
        bool column_transformed = false;
        if (q <= nct) {
            double nu = scaled_norm(w_col(q, q));
            if (nu > 0.0) {
                if (W(q, q) < 0.0) nu = -nu;
                if (std::fabs(nu) >= kTiny) {
                    scale_column(1.0 / nu, w_col(q, q));
                } else {
                    for (double& x : w_col(q, q)) x /= nu;
                }
                W(q, q) += 1.0;
                s[q] = -nu;
                column_transformed = true;
            } else {
                s[q] = 0.0;
            }
        }
        for (std::size_t j = q + 1; j <= N; ++j) {
            if (column_transformed) {
                const double t = -dot_product(w_col(q, q), w_col(j, q)) / W(q, q);
                axpy_update(t, w_col(q, q), w_col(j, q));
            }
            e[j] = W(q, j);
        }
        if (want_vectors && q <= nct) {
            for (std::size_t i = q; i <= M; ++i) U(i, q) = W(i, q);
        }
        if (q <= nrt) {
            double nu = scaled_norm(e_tail(q + 1));
            if (nu == 0.0) {
                e[q] = 0.0;
            } else {
                if (e[q + 1] < 0.0) nu = -nu;
                e[q] = nu;
                if (std::fabs(nu) >= kTiny) {
                    scale_column(1.0 / nu, e_tail(q + 1));
                } else {
                    for (double& x : e_tail(q + 1)) x /= nu;
                }
                e[q + 1] += 1.0;
                e[q] = -e[q];
                for (double& x : work_tail(q + 1)) x = 0.0;
                for (std::size_t j = q + 1; j <= N; ++j) {
                    axpy_update(e[j], w_col(j, q + 1), work_tail(q + 1));
                }
                for (std::size_t j = q + 1; j <= N; ++j) {
                    axpy_update(-e[j] / e[q + 1], work_tail(q + 1), w_col(j, q + 1));
                }
            }
            if (want_vectors) {
                for (std::size_t i = q + 1; i <= N; ++i) V(i, q) = e[i];
            }
        }
    }
    if (nct < N) s[nct + 1] = W(nct + 1, nct + 1);
    if (nrt + 1 < N) e[nrt + 1] = W(nrt + 1, N);
    e[N] = 0.0;

    if (want_vectors) {
        // U from the column reflectors, last first.
        for (std::size_t j = nct + 1; j <= N; ++j) {
            for (std::size_t i = 1; i <= M; ++i) U(i, j) = 0.0;
            U(j, j) = 1.0;
        }
        for (std::size_t q = nct; q >= 1; --q) {
            if (s[q] != 0.0) {
                for (std::size_t j = q + 1; j <= N; ++j) {
                    const double t = -dot_product(u_col(q, q), u_col(j, q)) / U(q, q);
                    axpy_update(t, u_col(q, q), u_col(j, q));
                }
                scale_column(-1.0, u_col(q, q));
                U(q, q) += 1.0;
                for (std::size_t i = 1; i < q; ++i) U(i, q) = 0.0;
            } else {
                for (std::size_t i = 1; i <= M; ++i) U(i, q) = 0.0;
                U(q, q) = 1.0;
            }
        }
        // V from the row reflectors, last first.
        for (std::size_t q = N; q >= 1; --q) {
            if (q <= nrt && e[q] != 0.0) {
                for (std::size_t j = q + 1; j <= N; ++j) {
                    const double t = -dot_product(v_col(q, q + 1), v_col(j, q + 1)) / V(q + 1, q);
                    axpy_update(t, v_col(q, q + 1), v_col(j, q + 1));
                }
            }
            for (std::size_t i = 1; i <= N; ++i) V(i, q) = 0.0;
            V(q, q) = 1.0;
        }
    }

    // Make the bidiagonal non-negative, carrying the signs into U and V.
    for (std::size_t q = 1; q <= N; ++q) {
        if (s[q] != 0.0) {
            const double r = s[q] / std::fabs(s[q]);
            s[q] = std::fabs(s[q]);
            if (q < N) e[q] = e[q] / r;
            if (want_vectors) scale_column(r, u_col(q));
        }
        if (q < N && e[q] != 0.0) {
            const double r = std::fabs(e[q]) / e[q];
            e[q] = std::fabs(e[q]);
            s[q + 1] *= r;
            if (want_vectors) scale_column(r, v_col(q + 1));
        }
    }
    double snorm = 0.0;
    for (std::size_t q = 1; q <= N; ++q) {
        const double sq = std::fabs(s[q]);
        const double eq = std::fabs(e[q]);
        if (sq > snorm) snorm = sq;
        if (eq > snorm) snorm = eq;
    }

    // QR iteration: k is the last value not yet converged.
    std::size_t k = N;
    int iter = 0;
    while (k >= 1) {
        if (iter == SweepLimit) {
            return fail();
        }
        std::size_t l = k - 1;
        for (; l >= 1; --l) {
            const double el = std::fabs(e[l]);
            if (el <= kEps * (std::fabs(s[l]) + std::fabs(s[l + 1])) || el <= kTiny ||
                (iter > 20 && el <= kEps * snorm)) {
                e[l] = 0.0;
                break;
            }
        }
        if (l == k - 1) {
            // s(k) has converged: make it non-negative and move it to its place in order.
            std::size_t i = k;
            if (s[i] < 0.0) {
                s[i] = -s[i];
                if (want_vectors) scale_column(-1.0, v_col(i));
            }
            while (i < N && s[i] < s[i + 1]) {
                std::swap(s[i], s[i + 1]);
                if (want_vectors) {
                    swap_columns(v_col(i), v_col(i + 1));
                    swap_columns(u_col(i), u_col(i + 1));
                }
                ++i;
            }
            iter = 0;
            --k;
            continue;
        }
        std::size_t j = k;
        for (; j > l; --j) {
            double t = j < k ? std::fabs(e[j]) : 0.0;
            if (j > l + 1) t += std::fabs(e[j - 1]);
            const double sj = std::fabs(s[j]);
            if (sj <= kEps * t || sj <= kTiny) {
                s[j] = 0.0;
                break;
            }
        }
        if (j == k) {
            // Negligible s(k): chase e(k-1) up and out.
            double f = e[k - 1];
            e[k - 1] = 0.0;
            for (std::size_t i = k - 1; i >= l + 1; --i) {
                double cs = 0.0, sn = 0.0;
                make_rotation(s[i], f, cs, sn);
                if (i > l + 1) {
                    f = -sn * e[i - 1];
                    e[i - 1] = cs * e[i - 1];
                }
                if (want_vectors) rotate_columns(v_col(i), v_col(k), cs, sn);
            }
        } else if (j > l) {
            // Negligible s(j): split the problem there.
            double f = e[j];
            e[j] = 0.0;
            for (std::size_t i = j + 1; i <= k; ++i) {
                double cs = 0.0, sn = 0.0;
                make_rotation(s[i], f, cs, sn);
                f = -sn * e[i];
                e[i] = cs * e[i];
                if (want_vectors) rotate_columns(u_col(i), u_col(j), cs, sn);
            }
        } else {
            // Implicit-shift QR sweep over p..k.
            const std::size_t p = l + 1;
            const double scale =
                svd_detail::max_abs_ignoring_nan<5>({s[k], s[k - 1], e[k - 1], s[p], e[p]});
            const double sm = s[k] / scale;
            const double smm1 = s[k - 1] / scale;
            const double emm1 = e[k - 1] / scale;
            const double sp = s[p] / scale;
            const double ep = e[p] / scale;
            const double b = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2.0;
            double c = sm * emm1;
            c *= c;
            double shift = 0.0;
            if (b != 0.0 || c != 0.0) {
                shift = std::sqrt(b * b + c);
                if (b < 0.0) shift = -shift;
                shift = c / (b + shift);
            }
            double f = (sp + sm) * (sp - sm) + shift;
            double g = sp * ep;
            for (std::size_t i = p; i <= k - 1; ++i) {
                double cs = 0.0, sn = 0.0;
                make_rotation(f, g, cs, sn);
                if (i > p) e[i - 1] = f;
                f = cs * s[i] + sn * e[i];
                e[i] = cs * e[i] - sn * s[i];
                g = sn * s[i + 1];
                s[i + 1] = cs * s[i + 1];
                if (want_vectors) rotate_columns(v_col(i), v_col(i + 1), cs, sn);
                make_rotation(f, g, cs, sn);
                s[i] = f;
                f = cs * e[i] + sn * s[i + 1];
                s[i + 1] = -sn * e[i] + cs * s[i + 1];
                g = sn * e[i + 1];
                e[i + 1] = cs * e[i + 1];
                if (want_vectors) rotate_columns(u_col(i), u_col(i + 1), cs, sn);
            }
            e[k - 1] = f;
            ++iter;
        }
    }
    for (std::size_t i = 0; i < N; ++i) s_out[i] = s[i + 1];
    return true;
}

}  // namespace sarnex
