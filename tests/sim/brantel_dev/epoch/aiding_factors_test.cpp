// The aiding factors and the epoch's bookkeeping on a filter set up at one epoch: the summary
// bits, silent-frame removal at its 10-s boundary, a sample whose frame id names no frame,
// and each aiding factor moving the solution the way its measurement says.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "tests/sim/brantel_dev/epoch/epoch_fixture.h"

namespace brantel_dev {
namespace {

using testing::EpochFactors;
using testing::g;
using testing::interval;
using testing::t0;

// The bits read here are 0x08 for a time outside the history or not valid, 0x10 for a source that
// names no frame, and 0x20 for a ring that overflowed. A case that breaks one rule must show that
// bit alone, which the full comparison of the indicator enforces.
TEST_F(EpochFactors, SummaryBitsFollowTheSampleTheRingAndTheSource) {
    struct Case {
        const char* name;
        std::int64_t t;
        bool time_valid;
        std::uint8_t source;
        bool overflow;
        SummaryRules rules;
        std::uint8_t bits;
    };
    // This is the time of the first of the three states the fixture stores, at t0 − 200, − 100 and
    // 0 ms. Both ends of the history count as inside: a sample at this time passes, and one a
    // nanosecond earlier gets 0x08.
    const std::int64_t oldest = t0 - 200'000'000;
    const Case cases[] = {
        {"inside, frame 2", t0 - 50'000'000, true, 2, false, SummaryRules::full, 0x00},
        {"ring overflowed", t0 - 50'000'000, true, 2, true, SummaryRules::full, 0x20},
        {"source 0", t0 - 50'000'000, true, 0, false, SummaryRules::full, 0x10},
        {"source 5", t0 - 50'000'000, true, 5, false, SummaryRules::full, 0x10},
        {"heading ignores the source", t0 - 50'000'000, true, 0, false,
         SummaryRules::no_source_check, 0x00},
        {"before the oldest state", oldest - 1, true, 1, false, SummaryRules::full, 0x08},
        {"at the oldest state", oldest, true, 1, false, SummaryRules::full, 0x00},
        {"1 ns after the newest state", t0 + 1, true, 1, false, SummaryRules::full, 0x08},
        {"late is fine for pressure", t0 + 1, true, 1, false, SummaryRules::early_only, 0x00},
        {"early is not", oldest - 1, true, 1, false, SummaryRules::early_only, 0x08},
        {"time not valid", t0 - 50'000'000, false, 1, false, SummaryRules::full, 0x08},
    };
    // The rules decide which checks run. Source 0 gives 0x10 under the full rules and nothing when
    // the source check is off; t0 + 1 ns gives 0x08 under the full rules and nothing under the
    // early-only ones, which still flag a time before the oldest state.
    for (const Case& c : cases) {
        const AidingSummaryEntry e =
            make_summary_entry(f.clock_fit, f.epoch_solution_history, {c.t, 0, c.time_valid},
                               c.source, 3, c.overflow, c.rules);
        EXPECT_EQ(e.indicator, c.bits) << c.name;
        EXPECT_EQ(e.source_id, c.source) << c.name;
        EXPECT_EQ(e.kind, 3) << c.name;
    }
    // An empty history has no range a time could fall in, so even t0, which passes against the
    // filled history, is flagged.
    const StateHistory empty;
    EXPECT_EQ(make_summary_entry(f.clock_fit, empty, {t0, 0, true}, 1, 0, false).indicator, 0x08);
}

// Before a fit exists, the summary time is the internal clock in seconds: t0 is 20'000'000'000 ns,
// hence 20.0.
TEST_F(EpochFactors, SummaryTimeIsTheInternalTimeBeforeTheClockFitAndGpsAfter) {
    EXPECT_FLOAT_EQ(summary_time_of_week_s(f.clock_fit, t0), 20.0f);
    ClockFit fit;
    fit.ref_internal_ns = t0;
    fit.ref_gps_ns = 2300 * Navigation::nanoseconds_per_gps_week + 345'600'000'000'000;
    // The pair of reference times is enough to switch to GPS time; offset and drift are not set
    // yet. Whole weeks drop out: half a second after the reference reads 345600 + 0.5 s, and the
    // 2300 weeks leave no trace.
    EXPECT_FLOAT_EQ(summary_time_of_week_s(fit, t0 + 500'000'000), 345600.5f);

    // internal − ref = offset + drift·(GPS − ref GPS) with an offset of 0.25 s and a drift of
    // 1.25: internal time ref + 1.5 s is GPS time ref GPS + (1.5 − 0.25) / 1.25 = + 1 s.
    fit.ref_gps_ns = 2300 * Navigation::nanoseconds_per_gps_week + 100'000'000'000;
    fit.offset_ns = 250'000'000;
    fit.drift_minus_one = 0.25;
    // The two derived fields have to agree with offset and drift, since the conversion can use
    // them instead of dividing: 0.25 / 1.25 = 0.2 s, and (1 − 1.25) / 1.25 = −0.2, which is 1 /
    // 1.25 less one. For 1.5 s of internal time that gives 1.5 + 1.5 · (−0.2) − 0.2 = 1.0 s of GPS
    // time.
    fit.offset_over_drift_ns = 200'000'000;
    fit.inverse_drift_term = (1.0 - 1.25) / 1.25;
    fit.valid = 1;
    EXPECT_FLOAT_EQ(summary_time_of_week_s(fit, t0 + 1'500'000'000), 101.0f);
    // Both directions are compared to the nanosecond, so a conversion there and back must return
    // the time it started from: 1.0 · 1.25 + 0.25 = 1.5 s.
    EXPECT_EQ(internal_to_gps_ns(fit, t0 + 1'500'000'000), fit.ref_gps_ns + 1'000'000'000);
    EXPECT_EQ(gps_to_internal_ns(fit, fit.ref_gps_ns + 1'000'000'000), t0 + 1'500'000'000);
}

TEST_F(EpochFactors, ARingPushedPastItsCapacityIsFlaggedAtTheHandOver) {
    SensorInput live;
    // Five pushes are more than the position ring holds, while the single push leaves the velocity
    // ring within its capacity, so the mask carries the position bit alone.
    for (int i = 0; i < 5; ++i) live.position_inputs.push_back({});
    live.velocity_inputs.push_back({});
    EXPECT_EQ(live.overflow_mask(), 0x004);
    // The copy the epoch works on restarts the counts, which is why the mask is taken first.
    const SensorInput copy = live;
    EXPECT_EQ(copy.overflow_mask(), 0);
}

TEST_F(EpochFactors, AFrameSilentForMoreThanTenSecondsLosesItsVariables) {
    struct Case {
        const char* name;
        std::int64_t last_seen_ns;
        std::size_t kept;
    };
    // The limit itself still counts as seen; removal starts one nanosecond beyond it. A last-seen
    // time of 0 has to mean "never seen": taken as a time, it would be 20 s before t0 and the
    // variables would go.
    const Case cases[] = {{"seen exactly 10 s ago", t0 - 10'000'000'000, 6},
                          {"seen 10 s + 1 ns ago", t0 - 10'000'000'001, 0},
                          {"never seen", 0, 6},
                          {"seen now", t0, 6}};
    for (const Case& c : cases) {
        f.estimator.clear_all();
        // Frame variables are indexed by three axes per frame, so indices 0 to 2 are the first
        // frame's rotation and offset, six variables together, and index 3 is the first axis of
        // frame 2.
        for (int i = 0; i < 3; ++i) {
            prior(VariableType::FrameRotation, i, 0.005);
            prior(VariableType::FrameOffset, i, 0.001);
        }
        prior(VariableType::FrameOffset, 3, 0.001);  // frame 2 stays
        // Slot 0 belongs to frame 1. Only this frame's time is set, so a removal that reached past
        // its own three indices would show up in the check on index 3.
        f.epoch.frame_last_seen_ns[0] = c.last_seen_ns;
        f.remove_silent_frame_variables();
        EXPECT_EQ(f.estimator.variable_count(), c.kept + 1) << c.name;
        EXPECT_TRUE(f.estimator.has_variable(epoch_key(VariableType::FrameOffset, 3, t0)))
            << c.name;
        // Taking variables out must leave a system that can still be solved, including the case
        // where just the one variable of frame 2 remains.
        EXPECT_TRUE(f.estimator.solve_and_keep()) << c.name;
    }
}

TEST_F(EpochFactors, ASampleFromAnUnknownFrameIsFlaggedAndUsedWithoutALeverArm) {
    for (int i = 0; i < 3; ++i) prior(VariableType::Velocity, i, 1.0);
    settle();
    QueuedVector sample;
    sample.sample.value = {Vector3{1.0, 0.0, 0.0}, Vector3(0.1), true};
    // Source 7 has no configured frame behind it. The sample gets the source bit 0x10 but is not
    // dropped: 0x03 says it was attempted and used.
    sample.sample.source_id = 7;
    sample.sample.time = {t0 - 50'000'000, 0, true};
    f.gnss_velocity_ned_update(sample, true);
    ASSERT_EQ(entries().size(), 1u);
    // The mask leaves out 0x04, the bit for a residual beyond 3 sigma, which is not the subject
    // here.
    EXPECT_EQ(entries().at(0).indicator & 0x13, 0x13);
    // The count stays at the three velocity priors, so no frame variables were created for a frame
    // that does not exist.
    EXPECT_EQ(f.estimator.variable_count(), 3u);
    // Prior variance 1 against sample variance 0.1² = 0.01: the solution takes 1 / (1 + 0.01) of
    // the measured 1 m/s.
    EXPECT_NEAR(solved(VariableType::Velocity, 0), 1.0 / 1.01, 1e-6);
}

TEST_F(EpochFactors, AHeadingSampleTurnsTheYawOnceWrapped) {
    prior(VariableType::Yaw, 0, 1.0);
    settle();
    // The expected value is plain least squares, so the robust settings are emptied;
    // down-weighting a large residual would move the result away from it.
    f.in_use.heading_robust = {};
    QueuedHeading sample;
    sample.sample.value = {3.2, 10.0, true};
    sample.sample.source_id = 1;
    sample.sample.time = {t0 - 50'000'000, 0, true};
    f.external_heading_update(sample, true);
    ASSERT_EQ(entries().size(), 1u);
    // The wrapped residual of about −3.08 rad is well within 3 sigma of 10 rad, so 0x04 stays
    // clear. Without the wrap the yaw would turn the other way, to +3.2 / 101 instead of about
    // −0.031.
    EXPECT_EQ(entries().at(0).indicator, 0x03);
    // 3.2 − 2π against a heading of 0, weighed against the prior.
    EXPECT_NEAR(solved(VariableType::Yaw, 0), (3.2 - 2 * std::numbers::pi) / 101.0, 1e-6);
}

TEST_F(EpochFactors, TheMagnetometerTurnsTheYawTowardsTheDeclination) {
    prior(VariableType::Yaw, 0, 1.0);
    settle();
    f.in_use.magnetometer_robust = {};
    f.in_use.declination_mode = 3;
    // The declination lies beyond π on purpose of the wrap: 7.0 − 2π is about 0.717 rad. The
    // field's horizontal part points straight forward, so at zero yaw the whole difference is the
    // declination.
    f.in_use.declination = 7.0;
    QueuedVector sample;
    sample.sample.value = {Vector3{0.2, 0.0, 0.4}, Vector3(0.2), true};
    sample.sample.time = {t0 - 50'000'000, 0, true};
    f.magnetometer_update(sample, true);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().at(0).indicator & 0x13, 0x03);  // source 0: body axes, no error bit
    const double delta = 7.0 - 2 * std::numbers::pi;
    // The heading's sigma is the length of the sigma vector over the length of the whole field,
    // not of its horizontal part: √3 · 0.2 / √(0.2² + 0.4²) ≈ 0.775. Its square is 0.6, so the yaw
    // takes 0.717 / 1.6 ≈ 0.448 rad.
    const double sigma = std::sqrt(3.0) * 0.2 / std::sqrt(0.2);
    EXPECT_NEAR(solved(VariableType::Yaw, 0), delta / (1.0 + sigma * sigma), 1e-6);

    // A field along the down axis has no horizontal direction: no factor, no entry.
    sample.sample.value.value = Vector3{0.0, 0.001, 0.5};
    // The horizontal part is 0.001, small but not zero, so the rejection works with a threshold.
    // The entry count stays at the one from the first sample.
    f.magnetometer_update(sample, true);
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(EpochFactors, WithBothMagnetometersOnNeitherIsUsedAndTheSecondRingIsSummarised) {
    prior(VariableType::Yaw, 0, 1.0);
    settle();
    // Starting from the configured settings, the switches below leave the two magnetometers as the
    // sensors with something queued, so an entry can come from nowhere else.
    f.in_use = f.configured;
    f.in_use.magnetometer_enabled = 1;
    f.in_use.magnetometer2_enabled = 1;
    f.in_use.gnss_position_enabled = 0;
    f.in_use.gnss_velocity_enabled = 0;
    f.in_use.vert_gyro_enabled = 0;
    QueuedVector sample;
    sample.sample.value = {Vector3{0.2, 0.0, 0.4}, Vector3(0.2), true};
    sample.sample.time = {t0 - 50'000'000, 0, true};
    f.epoch_input.magnetometer_inputs.push_back(sample);
    f.epoch_input.magnetometer2_inputs.push_back(sample);
    f.add_aiding_factors();
    // Two samples were queued but a single entry appears, and with 0x01 clear: the sample was
    // recorded without becoming a factor.
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().at(0).indicator & 0x01, 0);
    EXPECT_NEAR(solved(VariableType::Yaw, 0), 0.0, 1e-15);
}

TEST_F(EpochFactors, LowerPressureLiftsThePosition) {
    prior(VariableType::Position, 2, 10.0);
    settle();
    f.in_use.pressure_robust = {};
    // Both references are valid with a value of 0, so they add nothing to the prediction and the
    // bare exponential below is what the filter expects at the origin's height.
    f.epoch.pressure_reference = {0.0, 1.0, true};
    f.epoch.altitude_reference = {0.0, 1.0, true};
    const double height = 500.0;
    const double expected =
        f.in_use.sea_level_pressure_hpa * std::exp(-f.in_use.pressure_noise * height);
    QueuedScalar sample;
    // The sample reads half a hectopascal less than predicted, ten times its sigma of 0.05 hPa.
    // Lower pressure means higher up, and on a down axis that is a negative position.
    sample.sample.value = {expected - 0.5, 0.05, true};
    sample.sample.time = {t0 - 50'000'000, 0, true};
    f.pressure_update(sample, true);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().at(0).indicator & 0x03, 0x03);
    const double down = solved(VariableType::Position, 2);
    // About 8.4 m per hPa at this height.
    EXPECT_LT(down, -3.5);
    EXPECT_GT(down, -4.5);

    // Without a pressure reference the sample is only summarised.
    f.epoch.pressure_reference.valid = false;
    f.pressure_update(sample, true);
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries().at(1).indicator & 0x01, 0);
}

TEST_F(EpochFactors, GravityTiltLevelsTheTiltAgainstTheHorizontalForce) {
    for (int i = 0; i < 2; ++i) prior(VariableType::Tilt, i, 0.05);
    settle();
    f.in_use.tilt_robust = {};
    // At rest the velocity change of the epoch is purely vertical, so there is no horizontal force
    // to explain and the tilt stays at zero.
    f.gravity_tilt_update(true);
    EXPECT_NEAR(solved(VariableType::Tilt, 0), 0.0, 1e-12);
    EXPECT_NEAR(solved(VariableType::Tilt, 1), 0.0, 1e-12);

    // A forward part of 0.01 m/s beside 1.96 m/s of gravity corresponds to a tilt of about 0.0051
    // rad about the second axis, with positive sign; the first axis sees none of it.
    f.epoch.epoch_delta.velocity.value = Vector3{0.01, 0.0, -g * 0.2};
    f.gravity_tilt_update(true);
    EXPECT_GT(solved(VariableType::Tilt, 1), 0.0);
    EXPECT_NEAR(solved(VariableType::Tilt, 0), 0.0, 1e-9);
    // Gravity tilt comes from the epoch's own inertial data, not from a queued sample, so it
    // leaves no summary entry.
    EXPECT_TRUE(entries().empty());
}

TEST_F(EpochFactors, TheGravityTiltRecordHoldsTheFactorsPostFitResidual) {
    const double prior_sigma = 0.05;
    for (int i = 0; i < 2; ++i) prior(VariableType::Tilt, i, prior_sigma);
    settle();
    f.in_use.tilt_robust = {};
    const Vector3 dv{0.03, -0.02, -g * 0.2};
    f.epoch.epoch_delta.velocity.value = dv;
    f.gravity_tilt_update(true);
    ASSERT_EQ(f.gravity_residual_ring.size(), 1u);
    const std::array<double, 2> residual = f.gravity_residual_ring.back();

    // Dense oracle: a whitened factor z = H x + v on a prior x ~ N(0, P) leaves a post-fit
    // residual of squared norm z' (I + H P H')^-1 z after it is absorbed.
    const double w = 1.0 / f.in_use.tilt_sigma;
    const Matrix3 skew = Navigation::skew_matrix(dv);  // level start: no rotation
    Eigen::Matrix2d h;
    // In the upper left block of the skew matrix only the vertical component appears, off the
    // diagonal: forward force is explained by tilt about the right axis and the reverse. Both rows
    // are divided by the tilt sigma, as z is, since the formula assumes unit noise.
    h << -skew(0, 0) * w, -skew(0, 1) * w, -skew(1, 0) * w, -skew(1, 1) * w;
    const Eigen::Vector2d z(-dv[0] * w, -dv[1] * w);
    const Eigen::Matrix2d s =
        Eigen::Matrix2d::Identity() + prior_sigma * prior_sigma * h * h.transpose();
    const double expected = z.dot(s.inverse() * z);
    // The comparison below is relative to the expected value, so a residual near zero would make
    // it meaningless; this guard keeps the example away from that.
    EXPECT_GT(expected, 1e-3);
    // The squared norm is compared, not the two components, because it does not depend on how they
    // are oriented.
    EXPECT_NEAR(residual[0] * residual[0] + residual[1] * residual[1], expected, 1e-9 * expected);
}

TEST_F(EpochFactors, TheEcefAndVehicleFactorsMoveTheirVariableByTheMeasuredOffset) {
    const Quaternion& to_ecef = f.epoch.local_frame.rotation;
    const Vector3 origin = f.epoch.local_frame.translation;
    const Vector3 offset{1.0, -2.0, 0.5};     // m or m/s in the local frame
    const Vector3 lever_arm{0.5, 0.0, -1.0};  // frame 1, body axes
    for (int i = 0; i < 3; ++i)
        f.configured.aiding_frames[0].translation[i] = static_cast<float>(lever_arm[i]);
    // Slot 1 is frame 2, whose rotation is given in radians. The cast to float costs less than
    // 1e-7 rad, below the 1e-6 tolerance of the checks.
    f.configured.aiding_frames[1].rotation[2] = static_cast<float>(std::numbers::pi / 2);
    f.in_use.position_robust = {};
    f.in_use.velocity_robust = {};
    f.in_use.vehicle_velocity_robust = {};
    f.in_use.vehicle_velocity_enabled = 1;
    f.in_use.ext_heading_enabled = 0;
    f.in_use.vert_gyro_enabled = 0;
    f.in_use.angular_zupt_enabled = 0;
    const std::int64_t t = t0 - 50'000'000;

    struct Case {
        const char* name;
        VariableType type;
        // A plain function pointer takes only lambdas without captures, so the sample time is
        // passed in as an argument.
        void (*queue)(SensorInput&, const Vector3& value, std::int64_t t);
        Vector3 value;     // what the sample says
        Vector3 expected;  // the variable after the factor, against a prior of 1 with sigma 0.1
    };
    const double k = 1.0 / 1.01;
    const Case cases[] = {
        {"ECEF position of the antenna", VariableType::Position,
         [](SensorInput& in, const Vector3& v, std::int64_t t) {
             // The type is the one for geodetic positions, but its three numbers here are ECEF
             // coordinates in metres. The factor must remove the origin and the lever arm:
             // forgetting the arm would give 1.5 · k on the first axis instead of 1.0 · k.
             QueuedLlh q;
             q.sample.value = {v[0], v[1], v[2], Vector3(0.1), true};
             q.sample.source_id = 1;
             q.sample.time = {t, 0, true};
             in.position2_inputs.push_back(q);
         },
         origin + rotate(to_ecef, offset + lever_arm), offset * k},
        {"ECEF velocity", VariableType::Velocity,
         [](SensorInput& in, const Vector3& v, std::int64_t t) {
             QueuedVector q;
             q.sample.value = {v, Vector3(0.1), true};
             q.sample.source_id = 1;
             q.sample.time = {t, 0, true};
             in.velocity2_inputs.push_back(q);
         },
         rotate(to_ecef, offset), offset * k},
        // Frame 2 is turned 90° right: its forward axis is the body's right one.
        {"vehicle velocity along the frame's forward axis", VariableType::Velocity,
         [](SensorInput& in, const Vector3& v, std::int64_t t) {
             QueuedVector q;
             q.sample.value = {v, Vector3(0.1), true};
             q.sample.source_id = 2;
             q.sample.kind = 42;
             q.sample.time = {t, 0, true};
             in.vehicle_velocity_inputs.push_back(q);
         },
         Vector3{1.0, 0.0, 0.0}, Vector3{0.0, k, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.estimator.clear_all();
        // The cases share one filter. Estimator, summary and input are emptied so that the new
        // sample's entry is again the only one, at index 0.
        f.aiding_summary.collecting().clear();
        f.epoch_input = SensorInput{};
        for (int i = 0; i < 3; ++i) prior(c.type, i, 1.0);
        settle();
        c.queue(f.epoch_input, c.value, t);
        f.add_aiding_factors();
        ASSERT_EQ(entries().size(), 1u);
        EXPECT_EQ(entries().at(0).indicator, 0x07);  // used, and more than 3 sigma off
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(solved(c.type, i), c.expected[i], 1e-6) << i;
        EXPECT_EQ(f.estimator.refused_adds(), 0u);
    }
}

TEST_F(EpochFactors, AngularZeroRateGivesTheEpochRotationToTheGyroBias) {
    for (int i = 0; i < 3; ++i) prior(VariableType::GyroBias, i, 0.01);
    settle();
    // 0.02 rad over the epoch is beyond the default threshold: no factor.
    f.epoch.epoch_delta.attitude.value =
        Navigation::rotation_vector_to_quaternion(Vector3{0, 0, 0.02});
    f.angular_zupt_update(true);
    // The larger rotation left no trace, so the estimate below comes from the second call alone.
    EXPECT_NEAR(solved(VariableType::GyroBias, 2), 0.0, 1e-15);

    f.epoch.epoch_delta.attitude.value =
        Navigation::rotation_vector_to_quaternion(Vector3{0, 0, 0.002});
    f.angular_zupt_update(true);
    // The rotation at rest over 0.2 s is a rate of 0.01 rad/s, weighed as bias with a sigma of
    // 0.00017 rad / 0.2 s against the prior.
    const double ratio = (0.00017 / 0.2) / 0.01;
    // The ratio is 0.085, so the bias takes 0.01 / 1.0072 ≈ 0.00993 rad/s: with so tight a factor,
    // nearly the whole rate is put down to bias.
    EXPECT_NEAR(solved(VariableType::GyroBias, 2), 0.01 / (1.0 + ratio * ratio), 1e-9);
    EXPECT_NEAR(solved(VariableType::GyroBias, 0), 0.0, 1e-12);
    EXPECT_TRUE(entries().empty());
}

TEST_F(EpochFactors, TheAccelBiasPriorWithAZeroLimitChangesNothing) {
    // The variables start at 0.005 with a sigma of 0.01, so a pull in either direction would be
    // visible.
    for (int i = 0; i < 3; ++i) prior(VariableType::AccelBias, i, 0.01, 0.005);
    settle();
    f.in_use.accel_bias_limit = 0;
    f.epoch.accel_bias.value = Vector3{0.02, 0.0, 0.0};
    f.add_accel_bias_prior();
    EXPECT_NEAR(solved(VariableType::AccelBias, 0), 0.005, 1e-12);
    f.in_use.accel_bias_limit = 0.025;
    f.add_accel_bias_prior();
    // With a limit set, the factor draws the variable down, not towards the epoch's bias of 0.02,
    // which would have raised it.
    EXPECT_LT(solved(VariableType::AccelBias, 0), 0.005);
}

}  // namespace
}  // namespace brantel_dev
