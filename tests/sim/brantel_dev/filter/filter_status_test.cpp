// The filter mode, the warning bits with their hysteresis, the degraded timer and the local
// gravity and reference-position upkeep.
#include <gtest/gtest.h>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "support/case_name.h"

namespace brantel_dev {
namespace {

using case_name::PrintTo;

// Checks how update_filter_status turns valid flags and sigmas into filter_mode and status_flags,
// and how update_reference_and_status keeps gravity and the reference position. The status tests
// start from good_filter, where the estimates are valid and the sigmas lie below the tested
// thresholds, so a change in the outcome comes from the one field a test then alters. status_flags
// is both result and input: a bit left by an earlier call selects the lower threshold in the next
// one, so the order of calls on one filter matters.
BrantelNavFilter good_filter() {
    BrantelNavFilter f;
    NavState& sd = f.current.strapdown;
    sd.position = {Vector3(0), Vector3{0.5, 0.5, 0.5}, true};
    sd.velocity = {Vector3(0), Vector3{0.1, 0.1, 0.1}, true};
    sd.attitude = {Quaternion{}, Vector3{0.01, 0.01, 0.01}, true};
    sd.heading.valid = 1;
    f.current.gyro_bias = {Vector3(0), Vector3{0.001, 0.001, 0.001}, true};
    f.current.accel_bias = {Vector3(0), Vector3{0.01, 0.01, 0.01}, true};
    return f;
}

// The losses add up, since no flag is restored between calls: without position the mode is 3,
// without heading as well 2, and without attitude as well 1. Velocity stays valid throughout, so
// it does not hold the mode up.
TEST(FilterMode, FollowsWhatIsValid) {
    BrantelNavFilter f = good_filter();
    f.update_filter_status();
    EXPECT_EQ(f.current.filter_mode, 4);
    EXPECT_EQ(f.current.dynamics_mode, 1);
    f.current.strapdown.position.valid = false;
    f.update_filter_status();
    EXPECT_EQ(f.current.filter_mode, 3);
    f.current.strapdown.heading.valid = 0;
    f.update_filter_status();
    EXPECT_EQ(f.current.filter_mode, 2);
    f.current.strapdown.attitude.valid = false;
    f.update_filter_status();
    EXPECT_EQ(f.current.filter_mode, 1);
}

// One warning source at a time: its sigma, whether the bit was set before, what it becomes.
struct BitCase {
    const char* name;
    std::uint16_t bit;
    double sigma;
    bool was_set;
    bool valid;
    bool expect_set;
};

// Puts one warning source into the state of the case and leaves the others as good_filter set
// them. A bit without a branch here would change no sigma.
void apply(BrantelNavFilter& f, const BitCase& c) {
    NavSolution& s = f.current;
    switch (c.bit) {
        case 0x04:
            s.strapdown.attitude.sigma[1] = c.sigma;
            s.strapdown.attitude.valid = c.valid;
            break;
        case 0x08:
            // The yaw sigma is the third component of the attitude estimate, but its validity
            // comes from the heading, so the attitude stays valid in the yaw cases.
            s.strapdown.attitude.sigma[2] = c.sigma;
            s.strapdown.heading.valid = c.valid;
            break;
        case 0x10:
            s.strapdown.position.sigma[0] = c.sigma;
            s.strapdown.position.valid = c.valid;
            break;
        case 0x20:
            s.strapdown.velocity.sigma[2] = c.sigma;
            s.strapdown.velocity.valid = c.valid;
            break;
        case 0x40:
            s.gyro_bias.sigma[0] = c.sigma;
            s.gyro_bias.valid = c.valid;
            break;
    }
    // Stands in for an earlier update that raised the bit; without it the upper threshold applies.
    if (c.was_set) s.status_flags = static_cast<std::uint16_t>(s.status_flags | c.bit);
}

class WarningBit : public ::testing::TestWithParam<BitCase> {};

TEST_P(WarningBit, SetAboveTheUpperKeptAboveTheLowerThreshold) {
    const BitCase c = GetParam();
    BrantelNavFilter f = good_filter();
    apply(f, c);
    f.update_filter_status();
    EXPECT_EQ((f.current.status_flags & c.bit) != 0, c.expect_set) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, WarningBit,
    ::testing::Values(BitCase{"tilt_above_set", 0x04, 0.036, false, true, true},
                      BitCase{"tilt_equal_set", 0x04, 0.035, false, true, false},
                      BitCase{"tilt_kept", 0x04, 0.03, true, true, true},
                      BitCase{"tilt_equal_keep", 0x04, 0.025, true, true, false},
                      BitCase{"tilt_invalid", 0x04, 1.0, false, false, false},
                      BitCase{"yaw_above_set", 0x08, 0.07, false, true, true},
                      BitCase{"yaw_between_not_set", 0x08, 0.06, false, true, false},
                      BitCase{"yaw_kept", 0x08, 0.06, true, true, true},
                      BitCase{"yaw_invalid_heading", 0x08, 1.0, true, false, false},
                      BitCase{"position_horizontal_above", 0x10, 3.5, false, true, true},
                      BitCase{"position_kept", 0x10, 2.5, true, true, true},
                      BitCase{"position_dropped", 0x10, 2.0, true, true, false},
                      BitCase{"velocity_above", 0x20, 0.8, false, true, true},
                      BitCase{"velocity_kept", 0x20, 0.6, true, true, true},
                      BitCase{"velocity_between_not_set", 0x20, 0.6, false, true, false},
                      BitCase{"gyro_bias_above", 0x40, 0.08, false, true, true},
                      BitCase{"gyro_bias_kept", 0x40, 0.06, true, true, true},
                      BitCase{"gyro_bias_invalid", 0x40, 0.08, false, false, false}),
    case_name::ByName());

TEST(WarningBit, VerticalPositionHasItsOwnThresholds) {
    BrantelNavFilter f = good_filter();
    f.current.strapdown.position.sigma[2] = 4.1;
    f.update_filter_status();
    EXPECT_NE(f.current.status_flags & 0x10, 0);
    f.current.strapdown.position.sigma[2] = 3.1;  // kept above 3 once set
    f.update_filter_status();
    EXPECT_NE(f.current.status_flags & 0x10, 0);
}

// The gyro bias sigma stays at 0.001, so the shared bit 0x40 can come only from the accelerometer
// bias.
TEST(WarningBit, EitherBiasRaisesTheBiasWarning) {
    BrantelNavFilter f = good_filter();
    f.current.accel_bias.sigma[1] = 0.31;
    f.update_filter_status();
    EXPECT_NE(f.current.status_flags & 0x40, 0);
}

TEST(DegradedTimer, OneWarningSwitchesToDegradedInTheSameCall) {
    BrantelNavFilter f = good_filter();
    f.update_filter_status();
    EXPECT_EQ(f.current.status_flags & 0x03, 0x01);
    EXPECT_EQ(f.degraded_time_ns, 0);
    // Raises the velocity warning. The low two bits change from 0x01 to 0x02, and the timer
    // already counts this call as 10 ms.
    f.current.strapdown.velocity.sigma[0] = 1.0;
    f.update_filter_status();
    EXPECT_EQ(f.current.status_flags & 0x03, 0x02);
    EXPECT_EQ(f.degraded_time_ns, 10'000'000);
    // 0.1 is below the lower velocity threshold too, so the warning drops and the timer returns to
    // zero at once instead of counting down.
    f.current.strapdown.velocity.sigma[0] = 0.1;
    f.update_filter_status();
    EXPECT_EQ(f.current.status_flags & 0x03, 0x01);
    EXPECT_EQ(f.degraded_time_ns, 0);
}

TEST(ReferenceUpkeep, GravityFromTheLocalFrameAndAReferenceTakenOnce) {
    BrantelNavFilter f;
    f.update_reference_and_status();
    EXPECT_DOUBLE_EQ(f.current.gravity.value[2], 9.80665);  // no local frame yet
    EXPECT_FALSE(f.current.reference_position.valid);

    // The length is the WGS 84 equatorial radius, so height and latitude are zero and the expected
    // value is normal gravity at the equator.
    const Vector3 origin{6378137.0, 0, 0};  // on the equator
    f.current.local_frame.translation = origin;
    f.current.local_frame.tracked = true;
    f.update_reference_and_status();
    EXPECT_NEAR(f.current.gravity.value[2], 9.7803253359, 1e-9);
    EXPECT_TRUE(f.current.gravity.valid);
    EXPECT_EQ(f.current.reference_position.value, origin);

    // Another equatorial point, a quarter turn away in longitude. The reference must keep the
    // first origin although the frame has moved.
    f.current.local_frame.translation = Vector3{0, 6378137.0, 0};
    f.update_reference_and_status();
    EXPECT_EQ(f.current.reference_position.value, origin);
}

}  // namespace
}  // namespace brantel_dev
