#pragma once

#include <span>

namespace sarnex {

// Unpivoted Householder QR of a 2x2 matrix with Q formed explicitly: Q·R = A, R(2,1) = 0, and
// R(1,1) has the opposite sign of A(1,1) unless A(2,1) is already zero (then Q = I, R = A).
void qr_2x2(std::span<const double, 4> a, std::span<double, 4> q, std::span<double, 4> r);

}  // namespace sarnex
