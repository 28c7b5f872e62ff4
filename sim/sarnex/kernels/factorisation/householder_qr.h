#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "sim/sarnex/kernels/factorisation/householder.h"

// Unblocked Householder QR (LAPACK's DGEQR2) of fixed sizes. The output holds R on and above the
// diagonal and the essential parts of the reflectors below it; the τ values are not returned, so
// callers use the triangle only and clear the rest themselves. RᵀR = AᵀA.

namespace sarnex {

// Factorises a copy of the input in out. Reflectors is the number of columns that get a reflector:
// n for a tall matrix, n - 1 for a square one (a single element needs none).
template <std::size_t M, std::size_t N, std::size_t Reflectors>
void householder_qr(std::span<const double, M * N> in, std::span<double, M * N> out) {
    static_assert(M >= N && Reflectors <= N);
    for (std::size_t k = 0; k < M * N; ++k) {
        out[k] = in[k];
    }
    const MatrixView a{out.data(), M, N, M};
    std::array<double, N> work{};
    for (std::size_t i = 0; i < Reflectors; ++i) {
        double& diagonal = a(i, i);
        const double tau = make_householder(diagonal, a.column(i, i + 1));
        if (i + 1 < N) {
            const double beta = diagonal;
            diagonal = 1.0;
            apply_householder(a.column(i, i), tau, a.block(i, i + 1, M - i, N - i - 1), work);
            diagonal = beta;
        }
    }
}

void qr_3x3(std::span<const double, 9> in, std::span<double, 9> out);
void qr_11x8(std::span<const double, 88> in, std::span<double, 88> out);
void qr_16x8(std::span<const double, 128> in, std::span<double, 128> out);
void qr_32x8(std::span<const double, 256> in, std::span<double, 256> out);

}  // namespace sarnex
