/*
 * Checks how the filter derives its mode, warning bits and condition from the validity flags and
 * sigmas of the state. The result also depends on the previous status: a warning bit has separate
 * thresholds for rising and falling, and the warning time builds up from call to call. The tests
 * therefore set both the state and the earlier flags, run one status update and read the new flags
 * back.
 */
#include <gtest/gtest.h>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Vector3;

// A state with everything valid and every uncertainty small.
NavState healthy_state() {
    NavState s;
    s.attitude = identity_attitude();
    s.frame_attitude = identity_attitude();
    s.frame_to_ecef = identity_attitude();
    s.position.valid = true;
    s.velocity.valid = true;
    s.gyro_bias.valid = true;
    s.accel_bias.valid = true;
    s.heading_valid = true;
    return s;
}

// The filter and its warning time live on through a whole test, so successive calls of
// status_after act like successive steps.
class FilterStatus : public ::testing::Test {
protected:
    FilterStatus() : filter(testing::make_filter(clock)) {}
    std::uint16_t status_after(const NavState& state, std::uint16_t flags_before) {
        filter->solution.state = state;
        // The old flags are an input: between the two thresholds they alone decide whether a
        // warning stays.
        filter->solution.status_flags = flags_before;
        filter->update_filter_status();
        return filter->solution.status_flags;
    }
    testing::FixedOffsetClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

// Both attitudes are needed for any mode beyond init. With them, heading and a position that can
// be tied to ECEF give full navigation, heading alone gives AHRS, and neither gives vertical gyro.
// A valid position without a valid frame_to_ecef counts as no position, so that case drops to AHRS
// too.
TEST_F(FilterStatus, ModeFollowsWhichPiecesOfTheStateAreValid) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which lets each table row
        // carry its own edit.
        void (*edit)(NavState&);
        std::uint16_t mode;
    };
    const Case cases[] = {
        {"all valid", [](NavState&) {}, filter_mode_full_nav},
        {"no position", [](NavState& s) { s.position.valid = false; }, filter_mode_ahrs},
        {"no position nor heading",
         [](NavState& s) {
             s.position.valid = false;
             s.heading_valid = false;
         },
         filter_mode_vert_gyro},
        {"no frame to ECEF", [](NavState& s) { s.frame_to_ecef.valid = false; }, filter_mode_ahrs},
        {"frame attitude invalid", [](NavState& s) { s.frame_attitude.valid = false; }, filter_mode_init},
        {"attitude invalid", [](NavState& s) { s.attitude.valid = false; }, filter_mode_init},
    };
    for (const Case& c : cases) {
        // Starts from a healthy state again so that only this row's edit is in effect.
        NavState s = healthy_state();
        c.edit(s);
        status_after(s, 0);
        EXPECT_EQ(filter->solution.filter_state, c.mode) << c.name;
        EXPECT_EQ(filter->solution.dynamics_mode, 1) << c.name;
    }
}

TEST_F(FilterStatus, WarningsRiseAboveTheUpperAndFallBelowTheLowerThreshold) {
    struct Case {
        const char* name;
        void (*edit)(NavState&);
        std::uint16_t bit;
        // Expected bit when it was clear before the update; the next field is for when it was
        // already set. False then true marks a value between the thresholds. Heading 0.06 does not
        // raise the warning but keeps it, 0.07 raises it, and 0.07 with an invalid heading clears
        // it.
        bool set_when_clear;
        bool set_when_set;
    };
    const Case cases[] = {
        {"roll 0.03", [](NavState& s) { s.frame_attitude.sigma[0] = 0.03; }, status_roll_pitch_warning, false, true},
        {"pitch 0.04", [](NavState& s) { s.frame_attitude.sigma[1] = 0.04; }, status_roll_pitch_warning, true, true},
        {"roll 0.02", [](NavState& s) { s.frame_attitude.sigma[0] = 0.02; }, status_roll_pitch_warning, false, false},
        {"heading 0.06", [](NavState& s) { s.heading_sigma = 0.06; }, status_heading_warning, false, true},
        {"heading 0.07", [](NavState& s) { s.heading_sigma = 0.07; }, status_heading_warning, true, true},
        {"heading 0.07 invalid",
         [](NavState& s) {
             s.heading_sigma = 0.07;
             s.heading_valid = false;
         },
         status_heading_warning, false, false},
        {"position 2.5 1 3.5", [](NavState& s) { s.position.sigma = Vector3{2.5, 1.0, 3.5}; }, status_position_warning, false, true},
        {"position down 4.5", [](NavState& s) { s.position.sigma = Vector3{0.0, 0.0, 4.5}; }, status_position_warning, true, true},
        {"position 2 2 3", [](NavState& s) { s.position.sigma = Vector3{2.0, 2.0, 3.0}; }, status_position_warning, false, false},
        {"velocity 0.6", [](NavState& s) { s.velocity.sigma = Vector3{0.0, 0.6, 0.0}; }, status_velocity_warning, false, true},
        {"velocity 0.8", [](NavState& s) { s.velocity.sigma = Vector3{0.0, 0.0, 0.8}; }, status_velocity_warning, true, true},
        {"gyro bias 0.06", [](NavState& s) { s.gyro_bias.sigma = Vector3{0.06, 0.0, 0.0}; }, status_imu_bias_warning, false, true},
        {"accel bias 0.31", [](NavState& s) { s.accel_bias.sigma = Vector3{0.0, 0.31, 0.0}; }, status_imu_bias_warning, true, true},
        {"accel bias 0.31 invalid",
         [](NavState& s) {
             s.accel_bias.sigma = Vector3{0.0, 0.31, 0.0};
             s.accel_bias.valid = false;
         },
         status_imu_bias_warning, false, false},
    };
    for (const Case& c : cases) {
        NavState s = healthy_state();
        c.edit(s);
        // Masked to the bit under test, because the condition is reported in the same word.
        EXPECT_EQ((status_after(s, 0) & c.bit) != 0, c.set_when_clear) << c.name << " (was clear)";
        EXPECT_EQ((status_after(s, c.bit) & c.bit) != 0, c.set_when_set) << c.name << " (was set)";
    }
}

TEST_F(FilterStatus, ConditionTurnsToWarningAtOnceAndBackWithTheWarningTime) {
    NavState s = healthy_state();
    s.velocity.sigma = Vector3{0.0, 0.0, 0.8};
    // The low bits hold the condition, 1 for nominal and 2 for warning. A velocity sigma of 0.8 is
    // above the upper threshold, so a single update is enough to change it.
    EXPECT_EQ(status_after(s, 0x1) & status_condition_mask, 2);
    EXPECT_EQ(filter->solution.warning_time, 10'000'000);
    // Passes the flags just produced back in, as consecutive steps would. Each update spent in
    // warning adds 10'000'000 ns, one 10-ms step, so the second brings the total to 20 ms.
    status_after(s, filter->solution.status_flags);
    EXPECT_EQ(filter->solution.warning_time, 20'000'000);

    // Zero is below the lower threshold, so the velocity bit falls although it was set. The
    // condition and the warning time then return in the same update.
    s.velocity.sigma = Vector3(0.0);
    EXPECT_EQ(status_after(s, filter->solution.status_flags) & status_condition_mask, 1);
    EXPECT_EQ(filter->solution.warning_time, 0);

    // The bias warning alone does not degrade the condition.
    s.gyro_bias.sigma = Vector3{0.1, 0.0, 0.0};
    const std::uint16_t flags = status_after(s, 0);
    // Comparing the whole word also proves that no other warning bit was raised.
    EXPECT_EQ(flags, status_imu_bias_warning | 0x1);
    EXPECT_EQ(filter->solution.warning_time, 0);
}

// Nothing in the state is valid after a reset, so the mode is init, and quantities that are not
// valid raise no warnings.
TEST_F(FilterStatus, AfterAResetOnlyTheNominalConditionIsReported) {
    filter->reset_filter();
    filter->update_filter_status();
    EXPECT_EQ(filter->solution.filter_state, filter_mode_init);
    EXPECT_EQ(filter->solution.status_flags, 0x1);
    EXPECT_EQ(filter->solution.dynamics_mode, 1);
}

}  // namespace
}  // namespace brantel_gnss_ins
