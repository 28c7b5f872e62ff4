/*
 * Checks the numbers adaptive_levels returns for a measurement type, a level and a lockup
 * threshold, and then what its a and b do inside the estimator. The first three tests call the
 * function alone: against a table of expected values, with thresholds of zero and below, and for
 * the ratio between coordinate forms. The last passes a and b to add_robust with a one-row batch,
 * small enough to work out the downweighting by hand.
 */
#include "sim/brantel_gnss_ins/aiding/adaptive_levels.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {
namespace {

struct LevelCase {
    MeasurementType type;
    std::uint8_t level;
    double a;
    double b;
    double power;  // for a lockup threshold of 4 s: a multiple of p₀ = 0.25
};

// The device's table, written out per update kind and level; level 0 and 7 are off.
const std::vector<LevelCase> level_cases{
    {MeasurementType::GnssPositionEcef, 1, 10, 1e4, 0.0025},
    {MeasurementType::GnssPositionEcef, 2, 4, 80, 0.0025},
    {MeasurementType::GnssPositionEcef, 3, 2, 10, 0.0025},
    {MeasurementType::GnssPositionEcef, 0, 1e9, 1e9, 0},
    {MeasurementType::GnssPositionLlh, 2, 4, 80, 0.25},
    {MeasurementType::GnssVelocityEcef, 3, 2, 10, 0.0025},
    {MeasurementType::GnssVelocityNed, 1, 10, 1e4, 0.25},
    {MeasurementType::GnssVelocityNed, 7, 1e9, 1e9, 0},
    {MeasurementType::Pressure, 1, 10, 1e4, 0},
    {MeasurementType::Pressure, 3, 2, 10, 0},
    {MeasurementType::Magnetometer, 1, 1, 1e6, 0.05},
    {MeasurementType::Magnetometer, 2, 1, 10, 0.05},
    {MeasurementType::Magnetometer, 3, 1, 2, 0.05},
    {MeasurementType::Magnetometer, 0, 1e9, 1e9, 0},
    {MeasurementType::ExternalHeading, 1, 6, 1e6, 0.05},
    {MeasurementType::ExternalHeading, 3, 1, 2, 0.05},
    {MeasurementType::VehicleVelocity, 2, 4, 10, 0},
    {MeasurementType::VehicleVelocity, 0, 1e9, 1e9, 0},
    {MeasurementType::ClockDrift, 1, 6, 1e6, 0},
    {MeasurementType::GravityTilt, 1, 4, 3, 0.0025},
    {MeasurementType::GravityTilt, 2, 2, 3, 0.005},
    {MeasurementType::GravityTilt, 3, 1, 1.5, 0.0075},
    // Off still caps the attitude-holding updates at (4, 3).
    {MeasurementType::GravityTilt, 0, 4, 3, 0},
    {MeasurementType::AngularZupt, 1, 4, 3, 0},
    {MeasurementType::AngularZupt, 0, 4, 3, 0},
    {MeasurementType::DualAntenna, 2, 4, 80, 0.0025},
    {MeasurementType::GnssDeltaRange, 2, 4, 80, 0.25},
};

TEST(AdaptiveLevels, FollowTheDeviceTablePerUpdateAndLevel) {
    for (const LevelCase& c : level_cases) {
        // The threshold has to stay at 4.0, because the power column is worked out for that value.
        const AdaptiveLevels levels = adaptive_levels(c.type, c.level, 4.0);
        // The level is widened to int because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(c.a, levels.a) << static_cast<int>(c.type) << " level " << int{c.level};
        EXPECT_EQ(c.b, levels.b) << static_cast<int>(c.type) << " level " << int{c.level};
        EXPECT_DOUBLE_EQ(c.power, levels.power)
            << static_cast<int>(c.type) << " level " << int{c.level};
    }
}

TEST(AdaptiveLevels, ALockupThresholdThatIsNotPositiveGivesPowerZero) {
    for (double threshold : {0.0, -3.0}) {
        // Both pairs have a non-zero power in the table (0.25 and 0.0075 at 4 s), so the zero here
        // can only come from the threshold.
        EXPECT_EQ(0.0, adaptive_levels(MeasurementType::GnssPositionLlh, 2, threshold).power);
        EXPECT_EQ(0.0, adaptive_levels(MeasurementType::GravityTilt, 3, threshold).power);
    }
}

TEST(AdaptiveLevels, LlhAndNedFormsFeedAHundredTimesThePowerOfTheEcefForms) {
    // Level 0 is left out: its power is zero in the table, so the ratio would hold there without
    // showing anything.
    for (std::uint8_t level = 1; level <= 3; ++level) {
        EXPECT_DOUBLE_EQ(
            100.0 * adaptive_levels(MeasurementType::GnssPositionEcef, level, 15).power,
            adaptive_levels(MeasurementType::GnssPositionLlh, level, 15).power);
        EXPECT_DOUBLE_EQ(
            100.0 * adaptive_levels(MeasurementType::GnssVelocityEcef, level, 15).power,
            adaptive_levels(MeasurementType::GnssVelocityNed, level, 15).power);
    }
}

// A one-row factor on a variable pinned by a very strong prior keeps its whole residual after
// the fit, so its normalised post-fit residual t is the residual itself.
TEST(AdaptiveLevels, AtLevelTwoAResidualOfAHundredIsDividedByNinetySevenThenTwentyOne) {
    MainEstimator estimator;
    const VariableKey key(VariableType::Position, 1, 0);
    RingBuffer<VariableEstimate, 1> prior;
    // The prior must be tight enough that the row below moves the variable by less than the 1e-9
    // tolerance of the checks.
    prior.push_back(VariableEstimate{0.0, 1e-9, key, true});
    estimator.add_factor(make_prior_factor(prior), 1.0);

    FactorBatch batch;
    batch.set_row_count(1);
    batch.add_column(key);
    batch.column_entry(key, 0) = 1.0;
    batch.right_hand_side_entry(0) = 100.0;

    const AdaptiveLevels levels = adaptive_levels(MeasurementType::GnssPositionEcef, 2, 15.0);
    const std::array<WeightRequest, 0> none{};
    const auto residuals = estimator.add_robust(batch, 1.0, levels.a, levels.b, none, true);
    EXPECT_NEAR(100.0, std::fabs(residuals[0]), 1e-9);
    // With a = 4 and b = 80, the divisors are 1 + (100 − 4) = 97 and 1 + (100 − 80) = 21, so about
    // 0.049 is left of the 100. Entry 0 still holds the residual before this weighting.
    EXPECT_NEAR(100.0 / (97.0 * 21.0), std::fabs(residuals[16]), 1e-9);
}

}  // namespace
}  // namespace brantel_gnss_ins
