/*
 * Pins down the results of the array reductions: plain sums, byte sums, column sums, a one-based
 * search for the largest magnitude, and an in-place element-wise square root. Numeric results are
 * compared with exact equality, so a kernel that regroups its additions or rounds differently can
 * fail.
 */
#include "sim/sarnex/kernels/arrays/reductions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

TEST(Sums, RunInIndexOrder) {
    // 1 + 1e-16 + ... is lost in index order but not when summed from the small end: the order is
    // visible in the last bits.
    std::array<double, 48> v{};
    // Half the spacing of doubles just above 1 is about 1.1e-16, so adding 1e-16 to 1.0 rounds
    // back to 1.0 each time; the 47 small terms added first would reach 4.7e-15 and survive.
    v.fill(1e-16);
    v[0] = 1.0;
    EXPECT_EQ(sum_48(v), 1.0);
    std::array<double, 37> w{};
    w.fill(1e-16);
    w[0] = 1.0;
    EXPECT_EQ(sum_37(w), 1.0);
    std::array<double, 720> h{};
    std::iota(h.begin(), h.end(), 1.0);
    EXPECT_EQ(sum_720(h), 720.0 * 721.0 / 2.0);
    h[719] = kNaN;
    EXPECT_TRUE(std::isnan(sum_720(h)));
    w[5] = kInf;
    w[6] = -kInf;
    EXPECT_TRUE(std::isnan(sum_37(w)));
}

TEST(Sums, ByteSumsCountFlagsAndWholeBytes) {
    std::array<std::uint8_t, 80> flags{};
    flags.fill(1);
    EXPECT_EQ(sum_u8_80(flags), 80.0);
    // The total, 20400, does not fit in a byte, so the accumulation has to be wider than the
    // input.
    flags.fill(255);
    EXPECT_EQ(sum_u8_80(flags), 80.0 * 255.0);
    std::array<std::uint8_t, 8> bytes{0, 1, 0, 1, 1, 0, 0, 1};
    EXPECT_EQ(sum_u8_8(bytes), 4.0);
}

TEST(ColumnSums, SumEachColumnForEverySize) {
    // The size travels as the type of the argument, so N is a compile-time constant usable as a
    // template argument.
    const auto check = [](auto n_tag) {
        constexpr std::size_t N = decltype(n_tag)::value;
        std::array<double, 37 * N> m{};
        for (std::size_t c = 0; c < N; ++c) {
            for (std::size_t r = 0; r < 37; ++r) m[r + 37 * c] = static_cast<double>(c + 1);
        }
        std::array<double, N> sums{};
        column_sums_37xN<N>(m, sums);
        for (std::size_t c = 0; c < N; ++c) EXPECT_EQ(sums[c], 37.0 * (c + 1)) << N << " " << c;
    };
    check(std::integral_constant<std::size_t, 2>{});
    check(std::integral_constant<std::size_t, 3>{});
    check(std::integral_constant<std::size_t, 4>{});
    check(std::integral_constant<std::size_t, 9>{});
    check(std::integral_constant<std::size_t, 37>{});
}

TEST(IndexOfMaxAbs, TiesNaNAndRuns) {
    const struct {
        std::vector<double> x;
        int n;
        int start;
        // One-based position within the run, not within x; 0 means there is no valid run. In {9,
        // 1, -4, 2} with n = 3 and start = 2 the run is 1, -4, 2, and -4 is its second element.
        int want;
    } cases[] = {
        {{3, -3, 2}, 3, 1, 1},    // ties keep the first
        {{kNaN, 5}, 2, 1, 1},     // a NaN first element stays
        {{1, kNaN, 2}, 3, 1, 3},  // a NaN never becomes the maximum
        {{1, -kInf, 2}, 3, 1, 2},
        {{9, 1, -4, 2}, 3, 2, 2},  // position within the run starting at
                                   // 2
        {{9, 1, -4, 2}, 1, 4, 1},
        {{9, 1, -4, 2}, 0, 1, 0},
        {{9, 1, -4, 2}, -3, 1, 0},
        {{9, 1, -4, 2}, 3, 3, 0},  // the run would leave the array
        {{9, 1, -4, 2}, 2, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index_of_max_abs(c.n, c.x, c.start), c.want) << c.n << " from " << c.start;
    }
}

TEST(Sqrt8, IeeeSquareRoots) {
    std::array<double, 8> v{4.0, 2.0, 0.0, -0.0, -1.0, kInf, kNaN, 1e-300};
    sqrt_8(v);
    EXPECT_EQ(v[0], 2.0);
    EXPECT_EQ(v[1], std::sqrt(2.0));
    EXPECT_EQ(v[2], 0.0);
    EXPECT_TRUE(v[3] == 0.0 && std::signbit(v[3]));
    EXPECT_TRUE(std::isnan(v[4]));
    EXPECT_EQ(v[5], kInf);
    EXPECT_TRUE(std::isnan(v[6]));
    EXPECT_EQ(v[7], 1e-150);
}

}  // namespace
}  // namespace sarnex
