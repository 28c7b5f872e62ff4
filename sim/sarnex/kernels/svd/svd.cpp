/*
 * Binds the SVD template to fixed sizes, giving each entry point a working copy so that the input
 * itself is not used as workspace. Two square wrappers share a helper that tests the input and
 * spreads s over a diagonal matrix; the others hand s straight to the caller. The template's
 * success flag is passed on unchanged.
 */
#include "sim/sarnex/kernels/svd/svd.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "sim/sarnex/kernels/arrays/flag_predicates.h"
#include "sim/sarnex/kernels/svd/svd_core.h"

namespace sarnex {
namespace {

template <std::size_t N>
void fill_nan(std::span<double, N> out) {
    for (double& x : out) {
        x = NAN;
    }
}

template <std::size_t N>
void write_diagonal(std::span<const double, N> s, std::span<double, N * N> s_matrix) {
    for (double& x : s_matrix) {
        x = 0.0;
    }
    for (std::size_t i = 0; i < N; ++i) {
        s_matrix[i + N * i] = s[i];
    }
}

// Square member with its non-finite test: NaN U and V and a NaN diagonal for non-finite input.
template <std::size_t N>
bool checked_square_svd(std::span<double, N * N> scratch, std::span<const double, N * N> a,
                        std::span<double, N * N> u, std::span<double, N * N> s_matrix,
                        std::span<double, N * N> v) {
    std::array<double, N> s{};
    bool decomposed = false;
    // The template rejects such input too, with the same NaN results; testing here first leaves
    // scratch untouched.
    if (any_nonfinite<N * N>(a)) {
        fill_nan<N * N>(u);
        fill_nan<N * N>(v);
        fill_nan<N>(s);
    } else {
        decomposed = golub_kahan_svd<N, N>(a, scratch, s, u.data(), v.data());
    }
    write_diagonal<N>(s, s_matrix);
    return decomposed;
}

}  // namespace

// scratch must not overlap u or v: the template clears both after copying a into scratch, which
// would erase the matrix.
bool svd_48x48(std::span<double, 48 * 48> scratch, std::span<const double, 48 * 48> a,
               std::span<double, 48 * 48> u, std::span<double, 48 * 48> s_matrix,
               std::span<double, 48 * 48> v) {
    return checked_square_svd<48>(scratch, a, u, s_matrix, v);
}

bool svd_8x8(std::span<const double, 64> a, std::span<double, 64> u, std::span<double, 64> s_matrix,
             std::span<double, 64> v) {
    std::array<double, 64> work_copy{};
    return checked_square_svd<8>(work_copy, a, u, s_matrix, v);
}

bool svd_8x8_core(std::span<const double, 64> a, std::span<double, 64> u, std::span<double, 8> s,
                  std::span<double, 64> v) {
    std::array<double, 64> work_copy{};
    return golub_kahan_svd<8, 8>(a, work_copy, s, u.data(), v.data());
}

bool singular_values_8x8(std::span<const double, 64> a, std::span<double, 8> s) {
    std::array<double, 64> work_copy{};
    // Two null pointers switch off the accumulation of U and V, while s goes through the same
    // steps as in svd_8x8_core.
    return golub_kahan_svd<8, 8>(a, work_copy, s, nullptr, nullptr);
}

bool svd_8x3(std::span<const double, 24> a, std::span<double, 24> u, std::span<double, 3> s,
             std::span<double, 9> v) {
    std::array<double, 24> work_copy{};
    return golub_kahan_svd<8, 3>(a, work_copy, s, u.data(), v.data());
}

bool svd_3x3(std::span<const double, 9> a, std::span<double, 9> u, std::span<double, 3> s,
             std::span<double, 9> v) {
    // With M = N = 3 only two columns get a reflector; the third diagonal value is taken from this
    // working copy as the earlier reflections left it.
    std::array<double, 9> work_copy{};
    return golub_kahan_svd<3, 3>(a, work_copy, s, u.data(), v.data());
}

}  // namespace sarnex
