#pragma once

#include <span>

// Plane rotations that fold a row into an upper-triangular factor (P = RᵀR stays the factor of
// P + vvᵀ).

namespace sarnex {

// Rotation mapping (a, b) to (r, 0): c·a + s·b = r, r = sign(a)·hypot(a, b) and c >= 0, so the
// rotated diagonal keeps the sign it had.
void givens_rotation(double a, double b, double& c, double& s, double& r);

// R' is the upper-triangular factor of [R; vᵀ]; only the upper triangle of R is read and the
// lower triangle of R' is written as zero. Diagonal signs of R carry over to R'.
void givens_add_row_3x3(std::span<const double, 9> r, std::span<const double, 3> v,
                        std::span<double, 9> r_out);

// Leading dimension of the measurement-update factor.
inline constexpr unsigned kGivensFactorRows = 48;

// Folds the row v (its first n elements; v is overwritten) into the upper-triangular n×n leading
// block of A (column-major, leading dimension 48), in place. The rotation angle comes from atan2,
// so every new diagonal element is non-negative. Returns false and changes nothing when n > 48.
bool givens_add_row_48(std::span<double, 48 * 48> a, std::span<double, 48> v, unsigned n);

}  // namespace sarnex
