#pragma once

#include <span>

// Moore-Penrose pseudo-inverses through the SVD: singular values not above 8·eps_of(largest)
// count as zero. Both return true for a usable result. A non-finite input, or a decomposition that
// does not converge, gives an all-NaN X and false, never a pseudo-inverse of unconverged values.
// A pseudo-inverse too large for doubles (of a matrix of denormal size) is returned as computed,
// with its infinities, and false.

namespace sarnex {

// X is 8×8.
[[nodiscard]] bool pinv_8x8(std::span<const double, 64> a, std::span<double, 64> x);

// X is 3×8.
[[nodiscard]] bool pinv_8x3(std::span<const double, 24> a, std::span<double, 24> x);

}  // namespace sarnex
