// Given the strapdown history of a generated drive, state_at_time cuts the body motion between
// any two past times out of it, compensated for the bias estimates, and matches the truth.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Quaternion;
using Navigation::Vector3;
using testing::angle_between;
using testing::TruthDrive;

Navigation::Llh northern_site() {
    Navigation::Llh origin;
    origin.latitude = 0.9;
    origin.longitude = 0.1;
    origin.height = 120.0;
    origin.valid = true;
    return origin;
}

Navigation::Timestamp local_time(double t_s) {
    return Navigation::Timestamp{250 + static_cast<std::int64_t>(std::llround(t_s * 1e9)), 0, true};
}

// The increment from t_a to t_b that the truth gives: the body rotation, and the specific
// force integrated once and twice, all in the body frame at t_a. Gravity is taken at the
// middle of the interval (it changes by far less than the tolerances over it).
struct TruthIncrement {
    Quaternion rotation;
    Vector3 velocity_change;
    Vector3 position_change;
};

TruthIncrement truth_increment(const TruthDrive& drive, double t_a, double t_b) {
    const testing::TruthState a = drive.at(t_a);
    const testing::TruthState b = drive.at(t_b);
    const Vector3 g = drive.at(0.5 * (t_a + t_b)).gravity;
    const double T = t_b - t_a;
    TruthIncrement inc;
    inc.rotation = a.attitude.conjugate();
    Navigation::quaternion_multiply(inc.rotation, b.attitude);
    inc.velocity_change = Navigation::rotate_by_conjugate(a.attitude, b.velocity - a.velocity - g * T);
    inc.position_change = Navigation::rotate_by_conjugate(
        a.attitude, b.position - a.position - a.velocity * T - g * (0.5 * T * T));
    return inc;
}

class StateAtTime : public ::testing::Test {
protected:
    StateAtTime() : drive(northern_site(), 0.05, 0.02, -2.0, 0.5, true), filter(testing::make_filter(clock)) {
        // Before GNSS the gravity-tilt update levels the attitude against the mean specific
        // force, which on a manoeuvring drive moves the bias estimates; these cases need the
        // biases to stay as set, so the update is given no weight.
        filter->settings.tilt_sigma_rate = 1e12;
    }

    // Runs the drive to 3 s with the IMU carrying constant biases that the state knows.
    void run(const Vector3& gyro_bias, const Vector3& accel_bias) {
        filter->solution.state.gyro_bias.value = gyro_bias;
        filter->solution.state.accel_bias.value = accel_bias;
        for (std::int64_t k = 1; k <= 300; ++k) {
            Navigation::ImuSample sample = drive.imu(k);
            sample.angular_rate.value = sample.angular_rate.value + gyro_bias;
            sample.acceleration.value = sample.acceleration.value + accel_bias;
            testing::run_step(*filter, sample);
        }
    }

    testing::FixedOffsetClock clock;
    TruthDrive drive;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

TEST_F(StateAtTime, ReproducesTheTruthBetweenPastTimesBothWays) {
    run(Vector3(0.0), Vector3(0.0));
    ASSERT_EQ(filter->solution_history.size(), 40U);

    struct Case {
        double t_a;
        double t_b;
    };
    // Inside one record, across a few records, across most of the history, and on a record
    // boundary; times fall between the 10-ms samples.
    const Case cases[] = {{2.3133, 2.3391}, {1.5072, 1.8049}, {1.1031, 2.9877}, {2.0000, 2.6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t_a << " to " << c.t_b);
        const TruthIncrement truth = truth_increment(drive, c.t_a, c.t_b);
        const DeltaState forward = filter->state_at_time(local_time(c.t_a), local_time(c.t_b));
        EXPECT_NEAR(forward.duration, c.t_b - c.t_a, 1e-12);
        EXPECT_EQ(forward.end_time.ns, local_time(c.t_b).ns);
        EXPECT_LT(angle_between(forward.rotation, truth.rotation), 2e-6);
        EXPECT_LT(Navigation::norm(forward.velocity_change - truth.velocity_change), 2e-4);
        EXPECT_LT(Navigation::norm(forward.position_change - truth.position_change), 5e-5);

        // Backwards: the same interval run in reverse, expressed in the body frame at t_b.
        const DeltaState backward = filter->state_at_time(local_time(c.t_b), local_time(c.t_a));
        const TruthIncrement reverse = truth_increment(drive, c.t_b, c.t_a);
        EXPECT_NEAR(backward.duration, c.t_a - c.t_b, 1e-12);
        EXPECT_LT(angle_between(backward.rotation, reverse.rotation), 2e-6);
        EXPECT_LT(Navigation::norm(backward.velocity_change - reverse.velocity_change), 2e-4);
        EXPECT_LT(Navigation::norm(backward.position_change - reverse.position_change), 2e-4);
    }
}

TEST_F(StateAtTime, CompensatesKnownBiasesOverAnEpoch) {
    // The IMU carries biases the state knows. The compensation is first order in the bias
    // (the recorded increments turned with the biased rates), which over one 0.2-s epoch
    // leaves errors far below what the biases themselves would cause.
    const Vector3 gyro_bias{0.002, -0.001, 0.003};
    const Vector3 accel_bias{0.05, -0.02, 0.03};
    run(gyro_bias, accel_bias);
    const double t_a = 2.4137;
    const double t_b = 2.6137;
    const TruthIncrement truth = truth_increment(drive, t_a, t_b);
    const DeltaState delta = filter->state_at_time(local_time(t_a), local_time(t_b));
    EXPECT_LT(angle_between(delta.rotation, truth.rotation), 5e-6);
    EXPECT_LT(Navigation::norm(delta.velocity_change - truth.velocity_change), 5e-4);
    EXPECT_LT(Navigation::norm(delta.position_change - truth.position_change), 5e-5);
    // Uncompensated, the biases alone would be off by about this much.
    EXPECT_GT(Navigation::norm(accel_bias) * 0.2, 0.01);
    EXPECT_GT(Navigation::norm(gyro_bias) * 0.2, 5e-4);
}

TEST_F(StateAtTime, EmptyHistoryAndEqualTimesGiveNoMotion) {
    const DeltaState empty = filter->state_at_time(local_time(1.0), local_time(2.0));
    EXPECT_EQ(empty.duration, 0.0);
    EXPECT_FALSE(empty.end_time.valid);
    EXPECT_LT(empty.rotation.vector_norm, 1e-300);

    run(Vector3(0.0), Vector3(0.0));
    const DeltaState none = filter->state_at_time(local_time(2.5), local_time(2.5));
    EXPECT_EQ(none.duration, 0.0);
    EXPECT_LT(Navigation::norm(none.velocity_change), 1e-15);
    EXPECT_LT(none.rotation.vector_norm, 1e-12);
}

TEST(BiasCompensatedDelta, TurnsBackTheGyroBiasOverTheInterval) {
    NavState state;
    state.gyro_bias.value = Vector3{0.0, 0.0, 0.01};
    DeltaState delta;
    delta.end_time = Navigation::Timestamp{100'000'000, 0, true};
    delta.duration = 0.1;
    const DeltaState corrected = NavFilterOrvaneGnssIns::bias_compensated_delta(state, delta);
    EXPECT_NEAR(2.0 * std::atan2(corrected.rotation.z, corrected.rotation.w), -0.001, 1e-15);
    EXPECT_EQ(corrected.end_time.ns, delta.end_time.ns);

    DeltaState zero;
    const DeltaState unchanged = NavFilterOrvaneGnssIns::bias_compensated_delta(NavState{}, zero);
    EXPECT_EQ(unchanged.duration, 0.0);
    EXPECT_EQ(unchanged.rotation.w, 1.0);
}

}  // namespace
}  // namespace brantel_gnss_ins
