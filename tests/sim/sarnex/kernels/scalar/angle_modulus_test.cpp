/*
 * Checks the modulus kernels for 720, 1 and 2π, whose results must lie in [0, modulus) even for
 * negative input. Hand values cover multiples, signed zero and rounding at the upper edge; random
 * values check the range and that only whole turns were removed.
 */
#include "sim/sarnex/kernels/scalar/angle_modulus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

constexpr double kTwoPi = 6.283185307179586;

// The name is kept beside the pointer so that a failure message can say which function was called.
struct ModulusCase {
    double (*function)(double);
    const char* name;
    double x;
    double want;
};

TEST(AngleModulus, HandValuesAndSpecialRules) {
    // Doubles just below 720 are about 1.1e-13 apart, so 720 − 1e-14 rounds to 720 itself; the
    // expected answer there is 0.
    const ModulusCase cases[] = {
        {mod_720, "mod_720", -1.0, 719.0},
        {mod_720, "mod_720", 725.5, 5.5},
        {mod_720, "mod_720", 1440.0, 0.0},
        {mod_720, "mod_720", -720.0, 0.0},
        {mod_720, "mod_720", -0.0, 0.0},
        {mod_1, "mod_1", -0.25, 0.75},
        {mod_1, "mod_1", 3.5, 0.5},
        {mod_1, "mod_1", -3.0, 0.0},
        {mod_two_pi, "mod_two_pi", 4 * M_PI, 0.0},
        {mod_two_pi, "mod_two_pi", -kTwoPi, 0.0},
        {mod_two_pi, "mod_two_pi", 7.0, 7.0 - kTwoPi},
        {mod_two_pi, "mod_two_pi", -M_PI, -M_PI + kTwoPi},
        // Values a hair below zero would round up to the modulus itself, outside [0, m): they
        // lie on a multiple and give 0, so the result can always index a bin.
        {mod_720, "mod_720", -1e-14, 0.0},
        {mod_1, "mod_1", -1e-17, 0.0},
        {mod_two_pi, "mod_two_pi", -1e-17, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.x << ")");
        const double got = c.function(c.x);
        EXPECT_EQ(got, c.want);
        // EXPECT_EQ treats −0.0 and 0.0 as equal, so the sign needs its own check.
        EXPECT_FALSE(std::signbit(got));
    }
}

TEST(AngleModulus, NonFiniteInputGivesNaN) {
    for (auto function : {mod_720, mod_1, mod_two_pi}) {
        for (double x : {kNaN, kInf, -kInf}) {
            EXPECT_TRUE(std::isnan(function(x))) << x;
        }
    }
}

TEST(AngleModulus, ResultsStayInRangeAndDifferByWholeTurns) {
    const struct {
        double (*function)(double);
        double modulus;
    } moduli[] = {{mod_720, 720.0}, {mod_1, 1.0}, {mod_two_pi, kTwoPi}};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> value(-5000.0, 5000.0);
    for (const auto& m : moduli) {
        for (int trial = 0; trial < 40; ++trial) {
            // The scaling gives each modulus the same span of about ±6.9 turns.
            const double x = value(rng) * m.modulus / 720.0;
            const double r = m.function(x);
            EXPECT_GE(r, 0.0);
            EXPECT_LT(r, m.modulus);
            // For example, 725.5 reduces to 5.5, and (725.5 − 5.5) / 720 is exactly one turn.
            const double turns = (x - r) / m.modulus;
            EXPECT_NEAR(turns, std::round(turns), 1e-9) << x;
        }
    }
}

}  // namespace
}  // namespace sarnex
