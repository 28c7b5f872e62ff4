/*
 * Sorts by insertion into local buffers, carrying each value's 1-based input position along with
 * it. NaN values are set aside in a second pair of buffers, and both groups are written back only
 * after all the input has been read.
 */
#include "sim/sarnex/kernels/arrays/sort_ascending.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace sarnex {

void sort_ascending_80(std::span<double, 80> values, std::span<std::uint32_t, 80> indices) {
    constexpr std::size_t kCount = 80;
    std::array<double, kCount> sorted{};
    std::array<std::uint32_t, kCount> positions{};
    std::array<double, kCount> nan_values{};
    std::array<std::uint32_t, kCount> nan_positions{};
    std::size_t finite_count = 0;
    std::size_t nan_count = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        const double value = values[i];
        const auto position = static_cast<std::uint32_t>(i + 1);
        // A NaN inside the sorted run would compare false with everything and stop the shifting
        // early, leaving the order broken. Infinities compare normally and stay in the main run.
        if (std::isnan(value)) {
            nan_values[nan_count] = value;
            nan_positions[nan_count] = position;
            ++nan_count;
            continue;
        }
        // Insertion that moves an element only past strictly greater ones: stable and free of
        // the heap, which matters more here than speed on 80 elements.
        std::size_t k = finite_count;
        // Input 3, 1, 2 ends as 1, 2, 3 with positions 2, 3, 1.
        while (k > 0 && sorted[k - 1] > value) {
            sorted[k] = sorted[k - 1];
            positions[k] = positions[k - 1];
            --k;
        }
        sorted[k] = value;
        positions[k] = position;
        ++finite_count;
    }
    for (std::size_t k = 0; k < finite_count; ++k) {
        values[k] = sorted[k];
        indices[k] = positions[k];
    }
    // The two counts add up to 80, so every output slot is written.
    for (std::size_t k = 0; k < nan_count; ++k) {
        values[finite_count + k] = nan_values[k];
        indices[finite_count + k] = nan_positions[k];
    }
}

}  // namespace sarnex
