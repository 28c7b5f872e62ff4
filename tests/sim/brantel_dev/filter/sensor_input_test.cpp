// IMU conditioning: window lengths from the rates, the conditioned sample, the vibration
// level's low-pass against its closed form, and the guards on gain and window length.
#include "sim/brantel_dev/filter/sensor_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brantel_dev {
namespace {

using Navigation::Vector3;

// Feeds IMU samples and aiding inputs to a SensorInput and checks what it conditions, stores and
// rejects. set_window_lengths turns the rates into window lengths, and add_imu_sample then updates
// the raw sample, the histories, the running windows, the conditioned sample and the vibration
// level. The order of calls matters: a window must fill before its statistics are used, and the
// level holds until a time constant is set. The samples carry sigmas of 0.1 and 0.2, so that a
// sigma passed through can be told from one set to zero.
Navigation::ImuSample imu(const Vector3& acceleration, const Vector3& rate, double dt = 0.01) {
    Navigation::ImuSample s;
    s.time = {1, 0, true};
    s.acceleration = {acceleration, Vector3{0.1, 0.1, 0.1}, true};
    s.angular_rate = {rate, Vector3{0.2, 0.2, 0.2}, true};
    s.dt = dt;
    return s;
}

TEST(WindowLengths, DefaultsGiveFiveAndFour) {
    SensorInput in;
    // The lengths are ratios to the IMU rate: 100 / 20 = 5 for the mean windows and 100 / 25 = 4
    // for the vibration windows.
    in.set_window_lengths(100, 20, 25);
    EXPECT_EQ(in.windows_enabled, 1);
    EXPECT_EQ(in.accel_mean_window.length, 5u);
    EXPECT_EQ(in.gyro_mean_window.length, 5u);
    EXPECT_EQ(in.accel_vibration_window.length, 4u);
    EXPECT_EQ(in.gyro_vibration_window.length, 4u);
}

TEST(WindowLengths, RatioRoundsUpAndEqualRatesStillEnable) {
    SensorInput in;
    in.set_window_lengths(100, 30, 30);
    EXPECT_EQ(in.windows_enabled, 1);
    // 100 / 30 = 3.33 is rounded up to 4.
    EXPECT_EQ(in.accel_mean_window.length, 4u);
    EXPECT_EQ(in.accel_vibration_window.length, 4u);
}

TEST(WindowLengths, InconsistentRatesDisableAndKeepTheLengths) {
    SensorInput in;
    in.set_window_lengths(100, 20, 25);
    in.set_window_lengths(40, 20, 25);  // imu below twice the vibration rate
    EXPECT_EQ(in.windows_enabled, 0);
    EXPECT_EQ(in.accel_mean_window.length, 5u);
    // NaN makes every ordered comparison false, so the rate check must end in the disabled state
    // for it. The cache still takes the NaN, which has to be tested with isnan because NaN is
    // unequal to itself.
    in.set_window_lengths(NAN, 20, 25);
    EXPECT_EQ(in.windows_enabled, 0);
    EXPECT_TRUE(std::isnan(in.cached_rates[0]));
}

TEST(WindowLengths, AWindowLongerThanTheHistoryIsBoundedAndItsMeanStaysTrue) {
    SensorInput in;
    in.set_window_lengths(100, 5, 5);  // 20 samples asked, 10 kept
    EXPECT_EQ(in.accel_mean_window.length, imu_history_capacity);
    const Vector3 c{1.0, -2.0, 9.81};
    // 200 samples go far past the filling phase, so each new one must push an old one out of the
    // sum. With a length of 20 the leaving sample would no longer be in the ten-sample history,
    // and the sum could not stay at 98.1 on z.
    for (int k = 0; k < 200; ++k) in.add_imu_sample(imu(c, Vector3(0)));
    // With the leaving vectors found the sums stay those of ten samples.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(in.conditioned_imu.acceleration.value[i], c[i], 1e-9);
    EXPECT_NEAR(in.accel_mean_window.sum[2], 10 * c[2], 1e-9);
}

TEST(Conditioning, WindowsOffPassTheRawSampleThrough) {
    // No window lengths are set, so conditioning is off and the sample's own sigma survives,
    // unlike in a filling window.
    SensorInput in;
    const auto s = imu(Vector3{1, 2, 3}, Vector3{0.1, 0.2, 0.3});
    in.add_imu_sample(s);
    EXPECT_EQ(in.conditioned_imu.acceleration.value, s.acceleration.value);
    EXPECT_EQ(in.conditioned_imu.acceleration.sigma, s.acceleration.sigma);
    EXPECT_EQ(in.raw_imu.angular_rate.value, s.angular_rate.value);
}

TEST(Conditioning, FirstSamplesOfAFillingWindowAreRawThenTheMean) {
    SensorInput in;
    in.set_window_lengths(100, 20, 25);
    const double values[] = {1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 4; ++k) {
        in.add_imu_sample(imu(Vector3{values[k], 0, 0}, Vector3(0)));
        EXPECT_EQ(in.conditioned_imu.acceleration.value[0], values[k]);
        // While the mean window fills, the value is the raw one but the sigma is zero, not the 0.1
        // of the sample.
        EXPECT_EQ(in.conditioned_imu.acceleration.sigma, Vector3(0));
        EXPECT_TRUE(in.conditioned_imu.acceleration.valid);
    }
    // The fifth sample fills the window, so the output switches from the raw value 5 to the
    // window's result.
    in.add_imu_sample(imu(Vector3{values[4], 0, 0}, Vector3(0)));
    // A straight ramp over five samples: its mean, the first harmonic aside.
    EXPECT_NE(in.conditioned_imu.acceleration.value[0], values[4]);
}

TEST(Conditioning, ASampleWithoutTimeOrIntervalChangesNothing) {
    SensorInput in;
    in.set_window_lengths(100, 20, 25);
    in.add_imu_sample(imu(Vector3{1, 1, 1}, Vector3(0)));
    auto zero_dt = imu(Vector3{5, 5, 5}, Vector3(0), 0.0);
    in.add_imu_sample(zero_dt);
    auto no_time = imu(Vector3{5, 5, 5}, Vector3(0));
    no_time.time.valid = false;
    in.add_imu_sample(no_time);
    // Both rejected samples carry 5, so a 1 here shows that neither reached the raw sample; the
    // history size and the window count show the same for the stores behind it.
    EXPECT_EQ(in.raw_imu.acceleration.value, (Vector3{1, 1, 1}));
    EXPECT_EQ(in.accel_history.size(), 1u);
    EXPECT_EQ(in.accel_mean_window.count, 1u);
}

// Alternating ±a on x has no mean and no component at the window's lowest harmonic, so the
// vibration window's variance is a² once full; the low-pass then moves towards sqrt(dt·a²).
TEST(VibrationLevel, FollowsTheClosedFormOfItsLowPass) {
    SensorInput in;
    in.set_window_lengths(100, 20, 25);
    const double a = 0.5;
    const double dt = 0.01;
    // Four samples, +a first, exactly fill the vibration window, so its variance is a² = 0.25
    // before the low-pass starts.
    for (int k = 0; k < 4; ++k) in.add_imu_sample(imu(Vector3{k % 2 ? -a : a, 0, 0}, Vector3(0)));
    EXPECT_EQ(in.vibration_level.value[0], 0.0);  // no time constant yet: the level holds
    EXPECT_NEAR(Navigation::window_variance(in.accel_vibration_window)[0], a * a, 1e-12);

    in.vibration_time_constant = 15.0;
    // The gain per sample is 0.01 / 15 · 2π ≈ 0.0042, and the level tends to sqrt(0.01 · 0.25) =
    // 0.05.
    const double h = dt / 15.0 * 2 * std::numbers::pi;
    const double steady = std::sqrt(dt * a * a);
    for (int n = 1; n <= 600; ++n) {
        // The offset of 3 continues the alternation: the last sample above was −a, so n = 1 gives
        // +a. Two equal neighbours would leave the window with a mean and break the closed form.
        in.add_imu_sample(imu(Vector3{(n + 3) % 2 ? -a : a, 0, 0}, Vector3(0)));
        if (n % 150 == 0) {
            // Each step closes the fraction h of the gap to the steady value, starting from zero.
            // After 150 samples the level is about 0.0234.
            EXPECT_NEAR(in.vibration_level.value[0], steady * (1 - std::pow(1 - h, n)), 1e-12) << n;
        }
    }
    EXPECT_EQ(in.vibration_level.value[1], 0.0);
}

TEST(VibrationLevel, AShortTimeConstantClampsTheGainInsteadOfDiverging) {
    SensorInput in;
    in.set_window_lengths(100, 20, 25);
    // Unclamped, each step would multiply the gap to the steady value by about −62, and the level
    // would grow without bound.
    in.vibration_time_constant = 0.001;  // a 1-ms lockup threshold: gain 63 unclamped
    const double a = 0.5;
    for (int k = 0; k < 200; ++k) in.add_imu_sample(imu(Vector3{k % 2 ? -a : a, 0, 0}, Vector3(0)));
    EXPECT_NEAR(in.vibration_level.value[0], std::sqrt(0.01 * a * a), 1e-12);
}

TEST(HasSource, SearchesEveryAidingRingButTheSecondPositionAndVelocity) {
    SensorInput in;
    QueuedLlh p;
    p.sample.source_id = 2;
    in.position2_inputs.push_back(p);
    QueuedVector v;
    v.sample.source_id = 3;
    in.velocity2_inputs.push_back(v);
    // Sources 2 and 3 are queued here, but just in the two rings the search leaves out.
    EXPECT_FALSE(in.has_source(2));
    EXPECT_FALSE(in.has_source(3));
    QueuedScalar s;
    s.sample.source_id = 3;
    // The same source 3 is found once it is in the second pressure ring, so that ring does take
    // part in the search.
    in.pressure2_inputs.push_back(s);
    EXPECT_TRUE(in.has_source(3));
    in.clear_aiding_inputs();
    EXPECT_FALSE(in.has_source(3));
}

TEST(Reset, ClearsStatisticsHistoriesAndLevelButKeepsLengths) {
    SensorInput in;
    in.set_window_lengths(100, 20, 25);
    in.vibration_time_constant = 1.0;
    // Twenty samples fill both windows and build up a level, so the zeros below come from the
    // reset.
    for (int k = 0; k < 20; ++k)
        in.add_imu_sample(imu(Vector3{k % 2 ? -1.0 : 1.0, 0, 0}, Vector3(0)));
    in.reset();
    EXPECT_EQ(in.accel_history.size(), 0u);
    EXPECT_EQ(in.accel_mean_window.count, 0u);
    EXPECT_EQ(in.accel_mean_window.length, 5u);
    EXPECT_EQ(in.vibration_level.value, Vector3(0));
    // The level restarts as a valid zero, not as an unknown value.
    EXPECT_TRUE(in.vibration_level.valid);
    EXPECT_EQ(in.cached_rates[0], 100);
}

}  // namespace
}  // namespace brantel_dev
