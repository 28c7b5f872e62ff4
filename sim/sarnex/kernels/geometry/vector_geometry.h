#pragma once

#include <span>

// Euclidean norms that neither overflow nor underflow (scaled by the largest magnitude seen, with
// a start scale of 2^-563), and the cross product. One infinite element gives +inf; two give NaN.

namespace sarnex {

double norm2(std::span<const double, 2> v);
double norm3(std::span<const double, 3> v);
double norm37(std::span<const double, 37> v);

void cross3(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> out);

}  // namespace sarnex
