/*
 * Checks the byte-flag reductions (all set, any set) and the floating-point finiteness kernels at
 * fixed sizes. For the flags, a function pair goes to one shared template, which feeds both the
 * same patterns; the finiteness kernels get hand-built arrays with bad values planted at chosen
 * positions.
 */
#include "sim/sarnex/kernels/arrays/flag_predicates.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

// A raw function pointer, so nullptr can stand for the missing half of a pair.
template <std::size_t N>
using Predicate = bool (*)(std::span<const std::uint8_t, N>);

// Checks a predicate pair (either may be absent) against the flag patterns that separate all from
// any: all clear, all set (with values other than 1), and a single set or a single clear flag at
// every position.
template <std::size_t N>
void check_flags(Predicate<N> all, Predicate<N> any) {
    const auto expect = [&](const std::array<std::uint8_t, N>& flags, bool want_all, bool want_any,
                            std::size_t at) {
        if (all) {
            EXPECT_EQ(all(flags), want_all) << "N " << N << " at " << at;
        }
        if (any) {
            EXPECT_EQ(any(flags), want_any) << "N " << N << " at " << at;
        }
    };
    std::array<std::uint8_t, N> flags{};
    expect(flags, false, false, 0);
    flags.fill(200);
    expect(flags, true, true, 0);
    for (std::size_t i = 0; i < N; ++i) {
        flags.fill(0);
        flags[i] = 1;
        // One set flag is also all flags only when N is 1; for N = 2 the pattern {1, 0} wants all
        // false and any true.
        expect(flags, N == 1, true, i);
        flags.fill(1);
        flags[i] = 0;
        expect(flags, false, N > 1, i);
    }
}

TEST(FlagPredicates, AllAndAnyOverEverySize) {
    // The size is spelled out because nullptr gives the compiler no N to deduce.
    check_flags<2>(all_true_2, any_true_2);
    check_flags<3>(all_true_3, any_true_3);
    check_flags<4>(all_true_4, nullptr);
    check_flags<8>(nullptr, any_true_8);
    check_flags<9>(nullptr, any_true_9);
    check_flags<37>(all_true_37, any_true_37);
    check_flags<37 * 37>(nullptr, any_true_1369);
}

TEST(FinitenessTests, FlagEachElementAndFindAnyNonFiniteOne) {
    std::array<double, 37> v{};
    v.fill(1.5);
    v[3] = -0.0;
    v[4] = kNaN;
    v[5] = kInf;
    v[6] = -kInf;
    v[7] = DBL_MAX;
    v[8] = DBL_TRUE_MIN;
    std::array<std::uint8_t, 37> flags{};
    isfinite_37(v, flags);
    for (std::size_t i = 0; i < 37; ++i) {
        EXPECT_EQ(flags[i], (i >= 4 && i <= 6) ? 0 : 1) << i;
    }

    std::array<double, 37 * 37> m{};
    // The last element: 36 + 37 * 36 = 1368.
    m[1368] = kNaN;
    std::array<std::uint8_t, 37 * 37> mflags{};
    isfinite_37x37(m, mflags);
    EXPECT_EQ(mflags[0], 1);
    EXPECT_EQ(mflags[1368], 0);

    for (double bad : {kNaN, kInf, -kInf}) {
        for (std::size_t at : {std::size_t{0}, std::size_t{37}, std::size_t{63}}) {
            std::array<double, 64> a{};
            a.fill(DBL_MAX);
            a[at] = bad;
            EXPECT_TRUE(any_nonfinite_8x8(a));
        }
        std::array<double, 48 * 48> big{};
        big[2303] = bad;
        EXPECT_TRUE(any_nonfinite_48x48(big));
    }
    std::array<double, 64> largest{};
    // Two of these already add up to -infinity, so a kernel that tested the sum of the elements
    // would wrongly report this finite array.
    largest.fill(-DBL_MAX);
    EXPECT_FALSE(any_nonfinite_8x8(largest));
    EXPECT_FALSE(any_nonfinite_48x48(std::array<double, 48 * 48>{}));
}

}  // namespace
}  // namespace sarnex
