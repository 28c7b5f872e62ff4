// The east displacement the left-out Earth rotation builds up without positions, against the
// hand-computed g·Ω·cos(latitude)·t³/6.
#include "sim/brantel_gnss_ins/filter/uncovered_earth_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using brantel_gnss_ins::UncoveredEarthRate;

constexpr std::int64_t ns_per_s = 1'000'000'000;

TEST(UncoveredEarthRate, GrowsWithTheCubeOfTheTimeWithoutPositions) {
    UncoveredEarthRate e;
    const double cos47 = std::cos(47.0 * std::numbers::pi / 180.0);
    // No position has been reported yet, so there is no start time to count from and the result is
    // exactly zero.
    EXPECT_EQ(e.displacement_m(100 * ns_per_s, cos47), 0.0) << "no position yet";
    e.position_aided(100 * ns_per_s);
    // 9.80665 · 7.2921151467e-5 · 0.681998 · 80³ / 6 = 41.62 m.
    EXPECT_NEAR(e.displacement_m(180 * ns_per_s, cos47), 41.62, 0.01);
    // Half the time gives an eighth of the displacement: 41.62 / 2³ = 5.20 m, the figure that the
    // two sigma checks below bracket with 5.4 m and 5.0 m.
    EXPECT_NEAR(e.displacement_m(140 * ns_per_s, cos47), 41.62 / 8.0, 0.01);
    EXPECT_EQ(e.displacement_m(180 * ns_per_s, 0.0), 0.0) << "at a pole";
    EXPECT_FALSE(e.beyond_sigma(140 * ns_per_s, cos47, 2.7)) << "5.2 m within two of 2.7 m";
    EXPECT_TRUE(e.beyond_sigma(140 * ns_per_s, cos47, 2.5)) << "5.2 m beyond two of 2.5 m";
    // One second after this the displacement is 41.62 / 80³, about 0.00008 m, far inside two of
    // 0.01 m.
    e.position_aided(179 * ns_per_s);
    EXPECT_FALSE(e.beyond_sigma(180 * ns_per_s, cos47, 0.01)) << "a position starts it afresh";
}

}  // namespace
