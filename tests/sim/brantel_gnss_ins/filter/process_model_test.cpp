#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Vector3;

// A filter at rest with a strapdown history, ready for its next epoch update.
class ProcessModel : public ::testing::Test {
protected:
    ProcessModel() { start_at_rest(); }

    // A fresh filter after twenty steps at rest, its first 0.2-s epoch just closed.
    void start_at_rest() {
        filter = testing::make_filter(clock);
        for (std::int64_t k = 1; k <= 20; ++k) {
            filter->input.monitor.monitor_imu_sample(testing::imu_sample(
                testing::step_time_ns(k), Vector3{0.0, 0.0, -9.80665}, Vector3(0.0)));
            filter->imu_step(testing::step_time_ns(k));
        }
        // The epoch just closed: advance by hand, as update_step would.
        filter->update_pending = false;
        filter->epoch_counter = 1;
        filter->epoch_interval = -0.2;
    }

    // Variables of the old epoch with the given prior, solved.
    void old_variables(VariableType type, int first, int count, double value, double sigma) {
        for (int i = 0; i < count; ++i) {
            RingBuffer<VariableEstimate, 1> prior;
            prior.push_back(VariableEstimate{value, sigma, key(type, 1, first + i), true});
            filter->estimator.add_factor(make_prior_factor(prior), 1.0);
        }
    }

    static VariableKey key(VariableType type, std::uint64_t epoch, int index) {
        return VariableKey(type, epoch, static_cast<std::int16_t>(index));
    }

    VariableEstimate advance_and_get(VariableType type, int index) {
        EXPECT_TRUE(filter->estimator.solve());
        filter->advance_epoch();
        EXPECT_TRUE(filter->estimator.solve());
        return filter->estimator.get_estimate(key(type, 2, index));
    }

    testing::FixedOffsetClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

// The random-walk types state new = (old − old estimate)/l with standard deviation σ√T/l, so
// the new variable has value 0 and sigma √(σ0² + σ²T)/l when the old one had sigma σ0.
TEST_F(ProcessModel, RandomWalksPullTowardsZeroByTheirBound) {
    struct Case {
        const char* name;
        VariableType type;
        int index;
        double random_walk;
        double bound;
    };
    const FilterSettings defaults = filter->settings;
    const Case cases[] = {
        {"accel bias", VariableType::AccelBias, 0, defaults.accel_bias_random_walk, 0.1},
        {"gyro bias", VariableType::GyroBias, 0, defaults.gyro_bias_random_walk, 0.002},
        {"clock drift", VariableType::ClockDrift, 0, defaults.clock_drift_random_walk, 1e-9},
        {"pressure bias", VariableType::PressureBias, 0, defaults.pressure_bias_random_walk, 0.05},
        {"odometer scale", VariableType::OdometerScale, 0, defaults.odometer_scale_random_walk, 0.05},
    };
    for (const Case& c : cases) {
        filter = testing::make_filter(clock);
        filter->epoch_counter = 1;
        filter->epoch_interval = -0.2;
        filter->epoch_settings = filter->settings;
        const int count = c.type == VariableType::AccelBias || c.type == VariableType::GyroBias ? 3 : 1;
        const double sigma0 = 0.01;
        old_variables(c.type, 0, count, 0.004, sigma0);
        const VariableEstimate next = advance_and_get(c.type, c.index);
        const double T = 0.2;
        const double l = 1.0 + c.random_walk * std::sqrt(T) / c.bound;
        ASSERT_TRUE(next.valid) << c.name;
        EXPECT_NEAR(next.value, 0.0, 1e-12) << c.name;
        EXPECT_NEAR(next.sigma, std::sqrt(sigma0 * sigma0 + c.random_walk * c.random_walk * T) / l,
                    1e-9 * sigma0)
            << c.name;
        EXPECT_FALSE(filter->estimator.has_variable(key(c.type, 1, c.index))) << c.name;
    }
}

// The defaults' own numbers, worked by hand at T = 0.2 s with l = 1 + σ√T/B: accelerometer
// bias σ = 3e-6, B = 0.1 gives l = 1.0000134164 and sqrt(1e-12 + 9e-12·0.2)/l; clock drift
// σ = 4e-9, B = 1e-9 gives l = 2.7888543820, a strong pull that shrinks the sigma each epoch.
TEST_F(ProcessModel, PullFactorsOfTheDefaults) {
    filter->epoch_settings = filter->settings;
    old_variables(VariableType::AccelBias, 0, 3, 0.0, 1e-6);
    old_variables(VariableType::ClockDrift, 0, 1, 0.0, 1e-6);
    const VariableEstimate drift = advance_and_get(VariableType::ClockDrift, 0);
    EXPECT_NEAR(drift.sigma, 3.5857074735e-7, 1e-16);
    const VariableEstimate bias =
        filter->estimator.get_estimate(key(VariableType::AccelBias, 2, 1));
    EXPECT_NEAR(bias.sigma, 1.6732976034e-6, 1e-15);
}

TEST_F(ProcessModel, PositionBringsItsCoupledVariablesAndMarginalisesTheOldEpoch) {
    filter->epoch_settings = filter->settings;
    // The vibration level that the monitor built up at start-up adds T³·|n|² to the position
    // noise; its own test follows.
    filter->epoch_settings.vibration_process_noise = 0;
    old_variables(VariableType::Position, 0, 3, 1.0, 2.0);
    EXPECT_TRUE(filter->estimator.solve());
    filter->advance_epoch();

    std::vector<VariableType> types;
    for (std::size_t i = 0; i < filter->estimator.variable_count(); ++i) {
        const VariableKey k = filter->estimator.row_at(i).key;
        EXPECT_EQ(k.epoch, 2U);
        types.push_back(static_cast<VariableType>(k.type));
    }
    // Velocity, tilt, yaw and accelerometer bias come with their priors first, then the
    // position successors from the factor itself.
    const std::vector<VariableType> expected = {
        VariableType::Velocity, VariableType::Velocity, VariableType::Velocity,
        VariableType::Tilt, VariableType::Tilt, VariableType::Yaw,
        VariableType::AccelBias, VariableType::AccelBias, VariableType::AccelBias,
        VariableType::Position, VariableType::Position, VariableType::Position};
    EXPECT_EQ(types, expected);
    ASSERT_TRUE(filter->estimator.solve());
    // At rest the new north position error is the old deviation from its estimate plus the
    // walk, shrunk by l, plus what the priors of the coupled variables bring over 0.2 s:
    // velocity 1 m/s · 0.2 s, pitch 0.017 rad through gravity · 0.2²/2, accelerometer bias
    // 0.05 m/s² · 0.2²/2.
    const VariableEstimate p = filter->estimator.get_estimate(key(VariableType::Position, 2, 0));
    EXPECT_NEAR(p.value, 0.0, 1e-9);
    const double l = 1.0 + 0.03 * std::sqrt(0.2) / 10.0;
    const double half_t2 = 0.2 * 0.2 / 2.0;
    const double variance = (4.0 + 0.03 * 0.03 * 0.2) / (l * l) + 0.2 * 0.2 +
                            std::pow(half_t2 * 9.80665 * 0.017, 2) + std::pow(half_t2 * 0.05, 2);
    EXPECT_NEAR(p.sigma, std::sqrt(variance), 1e-9);
}

TEST_F(ProcessModel, TheVibrationLevelAddsToThePositionAndVelocityNoise) {
    struct Case {
        bool enabled;
        bool level_valid;
        double extra_position_variance;
        double extra_velocity_variance;
    };
    const double T = 0.2;
    const Vector3 level{0.03, 0.04, 0.0};  // |n|² = 0.0025
    const Case cases[] = {
        {true, true, T * T * T * 0.0025 * 1.0, T * 0.0025 * 0.02},
        {true, false, 0.0, 0.0},
        {false, true, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        start_at_rest();
        filter->epoch_settings = filter->settings;
        filter->epoch_settings.vibration_process_noise = c.enabled ? 1 : 0;
        filter->epoch_input.monitor.noise_level.value = level;
        filter->epoch_input.monitor.noise_level.valid = c.level_valid;
        // Old position and velocity known exactly enough that the noise dominates.
        old_variables(VariableType::Position, 0, 3, 0.0, 1e-3);
        old_variables(VariableType::Velocity, 0, 3, 0.0, 1e-3);
        old_variables(VariableType::Tilt, 0, 2, 0.0, 1e-6);
        old_variables(VariableType::Yaw, 0, 1, 0.0, 1e-6);
        old_variables(VariableType::AccelBias, 0, 3, 0.0, 1e-6);
        old_variables(VariableType::GyroBias, 0, 3, 0.0, 1e-9);
        const VariableEstimate v = advance_and_get(VariableType::Velocity, 2);
        const VariableEstimate p = filter->estimator.get_estimate(key(VariableType::Position, 2, 2));
        const double lv = 1.0 + 0.01 * std::sqrt(T);
        const double lp = 1.0 + 0.03 * std::sqrt(T) / 10.0;
        const double velocity_variance = (1e-6 + 0.01 * 0.01 * T + c.extra_velocity_variance) / (lv * lv);
        EXPECT_NEAR(v.sigma * v.sigma, velocity_variance, 1e-9) << c.enabled << c.level_valid;
        // The new position also carries the new velocity's uncertainty over the epoch.
        const double position_variance =
            (1e-6 + 0.03 * 0.03 * T + c.extra_position_variance) / (lp * lp) + T * T * velocity_variance;
        EXPECT_NEAR(p.sigma * p.sigma, position_variance, 1e-8) << c.enabled << c.level_valid;
    }
}

TEST_F(ProcessModel, TrackedFramesEachGetTheirOwnFactorsAndUntrackedOnesAreDropped) {
    filter->settings.aiding_frames[5].error_tracking = 1;
    filter->settings.aiding_frames[6].error_tracking = 1;
    filter->epoch_settings = filter->settings;
    old_variables(VariableType::FrameOffset, 15, 3, 0.0, 0.01);  // frame 6
    old_variables(VariableType::FrameOffset, 18, 3, 0.0, 0.01);  // frame 7
    old_variables(VariableType::FrameOffset, 21, 3, 0.0, 0.01);  // frame 8, not tracked
    EXPECT_TRUE(filter->estimator.solve());
    filter->advance_epoch();
    EXPECT_EQ(filter->estimator.variable_count(), 6U);
    for (int index = 15; index < 21; ++index) {
        EXPECT_TRUE(filter->estimator.has_variable(key(VariableType::FrameOffset, 2, index))) << index;
    }
}

TEST_F(ProcessModel, AFrontVariableOfTheNewEpochStopsTheMarginalisation) {
    filter->epoch_settings = filter->settings;
    RingBuffer<VariableEstimate, 1> prior;
    prior.push_back(VariableEstimate{0.0, 1.0, key(VariableType::PressureBias, 2, 0), true});
    filter->estimator.add_factor(make_prior_factor(prior), 1.0);
    old_variables(VariableType::OdometerScale, 0, 1, 0.0, 0.05);
    filter->advance_epoch();
    EXPECT_EQ(filter->estimator.variable_count(), 2U);
    EXPECT_TRUE(filter->estimator.has_variable(key(VariableType::OdometerScale, 1, 0)));
}

TEST_F(ProcessModel, NonPositiveRandomWalkSettingsAddNoFactorInsteadOfAnInfiniteWeight) {
    filter->settings.accel_bias_random_walk = 0.0;
    filter->epoch_settings = filter->settings;
    old_variables(VariableType::AccelBias, 0, 3, 0.1, 0.01);
    old_variables(VariableType::GyroBias, 0, 3, 0.0, 1e-4);
    EXPECT_TRUE(filter->estimator.solve());
    filter->advance_epoch();
    ASSERT_TRUE(filter->estimator.solve());
    EXPECT_FALSE(filter->estimator.has_variable(key(VariableType::AccelBias, 2, 0)));
    const VariableEstimate gyro = filter->estimator.get_estimate(key(VariableType::GyroBias, 2, 0));
    EXPECT_TRUE(gyro.valid);
    EXPECT_TRUE(std::isfinite(gyro.sigma));
    EXPECT_EQ(filter->estimator.refused_factor_count(), 0U);
}

}  // namespace
}  // namespace brantel_gnss_ins
