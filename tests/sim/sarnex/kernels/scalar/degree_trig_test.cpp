/*
 * Checks sine and cosine of angles in degrees: exact values at multiples of 90, agreement with the
 * standard library elsewhere, exact periodicity, and NaN for non-finite angles.
 */
#include "sim/sarnex/kernels/scalar/degree_trig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "sim/sarnex/kernels/oracle_support.h"

namespace sarnex {
namespace {

using test::kInf;
using test::kNaN;

// sind replaces its argument with the result; taking x by value turns that into an ordinary
// function and leaves the caller's angle alone.
double sin_deg(double x) {
    sind(x);
    return x;
}

double cos_deg(double x) {
    cosd(x);
    return x;
}

// Going through radians would miss these values: std::cos(M_PI / 2) is about 6e-17, not 0. The
// largest angle, 3600090, is 10000 turns plus 90.
TEST(DegreeTrig, MultiplesOfNinetyDegreesAreExact) {
    const struct {
        double angle_deg;
        double sin;
        double cos;
    } cases[] = {
        {0.0, 0.0, 1.0},   {90.0, 1.0, 0.0},   {180.0, 0.0, -1.0},    {270.0, -1.0, 0.0},
        {360.0, 0.0, 1.0}, {-90.0, -1.0, 0.0}, {-180.0, 0.0, -1.0},   {-270.0, 1.0, 0.0},
        {450.0, 1.0, 0.0}, {-720.0, 0.0, 1.0}, {3600090.0, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle_deg);
        EXPECT_EQ(sin_deg(c.angle_deg), c.sin);
        EXPECT_EQ(cos_deg(c.angle_deg), c.cos);
    }
}

TEST(DegreeTrig, FollowsTheLibraryFunctionsOverAWholeTurnAndBeyond) {
    for (double x = -1000.0; x <= 1000.0; x += 7.3) {
        const double rad = x * M_PI / 180.0;
        EXPECT_NEAR(sin_deg(x), std::sin(rad), 1e-13) << x;
        EXPECT_NEAR(cos_deg(x), std::cos(rad), 1e-13) << x;
    }
}

TEST(DegreeTrig, WholeTurnsGiveIdenticalResults) {
    // These angles and their shifted forms are exact in binary, so adding whole turns loses
    // nothing and strict equality is fair.
    for (double x : {30.0, 45.0, 123.25, -60.0, 179.5}) {
        EXPECT_EQ(sin_deg(x + 360.0), sin_deg(x)) << x;
        EXPECT_EQ(cos_deg(x - 720.0), cos_deg(x)) << x;
    }
}

TEST(DegreeTrig, NonFiniteAnglesGiveNaN) {
    for (double x : {kNaN, kInf, -kInf}) {
        EXPECT_TRUE(std::isnan(sin_deg(x))) << x;
        EXPECT_TRUE(std::isnan(cos_deg(x))) << x;
    }
}

}  // namespace
}  // namespace sarnex
