#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

#include "sim/sarnex/kernels/svd/level1.h"
#include "sim/sarnex/kernels/arrays/matrix_view.h"

// Golub-Kahan-Reinsch SVD in the form of LINPACK's DSVDC: Householder bidiagonalisation, backward
// accumulation of U and V from the stored reflectors, then implicit-shift QR sweeps with plane
// rotations and DSVDC's four deflation cases. Unlike DSVDC it makes the bidiagonal non-negative
// before iterating and uses relative negligibility tests. Every SVD member of this library is one
// instance of this template. Indices inside follow the algorithm's 1-based notation.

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

// x /= nu, as a multiplication by the reciprocal unless nu is so small that 1/nu would overflow.
inline void divide_by(double nu, std::span<double> x) {
    if (std::fabs(nu) >= kTiny) {
        scale_column(1.0 / nu, x);
    } else {
        for (double& element : x) element /= nu;
    }
}

template <std::size_t M, std::size_t N>
class GolubKahanSvd {
  public:
    static_assert(N >= 2 && N <= M);

    GolubKahanSvd(std::span<double, M * N> w, double* u, double* v)
        : w_{w.data(), M, N, M},
          u_{u, M, N, M},
          v_{v, N, N, N},
          want_vectors_(u != nullptr && v != nullptr) {}

    template <int SweepLimit>
    bool run(std::span<double, N> s_out) {
        if (want_vectors_) {
            clear(u_);
            clear(v_);
        }
        bidiagonalise();
        if (want_vectors_) {
            accumulate_u();
            accumulate_v();
        }
        make_bidiagonal_non_negative();
        if (!iterate<SweepLimit>()) {
            return false;
        }
        for (std::size_t i = 0; i < N; ++i) s_out[i] = s_[i + 1];
        return true;
    }

  private:
    static constexpr std::size_t kColumnReflectors = (M - 1 < N) ? M - 1 : N;  // nct
    static constexpr std::size_t kRowReflectors = N - 2;                       // nrt

    static void clear(const MatrixView& m) {
        for (std::size_t c = 0; c < m.cols; ++c) {
            for (double& x : m.column(c)) x = 0.0;
        }
    }
    static void set_unit_column(const MatrixView& m, std::size_t q) {
        for (double& x : m.column(q - 1)) x = 0.0;
        m(q - 1, q - 1) = 1.0;
    }

    double& W(std::size_t i, std::size_t j) { return w_(i - 1, j - 1); }
    double& U(std::size_t i, std::size_t j) { return u_(i - 1, j - 1); }
    double& V(std::size_t i, std::size_t j) { return v_(i - 1, j - 1); }
    // Rows from..end of column j, 1-based.
    std::span<double> w_col(std::size_t j, std::size_t from) { return w_.column(j - 1, from - 1); }
    std::span<double> u_col(std::size_t j, std::size_t from = 1) {
        return u_.column(j - 1, from - 1);
    }
    std::span<double> v_col(std::size_t j, std::size_t from = 1) {
        return v_.column(j - 1, from - 1);
    }
    std::span<double> e_tail(std::size_t from) { return {e_.data() + from, N + 1 - from}; }
    std::span<double> work_tail(std::size_t from) { return {work_.data() + from, M + 1 - from}; }

    // Householder reflections from the left (columns) and right (rows) reduce W to the bidiagonal
    // with diagonal s and superdiagonal e; the reflectors stay in W, U's columns and V's columns.
    void bidiagonalise() {
        constexpr std::size_t steps =
            kColumnReflectors > kRowReflectors ? kColumnReflectors : kRowReflectors;
        for (std::size_t q = 1; q <= steps; ++q) {
            const bool column_transformed = q <= kColumnReflectors && reflect_column(q);
            for (std::size_t j = q + 1; j <= N; ++j) {
                if (column_transformed) {
                    const double t = -dot_product(w_col(q, q), w_col(j, q)) / W(q, q);
                    axpy_update(t, w_col(q, q), w_col(j, q));
                }
                e_[j] = W(q, j);
            }
            if (want_vectors_ && q <= kColumnReflectors) {
                for (std::size_t i = q; i <= M; ++i) U(i, q) = W(i, q);
            }
            if (q <= kRowReflectors) {
                reflect_row(q);
            }
        }
        if (kColumnReflectors < N) {
            s_[kColumnReflectors + 1] = W(kColumnReflectors + 1, kColumnReflectors + 1);
        }
        if (kRowReflectors + 1 < N) {
            e_[kRowReflectors + 1] = W(kRowReflectors + 1, N);
        }
        e_[N] = 0.0;
    }

    // Returns whether column q was transformed (a zero or NaN norm leaves it as it is).
    bool reflect_column(std::size_t q) {
        double nu = scaled_norm(w_col(q, q));
        if (!(nu > 0.0)) {
            s_[q] = 0.0;
            return false;
        }
        if (W(q, q) < 0.0) nu = -nu;
        divide_by(nu, w_col(q, q));
        W(q, q) += 1.0;
        s_[q] = -nu;
        return true;
    }

    void reflect_row(std::size_t q) {
        double nu = scaled_norm(e_tail(q + 1));
        if (nu == 0.0) {
            e_[q] = 0.0;
        } else {
            if (e_[q + 1] < 0.0) nu = -nu;
            e_[q] = nu;
            divide_by(nu, e_tail(q + 1));
            e_[q + 1] += 1.0;
            e_[q] = -e_[q];
            for (double& x : work_tail(q + 1)) x = 0.0;
            for (std::size_t j = q + 1; j <= N; ++j) {
                axpy_update(e_[j], w_col(j, q + 1), work_tail(q + 1));
            }
            for (std::size_t j = q + 1; j <= N; ++j) {
                axpy_update(-e_[j] / e_[q + 1], work_tail(q + 1), w_col(j, q + 1));
            }
        }
        if (want_vectors_) {
            for (std::size_t i = q + 1; i <= N; ++i) V(i, q) = e_[i];
        }
    }

    // U from the column reflectors, last first.
    void accumulate_u() {
        for (std::size_t j = kColumnReflectors + 1; j <= N; ++j) set_unit_column(u_, j);
        for (std::size_t q = kColumnReflectors; q >= 1; --q) {
            if (s_[q] == 0.0) {
                set_unit_column(u_, q);
                continue;
            }
            for (std::size_t j = q + 1; j <= N; ++j) {
                const double t = -dot_product(u_col(q, q), u_col(j, q)) / U(q, q);
                axpy_update(t, u_col(q, q), u_col(j, q));
            }
            scale_column(-1.0, u_col(q, q));
            U(q, q) += 1.0;
            for (std::size_t i = 1; i < q; ++i) U(i, q) = 0.0;
        }
    }

    // V from the row reflectors, last first.
    void accumulate_v() {
        for (std::size_t q = N; q >= 1; --q) {
            if (q <= kRowReflectors && e_[q] != 0.0) {
                for (std::size_t j = q + 1; j <= N; ++j) {
                    const double t = -dot_product(v_col(q, q + 1), v_col(j, q + 1)) / V(q + 1, q);
                    axpy_update(t, v_col(q, q + 1), v_col(j, q + 1));
                }
            }
            set_unit_column(v_, q);
        }
    }

    // Signs of s and e move into U and V; snorm is the bidiagonal's largest magnitude.
    void make_bidiagonal_non_negative() {
        for (std::size_t q = 1; q <= N; ++q) {
            if (s_[q] != 0.0) {
                const double r = s_[q] / std::fabs(s_[q]);
                s_[q] = std::fabs(s_[q]);
                if (q < N) e_[q] = e_[q] / r;
                if (want_vectors_) scale_column(r, u_col(q));
            }
            if (q < N && e_[q] != 0.0) {
                const double r = std::fabs(e_[q]) / e_[q];
                e_[q] = std::fabs(e_[q]);
                s_[q + 1] *= r;
                if (want_vectors_) scale_column(r, v_col(q + 1));
            }
        }
        snorm_ = 0.0;
        for (std::size_t q = 1; q <= N; ++q) {
            const double sq = std::fabs(s_[q]);
            const double eq = std::fabs(e_[q]);
            if (sq > snorm_) snorm_ = sq;
            if (eq > snorm_) snorm_ = eq;
        }
    }

    // k is the last value not yet converged; each value gets SweepLimit sweeps.
    template <int SweepLimit>
    bool iterate() {
        std::size_t k = N;
        int iter = 0;
        while (k >= 1) {
            if (iter == SweepLimit) {
                return false;
            }
            const std::size_t l = negligible_superdiagonal(k, iter);
            if (l == k - 1) {
                converge(k);
                iter = 0;
                --k;
                continue;
            }
            const std::size_t j = negligible_diagonal(k, l);
            if (j == k) {
                deflate_last(k, l);
            } else if (j > l) {
                split_at(j, k);
            } else {
                qr_sweep(l + 1, k);
                ++iter;
            }
        }
        return true;
    }

    // Largest l < k whose e(l) is negligible (then set to 0), or 0.
    std::size_t negligible_superdiagonal(std::size_t k, int iter) {
        for (std::size_t l = k - 1; l >= 1; --l) {
            const double el = std::fabs(e_[l]);
            if (el <= kEps * (std::fabs(s_[l]) + std::fabs(s_[l + 1])) || el <= kTiny ||
                (iter > 20 && el <= kEps * snorm_)) {
                e_[l] = 0.0;
                return l;
            }
        }
        return 0;
    }

    // Largest j in l+1..k whose s(j) is negligible against its neighbours (then set to 0), or l.
    std::size_t negligible_diagonal(std::size_t k, std::size_t l) {
        for (std::size_t j = k; j > l; --j) {
            double t = j < k ? std::fabs(e_[j]) : 0.0;
            if (j > l + 1) t += std::fabs(e_[j - 1]);
            const double sj = std::fabs(s_[j]);
            if (sj <= kEps * t || sj <= kTiny) {
                s_[j] = 0.0;
                return j;
            }
        }
        return l;
    }

    // s(k) has converged: make it non-negative and move it down to its place in order. Equal
    // values are never exchanged.
    void converge(std::size_t k) {
        std::size_t i = k;
        if (s_[i] < 0.0) {
            s_[i] = -s_[i];
            if (want_vectors_) scale_column(-1.0, v_col(i));
        }
        while (i < N && s_[i] < s_[i + 1]) {
            std::swap(s_[i], s_[i + 1]);
            if (want_vectors_) {
                swap_columns(v_col(i), v_col(i + 1));
                swap_columns(u_col(i), u_col(i + 1));
            }
            ++i;
        }
    }

    // Negligible s(k): chase e(k-1) up and out of the block l+1..k.
    void deflate_last(std::size_t k, std::size_t l) {
        double f = e_[k - 1];
        e_[k - 1] = 0.0;
        for (std::size_t i = k - 1; i >= l + 1; --i) {
            double cs = 0.0, sn = 0.0;
            make_rotation(s_[i], f, cs, sn);
            if (i > l + 1) {
                f = -sn * e_[i - 1];
                e_[i - 1] = cs * e_[i - 1];
            }
            if (want_vectors_) rotate_columns(v_col(i), v_col(k), cs, sn);
        }
    }

    // Negligible s(j) inside the block: split the problem there.
    void split_at(std::size_t j, std::size_t k) {
        double f = e_[j];
        e_[j] = 0.0;
        for (std::size_t i = j + 1; i <= k; ++i) {
            double cs = 0.0, sn = 0.0;
            make_rotation(s_[i], f, cs, sn);
            f = -sn * e_[i];
            e_[i] = cs * e_[i];
            if (want_vectors_) rotate_columns(u_col(i), u_col(j), cs, sn);
        }
    }

    // One implicit-shift QR sweep over p..k, the shift from the trailing 2x2 block.
    void qr_sweep(std::size_t p, std::size_t k) {
        const double scale = max_abs_ignoring_nan<5>({s_[k], s_[k - 1], e_[k - 1], s_[p], e_[p]});
        const double sm = s_[k] / scale;
        const double smm1 = s_[k - 1] / scale;
        const double emm1 = e_[k - 1] / scale;
        const double sp = s_[p] / scale;
        const double ep = e_[p] / scale;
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
            if (i > p) e_[i - 1] = f;
            f = cs * s_[i] + sn * e_[i];
            e_[i] = cs * e_[i] - sn * s_[i];
            g = sn * s_[i + 1];
            s_[i + 1] = cs * s_[i + 1];
            if (want_vectors_) rotate_columns(v_col(i), v_col(i + 1), cs, sn);
            make_rotation(f, g, cs, sn);
            s_[i] = f;
            f = cs * e_[i] + sn * s_[i + 1];
            s_[i + 1] = -sn * e_[i] + cs * s_[i + 1];
            g = sn * e_[i + 1];
            e_[i + 1] = cs * e_[i + 1];
            if (want_vectors_) rotate_columns(u_col(i), u_col(i + 1), cs, sn);
        }
        e_[k - 1] = f;
    }

    MatrixView w_;
    MatrixView u_;
    MatrixView v_;
    bool want_vectors_;
    std::array<double, N + 1> s_{};  // 1-based
    std::array<double, N + 1> e_{};  // 1-based
    std::array<double, M + 1> work_{};
    double snorm_ = 0.0;
};

}  // namespace svd_detail

// Decomposes a (M×N, N <= M, column-major) into U (M×N), s (N) and V (N×N) with a = U·diag(s)·Vᵀ,
// s non-negative and descending. w_data takes the working copy (contents meaningless after).
// u and v are both null for the values-only form, in which no rotation touches them.
//
// Returns false when a singular value has not converged within SweepLimit sweeps, and for input
// holding a NaN or an infinity; s, u and v are then all NaN. An unconverged s may be unsorted and
// negative, and a NaN in some positions is passed over by the bidiagonalisation without a trace,
// so neither can be handed out as a decomposition.
template <std::size_t M, std::size_t N, int SweepLimit = kSvdSweepLimit>
bool golub_kahan_svd(std::span<const double, M * N> a, std::span<double, M * N> w_data,
                     std::span<double, N> s_out, double* u_data, double* v_data) {
    bool finite = true;
    for (std::size_t k = 0; k < M * N; ++k) {
        finite = finite && std::isfinite(a[k]);
        w_data[k] = a[k];
    }
    if (finite &&
        svd_detail::GolubKahanSvd<M, N>(w_data, u_data, v_data).template run<SweepLimit>(s_out)) {
        return true;
    }
    for (double& x : s_out) x = NAN;
    if (u_data != nullptr && v_data != nullptr) {
        for (std::size_t i = 0; i < M * N; ++i) u_data[i] = NAN;
        for (std::size_t i = 0; i < N * N; ++i) v_data[i] = NAN;
    }
    return false;
}

}  // namespace sarnex
