// The epoch's estimates read out into the corrections, and the local-frame upkeep.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"
#include "sim/navigation/geodesy.h"
#include "tests/sim/brantel_dev/filter/filter_test_support.h"

namespace brantel_dev {
namespace {

using Navigation::TimedVariableEstimate;
using Navigation::TimedVariableKey;
using Ring = Navigation::AbsorbingSquareRootFilter<64>::EstimateRing;

// An epoch time beyond 2^40 ns: the keys hold only its low 40 bits.
constexpr std::int64_t epoch_ns = (std::int64_t{3} << 40) + 400'000'000;

// The key is built from the masked time, as the ring would hold it: epoch_ns loses its 3 * 2^40
// part and 400'000'000 remains. A read-out that compared the full epoch time with the key would
// find none of these estimates.
TimedVariableEstimate estimate(VariableType type, std::uint16_t index, double value, double sigma) {
    const std::int64_t stored_time = epoch_ns & ((std::int64_t{1} << 40) - 1);
    return {value, sigma, TimedVariableKey(static_cast<std::int32_t>(type), index, stored_time),
            true};
}

// The three attitude sigmas of the epoch solution differ from each other and from those the tests
// pass in, so an expected sigma shows whether it came from the epoch or from an estimate.
struct EpochFilter : test::ResetFilter {
    EpochFilter() {
        filter.epoch.step_time_ns = epoch_ns;
        filter.epoch.strapdown.attitude.sigma = Vector3{0.01, 0.02, 0.3};
    }
    // Stands in for a solve: the ring goes straight into the estimator, then both read-outs run on
    // it. The local frames are not updated here, so a test that needs them calls
    // update_local_frames afterwards, once the corrections are in place.
    void solve_gives(const Ring& ring) {
        filter.estimator.set_estimates(ring);
        filter.read_navigation_corrections();
        filter.read_bias_and_frame_corrections();
    }
};

TEST(CorrectionReadout, EstimatesBecomeCorrections) {
    EpochFilter f;
    Ring ring;
    for (std::uint16_t i = 0; i < 3; ++i) {
        ring.push_back(estimate(VariableType::Position, i, 1.0 + i, 0.1));
        ring.push_back(estimate(VariableType::Velocity, i, -0.1 * i, 0.01));
        ring.push_back(estimate(VariableType::AccelBias, i, 0.001 * i, 0.0001));
        // Each frame has three consecutive offset indices, so 3, 4 and 5 land in frames[3 / 3],
        // which is frames[1], as its x, y and z.
        ring.push_back(
            estimate(VariableType::FrameOffset, static_cast<std::uint16_t>(3 + i), 0.02, 0.005));
    }
    ring.push_back(estimate(VariableType::Tilt, 0, 0.01, 0.002));
    ring.push_back(estimate(VariableType::Tilt, 1, -0.02, 0.003));
    ring.push_back(estimate(VariableType::Yaw, 0, 0.05, 0.004));
    f.solve_gives(ring);
    const NavSolution& c = f.filter.corrections;
    EXPECT_TRUE(c.strapdown.position.valid);
    EXPECT_EQ(c.strapdown.position.value, (Vector3{1.0, 2.0, 3.0}));
    EXPECT_EQ(c.strapdown.velocity.value[2], -0.2);
    EXPECT_TRUE(c.strapdown.attitude.valid);
    EXPECT_TRUE(c.strapdown.heading_valid());
    // The two tilts and the yaw form one rotation vector that is converted as a whole. Treating
    // them as Euler angles would give a slightly different quaternion, beyond the 1e-15 tolerance.
    const Quaternion expected =
        Navigation::rotation_vector_to_quaternion(Vector3{0.01, -0.02, 0.05});
    EXPECT_NEAR(c.strapdown.attitude.value.x, expected.x, 1e-15);
    EXPECT_NEAR(c.strapdown.attitude.value.z, expected.z, 1e-15);
    // With all three angles estimated, none of the epoch's attitude sigmas is left.
    EXPECT_EQ(c.strapdown.attitude.sigma, (Vector3{0.002, 0.003, 0.004}));
    EXPECT_TRUE(c.accel_bias.valid);
    EXPECT_EQ(c.accel_bias.value[2], 0.002);
    // The ring holds no gyro bias, so that correction stays invalid although the accelerometer
    // bias beside it is valid.
    EXPECT_FALSE(c.gyro_bias.valid);
    EXPECT_FALSE(c.frames[0].tracked);
    EXPECT_TRUE(c.frames[1].tracked);  // indices 3 to 5 belong to frame 2
    EXPECT_EQ(c.frames[1].translation, Vector3(0.02));
    // Only the offsets of this frame were estimated, so its rotation is the identity.
    EXPECT_EQ(c.frames[1].rotation.w, 1.0);
}

// Only a yaw variable: a pure rotation about down, with the tilt sigmas of the epoch solution.
TEST(CorrectionReadout, YawWithoutTiltIsARotationAboutDown) {
    EpochFilter f;
    Ring ring;
    ring.push_back(estimate(VariableType::Yaw, 0, -0.3, 0.04));
    f.solve_gives(ring);
    const NavState& c = f.filter.corrections.strapdown;
    // Attitude and heading have separate validity: a yaw estimate alone makes the heading usable
    // but must not pass for a full attitude correction.
    EXPECT_FALSE(c.attitude.valid);
    EXPECT_TRUE(c.heading_valid());
    EXPECT_EQ(c.attitude.value.x, 0.0);
    EXPECT_EQ(c.attitude.value.y, 0.0);
    EXPECT_NEAR(Navigation::quaternion_to_euler(c.attitude.value)[2], -0.3, 1e-15);
    // The first two sigmas are the epoch's 0.01 and 0.02; the third is the 0.04 of the yaw
    // estimate and replaces the epoch's 0.3.
    EXPECT_EQ(c.attitude.sigma, (Vector3{0.01, 0.02, 0.04}));
}

TEST(CorrectionReadout, AnEmptySolveCorrectsNothing) {
    EpochFilter f;
    // These two flags are set beforehand, as if left from an earlier epoch, so the test fails if
    // the read-out merely skips variables it does not find instead of clearing their flags.
    f.filter.corrections.accel_bias.valid = true;
    f.filter.corrections.frames[2].tracked = true;
    f.solve_gives(Ring{});
    const NavSolution& c = f.filter.corrections;
    EXPECT_FALSE(c.strapdown.position.valid);
    EXPECT_FALSE(c.strapdown.velocity.valid);
    EXPECT_FALSE(c.strapdown.attitude.valid);
    EXPECT_FALSE(c.strapdown.heading_valid());
    EXPECT_FALSE(c.accel_bias.valid);
    EXPECT_FALSE(c.gyro_bias.valid);
    for (const FramePose& frame : c.frames) EXPECT_FALSE(frame.tracked);
}

QueuedLlh fix_at(double lat, double lon, double h) {
    QueuedLlh fix;
    fix.sample.value = Navigation::llh_from_degrees(lat, lon, h, 1, 1, 1, true);
    return fix;
}

// The local frame moves to the newest fix only beyond 125 m from its origin, or when there is
// none yet; without a fix it never moves.
TEST(LocalFrameUpkeep, TheFrameMovesBeyondOneHundredTwentyFiveMetres) {
    const double lat = 45.0;
    const double metre_deg = 1.0 / 111'132.0;  // of latitude, near enough at 45°
    struct Case {
        bool frame_set;
        bool with_fix;
        double north_m;
        bool moves;
    };
    // The distances of 124 m and 126 m leave a metre on each side of the limit, far more than the
    // error of the rounded metre_deg. For example, 126 m becomes about 0.001134° of latitude.
    const Case cases[] = {
        {false, true, 0.0, true},  // first fix: the frame starts there
        {true, true, 124.0, false}, {true, true, 126.0, true},
        {true, false, 0.0, false},  {false, false, 0.0, false},
    };
    for (const Case& c : cases) {
        EpochFilter f;
        FramePose& frame = f.filter.epoch.local_frame;
        if (c.frame_set) {
            // The origin shares longitude and height with the fix, so the distance between them is
            // the north offset alone.
            const VectorEstimate3 origin = Navigation::llh_to_ecef(
                Navigation::llh_from_degrees(lat, 7.0, 300.0, 0, 0, 0, true));
            frame.translation = origin.value;
            // A frame's rotation takes local axes to ECEF, hence the conjugate of the ECEF-to-NED
            // rotation.
            frame.rotation = Navigation::ecef_to_ned_rotation(origin).value.conjugate();
            frame.tracked = true;
        }
        if (c.with_fix) {
            f.filter.epoch_input.position_inputs.push_back(
                fix_at(lat + c.north_m * metre_deg, 7.0, 300.0));
        }
        f.filter.update_local_frames();
        const FramePose& moved = f.filter.corrections.local_frame;
        // In the corrections, tracked means that the frame is to move, not that one exists: with a
        // frame set and no fix it is false.
        EXPECT_EQ(moved.tracked, c.moves) << c.north_m;
        if (c.moves) {
            const VectorEstimate3 fix =
                brantel_dev::llh_to_ecef(f.filter.epoch_input.position_inputs.back().sample.value);
            EXPECT_EQ(moved.translation, fix.value);
            const Vector3 down = rotate(moved.rotation, Vector3{0, 0, 1});
            // The direction from the Earth's centre is only close to the ellipsoid's vertical,
            // about 0.2° off at this latitude, so the dot product is nearly -1 and the bound is
            // loose.
            const Vector3 outward = fix.value * (1.0 / Navigation::norm(fix.value));
            EXPECT_LT(Navigation::dot(down, outward), -0.99);  // down points into the Earth
        }
    }
}

// The NED frame at the corrected position: its rotation takes the local axes to north, east
// and down at that position.
TEST(LocalFrameUpkeep, TheNedFrameSitsAtTheCorrectedPosition) {
    EpochFilter f;
    const VectorEstimate3 origin =
        Navigation::llh_to_ecef(Navigation::llh_from_degrees(-33.9, 151.2, 40.0, 0, 0, 0, true));
    FramePose& frame = f.filter.epoch.local_frame;
    frame.translation = origin.value;
    frame.rotation = Navigation::ecef_to_ned_rotation(origin).value.conjugate();
    frame.tracked = true;
    // The reset comes first because it marks the state valid and the position is written over it
    // afterwards; the NED frame needs that valid flag.
    reset(f.filter.epoch.strapdown, true);
    f.filter.epoch.strapdown.position.value = Vector3{4000.0, -3000.0, 0.0};
    Ring ring;
    // Only the first axis gets a correction, so the expected position is 4000 + 1000 = 5000 m,
    // with the other two axes unchanged.
    ring.push_back(estimate(VariableType::Position, 0, 1000.0, 1.0));
    f.solve_gives(ring);
    f.filter.update_local_frames();
    const FramePose& ned = f.filter.corrections.ned_frame;
    ASSERT_TRUE(ned.tracked);
    EXPECT_EQ(ned.translation, (Vector3{5000.0, -3000.0, 0.0}));
    // The corrected position is about 5.8 km from the origin, which tilts the NED axes by roughly
    // 0.9 mrad against the local ones. That is far above the 1e-6 tolerance, so an identity
    // rotation would fail.
    const Vector3 ecef = transform_point(frame, ned.translation);
    const Quaternion to_ned = Navigation::ecef_to_ned_rotation({ecef, Vector3(0), true}).value;
    for (const Vector3 axis : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}}) {
        // The expected path goes from the local frame to ECEF and then to NED at the new point;
        // ned.rotation must do both in one step.
        const Vector3 expected = rotate(to_ned, rotate(frame.rotation, axis));
        const Vector3 actual = rotate(ned.rotation, axis);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6);
    }
    // Without a valid epoch position there is no NED frame.
    f.filter.epoch.strapdown.position.valid = false;
    // The same filter runs again with its NED frame still tracked from the first call, so this
    // call has to clear the flag.
    f.filter.update_local_frames();
    EXPECT_FALSE(f.filter.corrections.ned_frame.tracked);
}

}  // namespace
}  // namespace brantel_dev
