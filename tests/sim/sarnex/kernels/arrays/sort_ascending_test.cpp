/*
 * Tests an in-place sort of 80 doubles that also reports where each value came from, as one-based
 * input positions. The required order is ascending, stable for equal values, with NaN last. Two
 * tests state expected positions directly; the third draws random arrays and compares both outputs
 * with a std::stable_sort reference.
 */
#include "sim/sarnex/kernels/arrays/sort_ascending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;
using Values = std::array<double, 80>;
using Indices = std::array<std::uint32_t, 80>;

// Reference: std::stable_sort of input positions, NaN ordered after everything else.
Indices reference_order(const Values& v) {
    Indices order{};
    std::iota(order.begin(), order.end(), 1u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const double x = v[a - 1], y = v[b - 1];
        // NaN is never less than anything and every number is less than NaN, so two NaNs count as
        // equivalent. That keeps the comparison a strict weak ordering, which std::stable_sort
        // requires and a bare x < y would break.
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return x < y;
    });
    return order;
}

void check_against_reference(Values v) {
    // The sort overwrites v, so the original is kept to look values up through the returned
    // indices.
    const Values input = v;
    const Indices want = reference_order(input);
    Indices got{};
    sort_ascending_80(v, got);
    EXPECT_EQ(got, want);
    for (std::size_t k = 0; k < 80; ++k) {
        const double original = input[got[k] - 1];
        if (std::isnan(original)) {
            EXPECT_TRUE(std::isnan(v[k]));
        } else {
            EXPECT_EQ(v[k], original);
            // -0.0 == 0.0 holds, so only the sign bit shows whether the two zeros were swapped.
            EXPECT_EQ(std::signbit(v[k]), std::signbit(original));
        }
    }
}

TEST(SortAscending80, EqualValuesStayInInputOrder) {
    Values v{};
    v.fill(2.5);
    Indices idx{};
    sort_ascending_80(v, idx);
    for (std::uint32_t k = 0; k < 80; ++k) EXPECT_EQ(idx[k], k + 1);
}

TEST(SortAscending80, NaNGoLastInInputOrder) {
    Values v{};
    for (std::size_t k = 0; k < 80; ++k) v[k] = static_cast<double>(80 - k);
    v[4] = kNaN;  // positions 5 and 2
    v[1] = kNaN;
    Indices idx{};
    sort_ascending_80(v, idx);
    EXPECT_EQ(idx[78], 2u);
    EXPECT_EQ(idx[79], 5u);
    EXPECT_TRUE(std::isnan(v[78]) && std::isnan(v[79]));
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(idx[0], 80u);
}

TEST(SortAscending80, MatchesAStableReferenceSort) {
    std::mt19937_64 rng(41);
    // With eleven integers plus four special values, 80 elements cannot all differ, so every trial
    // contains ties.
    std::uniform_int_distribution<int> small(-5, 5);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int trial = 0; trial < 20; ++trial) {
        Values v{};
        for (double& x : v) {
            switch (pick(rng)) {
                case 0:
                    x = kNaN;
                    break;
                case 1:
                    x = kInf;
                    break;
                case 2:
                    x = -kInf;
                    break;
                case 3:
                    x = -0.0;
                    break;  // equal to +0.0: keeps its order among zeros
                default:
                    x = small(rng);
                    break;
            }
        }
        check_against_reference(v);
    }
}

}  // namespace
}  // namespace sarnex
