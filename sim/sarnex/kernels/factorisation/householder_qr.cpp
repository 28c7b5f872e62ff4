/*
 * Fixes the shapes of the QR template. The 3x3 case uses two reflectors, since its last column has
 * nothing below the diagonal; the tall ones need all eight.
 */
#include "sim/sarnex/kernels/factorisation/householder_qr.h"

namespace sarnex {

void qr_3x3(std::span<const double, 9> in, std::span<double, 9> out) {
    householder_qr<3, 3, 2>(in, out);
}

void qr_11x8(std::span<const double, 88> in, std::span<double, 88> out) {
    householder_qr<11, 8, 8>(in, out);
}

void qr_16x8(std::span<const double, 128> in, std::span<double, 128> out) {
    householder_qr<16, 8, 8>(in, out);
}

void qr_32x8(std::span<const double, 256> in, std::span<double, 256> out) {
    householder_qr<32, 8, 8>(in, out);
}

}  // namespace sarnex
