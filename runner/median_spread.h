#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace runner {

// The median of |z| of a normal distribution, in its sigmas: the median of the residuals' sizes
// over it is their spread, which a few residuals from a jump or a filter off after an outage do
// not move.
inline constexpr double median_of_normal_size = 0.6744897501960817;

// The spread of `sizes` (each a residual's size), as the sigma of a normal distribution with
// their median size; 0 for none. Reorders them.
inline double spread_of(std::vector<double>& sizes) {
    if (sizes.empty()) return 0.0;
    const auto middle = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
    std::nth_element(sizes.begin(), middle, sizes.end());
    return *middle / median_of_normal_size;
}

}  // namespace runner
