/*
 * Sorts indices rather than the samples, then thins runs of equal times.
 */
#include "zebdata/arrival_order.h"

#include <algorithm>
#include <numeric>

namespace zebdata {

std::vector<std::size_t> arrival_order(const std::vector<double>& times) {
    std::vector<std::size_t> order(times.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stability keeps equal times in arrival order, so unique retains the earliest: {5, 3, 5}
    // sorts to {1, 0, 2} and ends as {1, 0}.
    std::stable_sort(order.begin(), order.end(),
                     [&times](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    order.erase(std::unique(order.begin(), order.end(),
                            [&times](std::size_t a, std::size_t b) { return times[a] == times[b]; }),
                order.end());
    return order;
}

}  // namespace zebdata
