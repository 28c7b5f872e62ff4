/*
 * Factorises a column-major M×N matrix by Householder reflections, at each step bringing the
 * remaining column with the largest partial norm to the front. The shared template copies the
 * input into scratch, and factorise then overwrites that copy with the triangular factor and the
 * reflectors. The triangular part has to be copied out before form_q runs, because form_q builds Q
 * over the same storage. M must not exceed N, since every row index is also used as a column
 * index. The two entry points at the end fix the sizes and differ in who supplies the working
 * copy.
 */
#include "sim/sarnex/kernels/factorisation/pivoted_qr.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "sim/sarnex/kernels/factorisation/householder.h"
#include "sim/sarnex/kernels/svd/level1.h"
#include "sim/sarnex/kernels/arrays/matrix_view.h"
#include "sim/sarnex/kernels/arrays/reductions.h"

namespace sarnex {
namespace {

// Below this ratio the downdated partial norm has lost too many digits to cancellation and is
// recomputed from the column (LAPACK's sqrt(eps)).
constexpr double kNormDowndateTolerance = 1.4901161193847656e-8;

template <std::size_t M, std::size_t N>
struct PivotedFactor {
    // Scalar factors of the reflectors; the last one stays 0, which makes that reflector the
    // identity.
    std::array<double, M> tau{};
    // The 1-based input column that now stands at each position.
    std::array<int, N> jpvt{};
};

// vn1 holds the running norm of each column's part below the current row, and vn2 the value when
// it was last computed from the elements. Dropping row i takes w(i, j)² off the squared norm: with
// vn1 = 5 and w(i, j) = 3, temp is 0.64 and the new norm is 5·0.8 = 4.
template <std::size_t M, std::size_t N>
void downdate_partial_norms(const MatrixView& w, std::size_t i, std::array<double, N>& vn1,
                            std::array<double, N>& vn2) {
    for (std::size_t j = i + 1; j < N; ++j) {
        if (vn1[j] == 0.0) {
            continue;
        }
        const double ratio = std::fabs(w(i, j)) / vn1[j];
        double temp = 1.0 - ratio * ratio;
        if (temp < 0.0) {
            temp = 0.0;
        }
        // vn1 can only shrink after vn2 is set and the two move together, so a non-zero vn1 means
        // the divisor is non-zero.
        const double norm_ratio = vn1[j] / vn2[j];
        const double temp2 = temp * (norm_ratio * norm_ratio);
        if (temp2 <= kNormDowndateTolerance) {
            // After the last row nothing is left of the column, so its norm is 0 and no empty view
            // is formed.
            vn1[j] = i + 1 < M ? scaled_norm(w.column(j, i + 1).first(M - i - 1)) : 0.0;
            vn2[j] = vn1[j];
        } else {
            vn1[j] *= std::sqrt(temp);
        }
    }
}

// Factorises w (M×N) in place: R on and above the diagonal, reflectors below it.
template <std::size_t M, std::size_t N>
PivotedFactor<M, N> factorise(const MatrixView& w) {
    PivotedFactor<M, N> f;
    std::array<double, N> vn1{};
    std::array<double, N> vn2{};
    std::array<double, N> work{};
    for (std::size_t j = 0; j < N; ++j) {
        f.jpvt[j] = static_cast<int>(j + 1);
        vn1[j] = scaled_norm(w.column(j).first(M));
        vn2[j] = vn1[j];
    }
    for (std::size_t i = 0; i < M; ++i) {
        // The search starts at 1-based position i + 1 and answers with a 1-based position inside
        // that window, so an answer of 1 means column i itself and p = i.
        const std::size_t p = i +
                              static_cast<std::size_t>(index_of_max_abs(
                                  static_cast<int>(N - i), vn1, static_cast<int>(i + 1))) -
                              1;
        if (p != i) {
            swap_columns(w.column(p).first(M), w.column(i).first(M));
            std::swap(f.jpvt[p], f.jpvt[i]);
            // Copied one way instead of swapped: column i is finished after this step and its
            // norms are not read again.
            vn1[p] = vn1[i];
            vn2[p] = vn2[i];
        }
        double& diagonal = w(i, i);
        f.tau[i] =
            i + 1 < M ? make_householder(diagonal, w.column(i, i + 1).first(M - i - 1)) : 0.0;
        if (i + 1 < N) {
            // The reflector's leading 1 is implied, not stored. It is put on the diagonal while
            // the reflector is applied to the columns on the right, and then beta goes back as the
            // diagonal element of R.
            const double beta = diagonal;
            diagonal = 1.0;
            apply_householder(w.column(i, i).first(M - i), f.tau[i],
                              w.block(i, i + 1, M - i, N - i - 1), work);
            diagonal = beta;
        }
        // Must follow the reflection, because it reads row i in its final form.
        downdate_partial_norms<M, N>(w, i, vn1, vn2);
    }
    return f;
}

// Forms Q = H_1·…·H_M in the leading M×M block of w, overwriting the reflectors (DORG2R).
template <std::size_t M>
void form_q(const MatrixView& w, const std::array<double, M>& tau) {
    std::array<double, M> work{};
    // Runs from the last reflector to the first, so each one acts on the columns to its right that
    // are already formed. The decrement inside the condition lets the unsigned index stop after 0.
    for (std::size_t i = M; i-- > 0;) {
        if (i + 1 < M) {
            w(i, i) = 1.0;
            apply_householder(w.column(i, i).first(M - i), tau[i],
                              w.block(i, i + 1, M - i, M - i - 1), work);
            // Column i of Q is the unit column minus tau times the reflector. This scaling
            // destroys the stored reflector, so it has to come after the reflector has been
            // applied.
            scale_column(-tau[i], w.column(i, i + 1).first(M - i - 1));
        }
        w(i, i) = 1.0 - tau[i];
        for (std::size_t r = 0; r < i; ++r) {
            w(r, i) = 0.0;
        }
    }
}

template <std::size_t M, std::size_t N>
void pivoted_qr(std::span<double, M * N> scratch, std::span<const double, M * N> a,
                std::span<double, M * M> q, std::span<double, M * N> t,
                std::span<double, N> pivots) {
    for (std::size_t k = 0; k < M * N; ++k) {
        scratch[k] = a[k];
    }
    const MatrixView w{scratch.data(), M, N, M};
    const PivotedFactor<M, N> f = factorise<M, N>(w);
    for (std::size_t j = 0; j < N; ++j) {
        for (std::size_t r = 0; r < M; ++r) {
            // From column M on, r <= j holds for every row, so those columns are copied whole.
            t[r + M * j] = (r <= j) ? w(r, j) : 0.0;
        }
        pivots[j] = static_cast<double>(f.jpvt[j]);
    }
    form_q<M>(w, f.tau);
    // The leading dimension is M, so the first M·M elements of scratch are exactly the M×M block
    // that holds Q.
    for (std::size_t k = 0; k < M * M; ++k) {
        q[k] = scratch[k];
    }
}

}  // namespace

void qr_pivoted_37x48(std::span<double, 37 * 48> scratch, std::span<const double, 37 * 48> h_t,
                      std::span<double, 37 * 37> q, std::span<double, 37 * 48> t,
                      std::span<double, 48> pivots) {
    pivoted_qr<37, 48>(scratch, h_t, q, t, pivots);
}

void qr_pivoted_8x8(std::span<const double, 64> a, std::span<double, 64> q, std::span<double, 64> r,
                    std::span<double, 8> pivots) {
    // 64 doubles fit easily on the stack; the 37×48 entry needs 1776 and takes them from its
    // caller.
    std::array<double, 64> work_copy{};
    pivoted_qr<8, 8>(work_copy, a, q, r, pivots);
}

}  // namespace sarnex
