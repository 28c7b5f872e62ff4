// The IMU-rate side as the adapter drives it: a sample, imu_step and update_step every step.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"
#include "sim/navigation/geodesy.h"
#include "tests/sim/brantel_dev/filter/filter_test_support.h"

namespace brantel_dev {
namespace {

// Given a vehicle standing still with a GNSS receiver and a configured initial heading, when
// the filter is stepped as the adapter steps it, then it levels, takes its heading, velocity,
// local frame and position, gets its NED frame from the first epoch that has a position, and
// from then on integrates gravity so that standing still stays still.
TEST(ImuStep, StandingStillAfterInitialisationStaysStill) {
    const Navigation::Llh site = Navigation::llh_from_degrees(50.0, 8.0, 120.0, 1, 1, 2, true);
    const double g = Navigation::normal_gravity(site);
    const double roll = 0.03;
    const double pitch = -0.05;
    const Quaternion body_to_ned = Navigation::euler_to_quaternion(roll, pitch, 0.7);
    const Vector3 force = Navigation::rotate_by_conjugate(body_to_ned, Vector3{0.0, 0.0, -g});

    test::ResetFilter f;
    BrantelNavFilter& filter = f.filter;
    filter.configured.heading_alignment_method = 1;
    filter.configured.initial_heading_deg = 40.0f;
    derive_configured_settings(filter.configured);
    bool ned_frame_seen = false;
    for (int k = 0; k < 200; ++k) {
        QueuedLlh fix;
        fix.queue_time_ns = (f.step + 1) * test::step_ns;
        fix.sample.value = site;
        filter.live.position_inputs.push_back(fix);
        QueuedVector still;
        still.queue_time_ns = fix.queue_time_ns;
        still.sample.value = {Vector3(0), Vector3(0.05), true};
        filter.live.velocity_inputs.push_back(still);
        f.run_step(force, Vector3(0));
        filter.update_step();
        ned_frame_seen = ned_frame_seen || filter.current.ned_frame.tracked;
    }
    const NavState& sd = filter.current.strapdown;
    ASSERT_TRUE(ned_frame_seen);
    ASSERT_TRUE(sd.attitude.valid);
    ASSERT_TRUE(sd.heading_valid());
    EXPECT_NEAR(heading_of(sd.heading), 40.0 * std::numbers::pi / 180.0, 1e-6);
    ASSERT_TRUE(sd.velocity.valid);
    ASSERT_TRUE(sd.position.valid);
    EXPECT_LT(Navigation::norm(sd.velocity.value), 1e-6);
    EXPECT_LT(Navigation::norm(sd.position.value), 1e-6);
    // The output position is the fix.
    const VectorEstimate3 ecef = filter.solution_position_ecef_at(filter.current.step_time_ns);
    const VectorEstimate3 truth = brantel_dev::llh_to_ecef(site);
    ASSERT_TRUE(ecef.valid);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ecef.value[i], truth.value[i], 1e-4);
    EXPECT_TRUE(filter.solution_attitude_at(filter.current.step_time_ns).valid);
    EXPECT_EQ(filter.estimator.failed_solves(), 0u);
}

// The output attitude takes the NED rotation twice, once inside and once outside, as the
// device forms it: for pure yaws the NED frame's yaw is counted two times.
TEST(SolutionReadout, OutputAttitudeAppliesTheNedRotationTwice) {
    test::ResetFilter f;
    NavSolution& s = f.filter.current;
    s.ned_frame.rotation = Navigation::euler_to_quaternion(0, 0, 0.3);
    s.ned_frame.tracked = true;
    reset(s.correction_remainder, true);
    s.strapdown.attitude = {Navigation::euler_to_quaternion(0, 0, 0.5), Vector3(0), true};
    const AttitudeEstimate out = f.filter.solution_attitude_at(s.step_time_ns);
    ASSERT_TRUE(out.valid);
    EXPECT_NEAR(Navigation::quaternion_to_euler(out.value)[2], 1.1, 1e-6);
}

}  // namespace
}  // namespace brantel_dev

namespace brantel_dev {
namespace {

AidingSummaryEntry entry(std::uint8_t source, std::uint8_t kind) {
    AidingSummaryEntry e;
    e.source_id = source;
    e.kind = kind;
    return e;
}

TEST(SummaryBuffers, TheAidingSummaryMergesOneEntryPerSourceAndKindUpToFour) {
    SummaryBuffer<AidingSummaryEntry> summary;
    SummaryBuffer<FramePoseOutput> poses;
    SummaryBuffer<FrameSigmaOutput> sigmas;
    for (const auto& e : {entry(1, 0), entry(1, 0), entry(2, 0), entry(2, 1)}) {
        summary.collecting().push_back(e);
    }
    poses.collecting().push_back(FramePoseOutput{});
    swap_summary_buffers(summary, poses, sigmas);
    EXPECT_EQ(summary.selector, 0);
    ASSERT_EQ(summary.rings[0].size(), 3u);
    EXPECT_EQ(summary.rings[0].at(2).kind, 1);
    EXPECT_TRUE(summary.collecting().empty());
    // The frame outputs swapped: last epoch's pose is now in the other ring.
    EXPECT_EQ(poses.selector, 1);
    EXPECT_EQ(poses.rings[1].size(), 1u);
    EXPECT_TRUE(poses.collecting().empty());

    for (const auto& e : {entry(3, 0), entry(4, 0)}) summary.collecting().push_back(e);
    swap_summary_buffers(summary, poses, sigmas);
    ASSERT_EQ(summary.rings[0].size(), 4u);  // full: the fifth source is not merged
    EXPECT_EQ(summary.rings[0].at(3).source_id, 3);
}

}  // namespace
}  // namespace brantel_dev
