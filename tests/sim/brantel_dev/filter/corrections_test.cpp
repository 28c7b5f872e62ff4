// Correction feedback into the running solution, the staged reset and the epoch hand-over.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <vector>

#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/brantel_dev/filter/unfed_correction.h"
#include "sim/navigation/attitude.h"
#include "sim/navigation/geodesy.h"
#include "tests/sim/brantel_dev/filter/filter_test_support.h"

namespace brantel_dev {
namespace {

using test::ResetFilter;
using test::step_ns;

TEST(StagedReset, RunsOverFiveStepsAndTheFifthAlsoSteps) {
    BrantelNavFilter filter;
    filter.initialize_parameters();
    filter.current.accel_bias = {Vector3(1.0), Vector3(1.0), false};
    filter.current.local_frame.tracked = true;
    filter.estimator.add_variable(Navigation::TimedVariableKey(2, 0, 5), 1.0, 1.0);
    filter.reset_requested = 1;
    for (int stage = 0; stage < 4; ++stage) {
        filter.imu_step((stage + 1) * step_ns);
        EXPECT_EQ(filter.running, 0) << stage;
        EXPECT_EQ(filter.reset_stage, stage + 1);
        EXPECT_EQ(filter.step_count, 0u);
        EXPECT_EQ(filter.reset_requested, 1);
    }
    EXPECT_EQ(filter.estimator.variable_count(), 0u);
    EXPECT_FALSE(filter.current.local_frame.tracked);
    filter.imu_step(5 * step_ns);
    EXPECT_EQ(filter.running, 1);
    EXPECT_EQ(filter.reset_requested, 0);
    EXPECT_EQ(filter.reset_stage, 0);
    EXPECT_EQ(filter.step_count, 1u);
    EXPECT_EQ(filter.current.filter_mode, 1);
    EXPECT_TRUE(filter.current.accel_bias.valid);
    EXPECT_EQ(filter.current.accel_bias.value, Vector3(0));
    EXPECT_TRUE(filter.current.gyro_bias.valid);
    EXPECT_TRUE(filter.current.correction_remainder.position.valid);
    EXPECT_FALSE(filter.current.strapdown.position.valid);
}

// History every 5 steps, an epoch boundary every 20 with the snapshot one step later, and no
// boundary while an epoch is still pending.
TEST(EpochHandOver, HistoryEveryFiveStepsEpochEveryTwentyOnlyWhenNoneIsPending) {
    ResetFilter f;  // step_count 1 after the reset's last stage
    BrantelNavFilter& filter = f.filter;
    for (int k = 0; k < 18; ++k) f.run_step(Vector3{0, 0, -9.8}, Vector3(0));
    EXPECT_EQ(filter.step_count, 19u);
    EXPECT_EQ(filter.solution_history.size(), 3u);  // counts 5, 10, 15
    EXPECT_EQ(filter.solution_history.at(0).time_ns, (5 + 4) * step_ns);
    f.run_step(Vector3{0, 0, -9.8}, Vector3(0));  // count 20: stage 1
    EXPECT_EQ(filter.epoch_stage, 2);
    EXPECT_EQ(filter.solution_history.size(), 0u);
    EXPECT_EQ(filter.epoch_solution_history.size(), 4u);
    EXPECT_EQ(filter.epoch_pending, 0);
    f.run_step(Vector3{0, 0, -9.8}, Vector3(0));  // count 21: the snapshot
    EXPECT_EQ(filter.epoch_pending, 1);
    EXPECT_EQ(filter.epoch_stage, 0);
    EXPECT_EQ(filter.epoch_time_ns, f.step * step_ns);
    EXPECT_EQ(filter.epoch.step_time_ns, f.step * step_ns);
    EXPECT_EQ(filter.current.epoch_delta.duration, 0.0);
    EXPECT_EQ(filter.current.flag_pair(0).epoch_pending, 1);

    // Without update_step the next boundary, at count 40, raises nothing.
    for (int k = 0; k < 20; ++k) f.run_step(Vector3{0, 0, -9.8}, Vector3(0));
    EXPECT_EQ(filter.step_count, 41u);
    EXPECT_EQ(filter.epoch_stage, 0);
    EXPECT_EQ(filter.epoch_solution_history.size(), 4u);
    filter.update_step();
    EXPECT_EQ(filter.epoch_pending, 0);
    for (int k = 0; k < 19; ++k) f.run_step(Vector3{0, 0, -9.8}, Vector3(0));
    EXPECT_EQ(filter.step_count, 60u);
    EXPECT_EQ(filter.epoch_stage, 2);
    EXPECT_EQ(filter.epoch_solution_history.size(), 12u);  // 4 + the 8 recorded meanwhile
}

// A filter with a valid solution and pending corrections that change nothing yet.
struct CorrectedFilter : ResetFilter {
    CorrectedFilter() {
        NavState& sd = filter.current.strapdown;
        reset(sd, true);
        sd.position.value = Vector3{10.0, -4.0, 1.0};
        sd.velocity.value = Vector3{3.0, 1.0, 0.0};
        sd.attitude.value = Navigation::euler_to_quaternion(0.05, -0.02, 1.2);
        filter.in_use = filter.configured;
        filter.corrections_pending = 1;
    }
    void apply() {
        filter.corrections_pending = 1;
        filter.apply_corrections();
    }
};

TEST(CorrectionFeedback, BiasesAndFramesAreClamped) {
    CorrectedFilter f;
    NavSolution& c = f.filter.corrections;
    c.accel_bias = {Vector3{0.3, -0.3, 0.1}, Vector3(0.01), true};
    c.gyro_bias = {Vector3{0.2, 0.0, -0.05}, Vector3(0.001), true};
    c.frames[1].tracked = true;
    c.frames[1].translation = Vector3{0.15, -0.05, -0.2};
    c.frames[1].rotation = Navigation::rotation_vector_to_quaternion(Vector3{0.2, 0.0, -0.1});
    c.frames[1].translation_sigma = Vector3(0.02);
    c.frames[2].tracked = true;                 // zero rotation error: the identity
    f.filter.current.frames[3].tracked = true;  // no correction: cleared
    f.apply();
    const NavSolution& s = f.filter.current;
    EXPECT_EQ(s.accel_bias.value, (Vector3{0.25, -0.25, 0.1}));
    EXPECT_EQ(s.accel_bias.sigma, Vector3(0.01));
    EXPECT_EQ(s.gyro_bias.value, (Vector3{0.1, 0.0, -0.05}));
    EXPECT_EQ(s.frames[1].translation, (Vector3{0.1, -0.05, -0.1}));
    const Quaternion& q = s.frames[1].rotation;
    const double factor = 2 * std::atan2(q.vector_norm, q.w) / q.vector_norm;
    EXPECT_NEAR(q.x * factor, 0.15, 1e-12);
    EXPECT_NEAR(q.z * factor, -0.1, 1e-12);
    EXPECT_EQ(s.frames[1].translation_sigma, Vector3(0.02));
    EXPECT_TRUE(s.frames[2].tracked);
    EXPECT_EQ(s.frames[2].rotation.w, 1.0);
    EXPECT_EQ(s.frames[2].rotation.vector_norm, 0.0);
    EXPECT_FALSE(s.frames[0].tracked);
    EXPECT_FALSE(s.frames[3].tracked);
}

// Given the first position after an 80-s GNSS loss correcting the filter by 37.6 m at a 0.5-m
// sigma, the outputs (strapdown plus what is not yet fed in) are uncovered until less than three
// sigmas of it are left: 96 steps on (1.504 m) still, 97 steps on (1.128 m) no longer; so after
// a 15-s gap. After a 2-s gap (one epoch of 1-Hz receivers missed) it is left as the device
// writes it.
TEST(CorrectionFeedback, AnUnfedCorrectionAfterALossBeyondThreeSigmasIsUncovered) {
    constexpr std::int64_t ns_per_s = 1'000'000'000;
    for (const std::int64_t gap_s : {80, 15, 2}) {
        SCOPED_TRACE(gap_s);
        CorrectedFilter f;
        BrantelNavFilter& filter = f.filter;
        NavSolution& s = filter.current;
        UnfedCorrection unfed;
        s.step_time_ns = 100 * ns_per_s;
        s.last_horizontal_position_ns = 100 * ns_per_s;
        EXPECT_FALSE(unfed.uncovered(s)) << "nothing to feed in";
        s.step_time_ns = s.last_horizontal_position_ns = (100 + gap_s) * ns_per_s;
        NavState& fix = filter.corrections.strapdown;
        reset(fix, false);
        fix.position = {Vector3{0.0, 37.6, 0.0}, Vector3{0.5, 0.5, 0.8}, true};
        f.apply();
        EXPECT_TRUE(UnfedCorrection::remainder_beyond_sigmas(s));
        EXPECT_EQ(unfed.uncovered(s), gap_s > 3);
        for (int step = 0; step < 96; ++step) add(s.correction_remainder, s.correction_step);
        s.step_time_ns += 96 * step_ns;
        EXPECT_EQ(unfed.uncovered(s), gap_s > 3) << s.correction_remainder.position.value[1];
        add(s.correction_remainder, s.correction_step);
        s.step_time_ns += step_ns;
        EXPECT_FALSE(unfed.uncovered(s)) << s.correction_remainder.position.value[1];
        s.step_time_ns += 5 * step_ns;
        EXPECT_FALSE(unfed.uncovered(s)) << "caught up, 1 s after the position";
        // Caught up: a later correction no longer counts until the next loss.
        s.correction_remainder.velocity.value = Vector3{0.0, 0.0, -0.16};
        s.strapdown.velocity.sigma = Vector3(0.05);
        EXPECT_TRUE(UnfedCorrection::remainder_beyond_sigmas(s));
        EXPECT_FALSE(unfed.uncovered(s));
    }
}

// Given a correction of the position, velocity and attitude, the strapdown state takes it at
// once while the read-out moves to it in a straight line over the next 100 steps.
TEST(CorrectionFeedback, CorrectionsAreSpreadOverAHundredSteps) {
    CorrectedFilter f;
    BrantelNavFilter& filter = f.filter;
    filter.current.local_frame.tracked = true;
    filter.current.ned_frame.tracked = true;
    const Vector3 before = filter.solution_position_ecef_at(filter.current.step_time_ns).value;
    NavState& fix = filter.corrections.strapdown;
    reset(fix, false);
    fix.position = {Vector3{2.0, -1.0, 0.5}, Vector3(0.3), true};
    fix.velocity = {Vector3{0.2, 0.0, -0.1}, Vector3(0.05), true};
    f.apply();
    EXPECT_EQ(filter.current.strapdown.position.sigma, Vector3(0.3));
    const auto read_out = [&] {
        return filter.solution_position_ecef_at(filter.current.step_time_ns).value - before;
    };
    EXPECT_NEAR(Navigation::norm(read_out()), 0.0, 1e-12);
    for (int k = 1; k <= 100; ++k) {
        add(filter.current.correction_remainder, filter.current.correction_step);
        if (k == 25 || k == 100) {
            const Vector3 moved = read_out();
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(moved[i], fix.position.value[i] * k / 100.0, 1e-12) << k;
        }
    }
    // A correction with nothing valid moves nothing but is recorded.
    reset(fix, false);
    const std::size_t recorded = filter.correction_history.size();
    f.apply();
    EXPECT_EQ(filter.correction_history.size(), recorded + 1);
    EXPECT_NEAR(Navigation::norm(filter.current.correction_remainder.position.value), 0.0, 1e-12);
}

VectorEstimate3 ecef_of(double lat_deg, double lon_deg, double h) {
    return Navigation::llh_to_ecef(
        Navigation::llh_from_degrees(lat_deg, lon_deg, h, 0, 0, 0, true));
}

FramePose local_frame_at(const VectorEstimate3& origin) {
    FramePose frame;
    frame.translation = origin.value;
    frame.rotation = Navigation::ecef_to_ned_rotation(origin).value.conjugate();
    frame.tracked = true;
    return frame;
}

// Given a solution expressed in a local frame, when the epoch moves the local frame 2 km away,
// then its position, velocity and attitude are the same in ECEF, and the NED frame at the
// position, derived from the geometry, still takes the new local axes to north, east and down
// there (checked against independent geodesy).
TEST(CorrectionFeedback, MovingTheLocalFrameKeepsTheStateInEcef) {
    CorrectedFilter f;
    BrantelNavFilter& filter = f.filter;
    NavSolution& s = filter.current;
    s.local_frame = local_frame_at(ecef_of(52.0, 13.0, 80.0));
    s.strapdown.position.value = Vector3{1500.0, 1400.0, -20.0};
    const Vector3 ecef_position = transform_point(s.local_frame, s.strapdown.position.value);
    const Quaternion to_ned_here =
        Navigation::ecef_to_ned_rotation({ecef_position, Vector3(0), true}).value;
    s.ned_frame.translation = s.strapdown.position.value;
    s.ned_frame.rotation = quaternion_product(to_ned_here, s.local_frame.rotation);
    s.ned_frame.tracked = true;
    const Vector3 ecef_velocity = rotate(s.local_frame.rotation, s.strapdown.velocity.value);
    const Quaternion ecef_attitude =
        quaternion_product(s.local_frame.rotation, s.strapdown.attitude.value);
    const Quaternion ned_attitude =
        quaternion_product(s.ned_frame.rotation, s.strapdown.attitude.value);

    reset(filter.corrections.strapdown, false);
    filter.corrections.local_frame = local_frame_at({ecef_position, Vector3(0), true});
    f.apply();

    EXPECT_EQ(s.local_frame.translation, filter.corrections.local_frame.translation);
    const Vector3 moved = transform_point(s.local_frame, s.strapdown.position.value);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], ecef_position[i], 1e-6);
    EXPECT_NEAR(Navigation::norm(s.strapdown.position.value), 0.0, 1e-6);  // now the origin
    const Vector3 velocity = rotate(s.local_frame.rotation, s.strapdown.velocity.value);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(velocity[i], ecef_velocity[i], 1e-6);
    const Quaternion attitude =
        quaternion_product(s.local_frame.rotation, s.strapdown.attitude.value);
    EXPECT_NEAR(std::fabs(attitude.w * ecef_attitude.w + attitude.x * ecef_attitude.x +
                          attitude.y * ecef_attitude.y + attitude.z * ecef_attitude.z),
                1.0, 1e-6);
    const Quaternion ned = quaternion_product(s.ned_frame.rotation, s.strapdown.attitude.value);
    EXPECT_NEAR(std::fabs(ned.w * ned_attitude.w + ned.x * ned_attitude.x + ned.y * ned_attitude.y +
                          ned.z * ned_attitude.z),
                1.0, 1e-6);

    // The new local origin is the position, so the NED frame there is the identity: check it
    // against GeographicLib's local axes through both frames.
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    double lat, lon, h;
    std::vector<double> enu_to_ecef(9);
    earth.Reverse(ecef_position[0], ecef_position[1], ecef_position[2], lat, lon, h, enu_to_ecef);
    const Vector3 north_ecef{enu_to_ecef[1], enu_to_ecef[4], enu_to_ecef[7]};
    // A vector that points north in NED, taken back to the local frame and on to ECEF.
    const Vector3 north_local = rotate(s.ned_frame.rotation.conjugate(), Vector3{1, 0, 0});
    const Vector3 north = rotate(s.local_frame.rotation, north_local);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(north[i], north_ecef[i], 1e-6);
    // The correction recorded for the history carries the same frame change.
    EXPECT_NEAR(filter.correction_history.back().state.position.value[0],
                s.strapdown.position.value[0] - 1500.0, 1e-6);
}

}  // namespace
}  // namespace brantel_dev
