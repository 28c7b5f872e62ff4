/*
 * Checks scalar helpers for remainder, atan2, hypot, power, rounding and double spacing against
 * tables of inputs with known answers. Each row goes through its helper and then expect_same,
 * which demands the exact double, so last digits and zero signs count. Two further tests compare
 * hypot_nan_safe and eps_of with the standard library over random magnitudes, with fixed seeds so
 * that a failure repeats.
 */
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace nan_safe_scalars_test {

using test::kInf;
using test::kNaN;

// Expects exactly `want`, with NaN matching NaN and the sign of a zero checked.
void expect_same(double got, double want) {
    // NaN compares unequal even to itself, so EXPECT_EQ would reject a correct NaN; the early
    // return also leaves the sign of a NaN unchecked.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << "got " << got;
        return;
    }
    EXPECT_EQ(got, want);
    // EXPECT_EQ holds 0.0 and -0.0 equal, so only this line tells rem(-7.5, 2.5) = -0.0 from a
    // plain zero.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << "sign of " << got;
}

struct BinaryCase {
    double a;
    double b;
    double want;
};

// In doubles 0.3 / 0.1 comes to 2.9999999999999996, so truncating the quotient would leave almost
// a whole divisor instead of 0.
TEST(RemNanSafe, HandValuesAndSpecialRules) {
    const BinaryCase cases[] = {
        {7.5, 2.5, 0.0},      // fractional divisor, exact multiple
        {-7.5, 2.5, -0.0},    // the zero keeps the sign of a
        {0.3, 0.1, 0.0},      // fmod gives 0.0999..., but the quotient is 3 to rounding
        {-7.0, 360.0, -7.0},  // whole divisor: no near-multiple test, sign of a
        {725.0, 360.0, 5.0}, {5.5, 2.0, 1.5},   {5.0, kInf, 5.0},
        {5.0, -kInf, 5.0},   {kInf, 3.0, kNaN}, {-kInf, kInf, kNaN},
        {kNaN, 3.0, kNaN},   {3.0, kNaN, kNaN}, {5.0, 0.0, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rem(" << c.a << ", " << c.b << ")");
        expect_same(rem_nan_safe(c.a, c.b), c.want);
    }
}

// The first argument is y, so (-kInf, kInf) lies in the fourth quadrant and gives -pi/4. A
// negative zero in y still selects -pi over pi when x is -1.
TEST(Atan2NanSafe, HandValuesAndSpecialRules) {
    const BinaryCase cases[] = {
        {0.0, 0.0, 0.0},
        {0.0, -0.0, 0.0},  // the library gives pi here; the models rely
                           // on 0
        {-0.0, -1.0, -M_PI},
        {1.0, 0.0, M_PI / 2},
        {-1.0, 0.0, -M_PI / 2},
        {1.0, -1.0, 3 * M_PI / 4},
        {-kInf, kInf, -M_PI / 4},
        {kInf, -kInf, 3 * M_PI / 4},
        {kInf, 1.0, M_PI / 2},
        {kNaN, 1.0, kNaN},
        {1.0, kNaN, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "atan2(" << c.a << ", " << c.b << ")");
        expect_same(atan2_nan_safe(c.a, c.b), c.want);
    }
}

// An infinity does not outrank NaN here: (kInf, kNaN) must give NaN, where std::hypot returns
// infinity.
TEST(HypotNanSafe, HandValuesAndSpecialRules) {
    const BinaryCase cases[] = {
        {3.0, 4.0, 5.0},
        {-4.0, -3.0, 5.0},
        {1.0, 1.0, 1.4142135623730951},
        {0.0, 0.0, 0.0},
        {1e300, 1e300, 1e300 * 1.4142135623730951},  // no overflow in the squares
        {1e-300, 0.0, 1e-300},                       // no underflow in the squares
        {kInf, kInf, kInf},
        {kInf, 2.0, kInf},
        {1.0, kNaN, kNaN},
        {kNaN, 1.0, kNaN},
        {kInf, kNaN, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hypot(" << c.a << ", " << c.b << ")");
        expect_same(hypot_nan_safe(c.a, c.b), c.want);
    }
}

TEST(HypotNanSafe, AgreesWithLibraryHypotOnRandomPairs) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    for (int trial = 0; trial < 50; ++trial) {
        const double a = std::pow(10.0, exponent(rng)) * (trial % 2 ? -1.0 : 1.0);
        const double b = std::pow(10.0, exponent(rng));
        // The ratio makes the tolerance relative, about 8.9e-16, since one absolute bound could
        // not serve results from 1e-300 to 1e300.
        EXPECT_NEAR(hypot_nan_safe(a, b) / std::hypot(a, b), 1.0, 4 * DBL_EPSILON);
    }
}

TEST(PowNanSafe, HandValuesAndSpecialRules) {
    const BinaryCase cases[] = {
        {-8.0, 1.0 / 3.0, kNaN},  // negative base, non-integer exponent
        {-4.0, 0.5, kNaN},       {4.0, 0.5, 2.0},        {-8.0, 3.0, -512.0}, {-2.0, 2.0, 4.0},
        {2.0, 10.0, 1024.0},     {3.0, -1.0, 1.0 / 3.0}, {0.0, -1.0, kInf},   {-5.0, 1.0, -5.0},
        {kInf, 0.0, 1.0},        {0.0, 0.0, 1.0},        {0.5, kInf, 0.0},    {0.5, -kInf, kInf},
        {2.0, -kInf, 0.0},       {2.0, kInf, kInf},      {-1.0, kInf, 1.0},   {1.0, -kInf, 1.0},
        {1.0, kNaN, kNaN},  // the library gives 1 here
        {kNaN, 0.0, kNaN},  // and here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pow(" << c.a << ", " << c.b << ")");
        expect_same(pow_nan_safe(c.a, c.b), c.want);
    }
}

// At 2^52 + 1 neighbouring doubles are 1 apart: adding 0.5 is a tie that rounds to the even 2^52 +
// 2, so whole values must come back untouched.
TEST(RoundHalfAway, HandValuesAndSpecialRules) {
    const struct {
        double x;
        double want;
    } cases[] = {
        {2.5, 3.0},
        {-2.5, -3.0},
        {0.5, 1.0},
        {-0.5, -1.0},
        {-0.4, -0.0},
        {0.4, 0.0},
        {0.49999999999999994, 0.0},  // floor(x + 0.5) alone would give 1
        {1.4999999999999998, 1.0},
        {-7.5, -8.0},
        {4503599627370497.0, 4503599627370497.0},  // 2^52 + 1: already whole
        {1e300, 1e300},
        {-kInf, -kInf},
        {kNaN, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "round(" << c.x << ")");
        expect_same(round_half_away(c.x), c.want);
    }
}

// The spacing is 2^(e-52) for |x| in [2^e, 2^(e+1)): 0.75 has e = -1 and gives 2^-53, DBL_MAX has
// e = 1023 and gives 2^971. Below DBL_MIN it stays at 2^-1074.
TEST(EpsOf, HandValuesAndSpecialRules) {
    const struct {
        double x;
        double want;
    } cases[] = {
        {1.0, std::ldexp(1.0, -52)},
        {-1.0, std::ldexp(1.0, -52)},
        {0.75, std::ldexp(1.0, -53)},
        {2.0, std::ldexp(1.0, -51)},
        {0.0, std::ldexp(1.0, -1074)},
        {DBL_MIN, std::ldexp(1.0, -1074)},
        {DBL_TRUE_MIN, std::ldexp(1.0, -1074)},
        {DBL_MAX, std::ldexp(1.0, 971)},
        {kInf, kNaN},
        {-kInf, kNaN},
        {kNaN, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "eps(" << c.x << ")");
        expect_same(eps_of(c.x), c.want);
    }
}

TEST(EpsOf, EqualsTheGapToTheNextDoubleAboveNormalValues) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    for (int trial = 0; trial < 50; ++trial) {
        const double x = std::pow(10.0, exponent(rng));
        EXPECT_EQ(eps_of(x), std::nextafter(x, kInf) - x) << x;
        // The negative side is compared through eps_of itself, because nextafter from -x towards
        // infinity moves closer to zero and at a power of two finds half the gap.
        EXPECT_EQ(eps_of(-x), eps_of(x));
    }
}

}  // namespace nan_safe_scalars_test
}  // namespace sarnex
