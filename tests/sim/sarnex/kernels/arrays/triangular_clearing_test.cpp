/*
 * Runs each clearing kernel on a column-major matrix and checks that entries below the diagonal
 * become zero while the others keep their values.
 */
#include "sim/sarnex/kernels/arrays/triangular_clearing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace sarnex {
namespace {

template <std::size_t R, std::size_t C>
void check(void (*clear)(std::span<double, R * C>)) {
    std::array<double, R * C> m{};
    // No entry starts at zero, so one left uncleared or cleared by mistake shows up; in 3x3, (1,
    // 0) starts as 2 and must end as 0.
    for (std::size_t k = 0; k < R * C; ++k) m[k] = static_cast<double>(k + 1);
    clear(m);
    for (std::size_t c = 0; c < C; ++c) {
        for (std::size_t r = 0; r < R; ++r) {
            const double want = r > c ? 0.0 : static_cast<double>(r + R * c + 1);
            EXPECT_EQ(m[r + R * c], want) << R << "x" << C << " (" << r << ", " << c << ")";
        }
    }
}

TEST(TriangularClearing, ZeroesOnlyBelowTheDiagonal) {
    check<3, 3>(zero_below_diagonal_3x3);
    check<37, 37>(zero_below_diagonal_37);
    check<16, 8>(zero_below_diagonal_16x8);
    check<32, 8>(zero_below_diagonal_32x8);
}

}  // namespace
}  // namespace sarnex
