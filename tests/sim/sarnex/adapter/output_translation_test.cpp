/*
 * Checks how the simulation's raw output becomes recorded series, how the GNSS status flags are
 * built, and which rules change the measurements before an epoch. The translation tests fill a
 * SimulationOutput slot by slot, set the simulation time that stamps the samples, translate into a
 * ZEB_Data store and read the result, often after a trip through a file. The status and noise
 * helpers are free functions, called with hand-made inputs and compared with worked values. The
 * rule tests instead edit the simulation's own next-epoch measurements in place, so they fill them
 * before the rule runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <utility>

#include "sarnex_fixture.h"
#include "sim/sarnex/adapter/gnss_output_status.h"

namespace sarnex::test {
namespace {

namespace df = zeb::data_filter;

// Makes the clock, the outage window and the navigator's invalid flag settable from a test, so a
// single translation or rule can be run at a chosen time without stepping a whole run.
struct Probe : SarnexSimulation {
    using SarnexSimulation::gnss_outage_duration;
    using SarnexSimulation::gnss_outage_enabled;
    using SarnexSimulation::gnss_outage_start;
    using SarnexSimulation::navigator_invalid;
    using SarnexSimulation::sim_time;
};

// An epoch input with every GNSS measurement present.
void fill_every_measurement(EpochMeasurements& m) {
    // The loop goes over pointers so that the writes land in m itself; a list of the sets by value
    // would fill copies.
    for (GnssMeasurementSet* set : {&m.receivers[0], &m.receivers[1], &m.dual_antenna}) {
        // Every value set here is non-zero, so a field that a rule has cleared can be told from
        // one it left alone.
        set->position.kind = 3;
        set->position.sigma = {2.0, 2.0, 4.0};
        set->velocity.valid = 1;
        set->clock.valid = 1;
        set->pseudorange.level.fill(2);
        set->range_rate.valid.fill(1);
    }
}

// Overwrites just the first byte of slot 79 and leaves the rest of the slot as it was. The mode
// travels as a raw byte, so assigning the number to the slot would store a different bit pattern.
void set_mode_byte(SimulationOutput& output, std::uint8_t mode) {
    std::memcpy(&output.navigator[79], &mode, 1);
}

// Writes the output store as a recording and reads it back, as a user of the tool would see it.
ZEB_Data round_trip(ZEB_Data& out) {
    // The test's name is part of the file name, so different tests do not overwrite each other's
    // recording. Two round trips in one test would share the name, which works because the file is
    // removed before the function returns.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("sarnex_output_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failed save or load the test goes on, and the callers'
    // size checks or at(0) then stop it.
    EXPECT_TRUE(out.save_binary_file(path.string(), {}));
    ZEB_Data back;
    EXPECT_TRUE(back.load_binary_file(path.string(), {}));
    std::filesystem::remove(path);
    return back;
}

TEST(SarnexOutputTranslation, TimeStampOfTheWeekAndTimeOfWeek) {
    Probe probe;
    // 2222 weeks of 604800 s are 1343865600 s; the 12.5 s on top must come back as the time of
    // week. Both are exact in a double, so the test can compare with EXPECT_EQ.
    probe.sim_time = 2222 * 604800.0 + 12.5;
    ZEB_Data out;
    probe.translate_filter_output_data(out, SimulationOutput{});
    ZEB_Data back = round_trip(out);
    ASSERT_EQ(back.filter_gps_timestamp.size(), 1u);
    const auto& stamp = back.filter_gps_timestamp.samples[0].second;
    EXPECT_EQ(stamp.tow, 12.5);
    EXPECT_EQ(stamp.week_number, 2222);
    EXPECT_EQ(stamp.valid_flags, 3);
}

// Each row changes one thing from a good state (mode 3, condition 1) and lists the flag expected
// in eight output series, so a flag tied to the wrong cause shows up in its own row.
TEST(SarnexOutputTranslation, ValidFlagsFollowModeConditionWarningsAndTheInvalidNavigator) {
    struct Case {
        const char* name;
        // Goes into navigator slot 79, separately from the filter_mode inside status. The second
        // row sets it to 0 while the filter still reports mode 3, and every flag must drop.
        std::uint8_t navigator_mode;
        FilterStatus status;
        bool navigator_invalid;
        // euler, accel bias, LLH, NED, ECEF position, relative position, uncertainty, clock
        std::array<std::uint16_t, 8> flags;
    };
    auto status = [](std::uint8_t mode, std::uint8_t condition) {
        FilterStatus s{};
        s.filter_mode = mode;
        s.filter_condition = condition;
        return s;
    };
    // The warning rows all start from mode 3 and condition 1, where every flag is 1, so a 0 in the
    // row comes from that one warning.
    FilterStatus roll_pitch = status(3, 1);
    roll_pitch.roll_pitch_warning = 1;
    FilterStatus position = status(3, 1);
    position.position_warning = 1;
    FilterStatus bias = status(3, 1);
    bias.imu_bias_warning = 1;
    FilterStatus velocity = status(3, 1);
    velocity.velocity_warning = 1;
    // A warning clears only the series that depend on it: the position warning drops LLH, ECEF and
    // relative position but keeps NED velocity and the ECEF uncertainty. Mode 2 differs from it,
    // dropping NED velocity as well and keeping relative position. Condition 3, a navigator mode
    // of 0 and the invalid navigator clear all eight.
    const std::vector<Case> cases = {
        {"navigating, no warning", 3, status(3, 1), false, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"navigator not started", 0, status(3, 1), false, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"attitude only: position series off, relative position on",
         2,
         status(2, 1),
         false,
         {1, 1, 0, 0, 0, 1, 1, 1}},
        {"filter condition 3", 3, status(3, 3), false, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"navigator invalid", 3, status(3, 1), true, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"roll/pitch warning", 3, roll_pitch, false, {0, 1, 1, 1, 1, 1, 1, 1}},
        {"position warning", 3, position, false, {1, 1, 0, 1, 0, 0, 1, 1}},
        {"velocity warning", 3, velocity, false, {1, 1, 1, 0, 1, 1, 1, 1}},
        {"IMU bias warning", 3, bias, false, {1, 0, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.sim_time = gps(1000.0);
        probe.navigator_invalid = c.navigator_invalid;
        SimulationOutput output{};
        set_mode_byte(output, c.navigator_mode);
        output.status = c.status;
        output.navigator[23] = 48.5;  // values are written whatever the flags say
        // A new store for each row: all rows use the same time, and a store that already holds a
        // sample at that time drops the next one.
        ZEB_Data out;
        probe.translate_filter_output_data(out, output);
        ZEB_Data back = round_trip(out);
        EXPECT_EQ(back.filter_euler_angles.samples.at(0).second.valid_flags, c.flags[0]);
        EXPECT_EQ(back.filter_accel_bias.samples.at(0).second.valid_flags, c.flags[1]);
        EXPECT_EQ(back.filter_position_llh.samples.at(0).second.valid_flags, c.flags[2]);
        EXPECT_EQ(back.filter_velocity_ned.samples.at(0).second.valid_flags, c.flags[3]);
        EXPECT_EQ(back.filter_ecef_pos.samples.at(0).second.valid_flags, c.flags[4]);
        EXPECT_EQ(back.filter_rel_pos_ned.samples.at(0).second.valid_flags, c.flags[5]);
        EXPECT_EQ(back.filter_ecef_pos_uncertainty.samples.at(0).second.valid_flags, c.flags[6]);
        // One clock sample holds a list of entries, one per receiver; this looks at the second.
        EXPECT_EQ(back.filter_clock_correction.samples.at(0).second.at(1).valid_flags, c.flags[7]);
        EXPECT_EQ(back.filter_position_llh.samples.at(0).second.latitude, 48.5);
    }
}

// The expected state is the filter mode plus one for modes 0 to 3, and 1 for mode 4. The condition
// sits in the low two bits, an unknown heading adds 0x8 and an invalid navigator adds 0xF000. So
// mode 1 with condition 1 gives state 2 and 0x1 + 0x8 = 0x9, and mode 3 with condition 1 and an
// invalid navigator gives 0xF001.
TEST(SarnexOutputTranslation, StatusWordFromTheFilterStatusAndTheNavigator) {
    struct Case {
        std::uint8_t mode;
        std::uint8_t condition;
        bool navigator_invalid;
        std::uint16_t filter_state;
        std::uint16_t flags;
    };
    for (const Case& c :
         // Initialising and vertical gyro: the heading is unknown, its warning (0x8) set.
         {Case{0, 0, false, 1, 0x8}, Case{1, 1, false, 2, 0x9}, Case{2, 2, false, 3, 0x2},
          Case{3, 3, false, 4, 0x3}, Case{4, 1, false, 1, 0x9}, Case{3, 1, true, 4, 0xF001}}) {
        Probe probe;
        probe.sim_time = gps(1000.0);
        probe.navigator_invalid = c.navigator_invalid;
        SimulationOutput output{};
        output.status.filter_mode = c.mode;
        output.status.filter_condition = c.condition;
        ZEB_Data out;
        probe.translate_filter_output_data(out, output);
        const ZEB_Data back = round_trip(out);
        const df::Status& s = back.filter_status.samples.at(0).second;
        // The cast makes a failure print the mode as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(s.filter_state, c.filter_state) << int(c.mode);
        EXPECT_EQ(s.status_flags, c.flags) << int(c.mode);
        EXPECT_EQ(s.dynamics_mode, 0);
    }
    // Each warning byte 2..9 has its bit; the latch byte 10 is not reported.
    Probe probe;
    probe.sim_time = gps(1000.0);
    SimulationOutput output{};
    output.status.roll_pitch_warning = 1;
    output.status.heading_warning = 1;
    output.status.position_warning = 1;
    output.status.velocity_warning = 1;
    output.status.imu_bias_warning = 1;
    output.status.gnss_clk_warning = 1;
    output.status.antenna_lever_arm_warning = 1;
    output.status.mounting_transform_warning = 1;
    output.status.second_flag_latch = 1;
    // With mode 3 the heading counts as aligned, so bit 0x8 can come only from the heading warning
    // byte set above.
    output.status.filter_mode = 3;
    ZEB_Data out;
    probe.translate_filter_output_data(out, output);
    // Eight warnings fill bits 2 to 9: 0x4 + 0x8 + ... + 0x200 = 0x3FC. The condition was not set,
    // so the low two bits stay clear, and a reported latch would have added 0x400.
    EXPECT_EQ(out.filter_status.samples.at(0).second.status_flags, 0x3FC);
}

// Given the navigator before its heading is aligned (initialising, vertical gyro) and after
// (AHRS, full navigation), with the EKF's yaw sigma at 5.7 deg, when the output is written, then
// an unknown heading reports half a turn with the heading warning, and an aligned one the EKF's
// sigma: the start value of the yaw went out as known, 75 deg off on the base drive.
TEST(SarnexOutputTranslation, AnUnalignedHeadingIsUnknownWithItsWarning) {
    for (const std::uint8_t mode : {0, 1, 2, 3}) {
        Probe probe;
        probe.sim_time = gps(1000.0);
        SimulationOutput output{};
        output.status.filter_mode = mode;
        output.status.filter_condition = 1;
        // Filter slot 3 is the yaw sigma in radians; 0.0995 rad is about 5.7 deg, far enough from
        // pi to tell the two outcomes apart.
        output.filter[3] = 0.0995;
        ZEB_Data out;
        probe.translate_filter_output_data(out, output);
        const bool unknown = mode < 2;
        EXPECT_FLOAT_EQ(out.filter_euler_angles_uncertainty.samples.at(0).second.yaw,
                        unknown ? float(std::numbers::pi) : 0.0995F)
            << int(mode);
        // Only the heading bit is masked out, because condition 1 also sets bit 0x1 in each of the
        // four modes.
        EXPECT_EQ((out.filter_status.samples.at(0).second.status_flags & 0x8) != 0, unknown)
            << int(mode);
    }
}

TEST(SarnexOutputTranslation, UncertaintiesPassThroughAsPostedWithThreeSigmaPositions) {
    // The filter posts positions as three sigma; the output does not rescale them.
    Probe probe;
    probe.sim_time = gps(1000.0);
    SimulationOutput output{};
    // Each slot gets its own value, so a series that reads the wrong slot fails: 17 is ECEF x, 23
    // the north position, 26 the north velocity, 46 the first clock's bias and 49 the second
    // clock's drift.
    output.filter[17] = 3.0;
    output.filter[23] = 6.0;
    output.filter[26] = 0.2;
    output.filter[46] = 1e-8;
    output.filter[49] = 2e-9;
    // The compensated acceleration is expected as slot 68 less slot 74: 1.0 - 0.25 = 0.75.
    output.navigator[68] = 1.0;
    output.navigator[74] = 0.25;
    ZEB_Data out;
    probe.translate_filter_output_data(out, output);
    ZEB_Data back = round_trip(out);
    EXPECT_FLOAT_EQ(back.filter_ecef_pos_uncertainty.samples.at(0).second.pos_uncertainty.x, 3.0f);
    EXPECT_FLOAT_EQ(back.filter_position_llh_uncertainty.samples.at(0).second.north, 6.0f);
    EXPECT_FLOAT_EQ(back.filter_velocity_ned_uncertainty.samples.at(0).second.north, 0.2f);
    const auto& clocks = back.filter_clock_correction_uncertainty.samples.at(0).second;
    // ASSERT stops the test here if an entry is missing, since the lines below index the list
    // without a bounds check.
    ASSERT_EQ(clocks.size(), 2u);
    // Receiver ids count from 1, while the list index counts from 0.
    EXPECT_EQ(clocks[0].receiver_id, 1);
    EXPECT_FLOAT_EQ(clocks[0].bias_uncertainty, 1e-8f);
    EXPECT_FLOAT_EQ(clocks[1].bias_drift_uncertainty, 2e-9f);
    EXPECT_FLOAT_EQ(back.filter_comp_accel.samples.at(0).second.accel.x, 0.75f);
}

TEST(SarnexOutputTranslation, ASecondSampleAtTheSameTimeIsDropped) {
    Probe probe;
    probe.sim_time = gps(1000.0);
    ZEB_Data out;
    SimulationOutput output{};
    output.navigator[1] = 0.1;
    probe.translate_filter_output_data(out, output);
    // The roll in slot 1 changes between the calls, so an overwritten sample would read 0.2 and an
    // appended one would make the size 2.
    output.navigator[1] = 0.2;
    // The call still reports success: a dropped duplicate is not an error to the caller.
    EXPECT_TRUE(probe.translate_filter_output_data(out, output));
    ASSERT_EQ(out.filter_euler_angles.size(), 1u);
    EXPECT_FLOAT_EQ(out.filter_euler_angles.samples[0].second.roll, 0.1f);
}

TEST(SarnexGnssOutputStatus, PositionAidStatusTable) {
    struct Case {
        const char* name;
        ReceiverStatusSource source;
        std::uint16_t status;
    };
    // The word adds up from parts. When the fix was applied (0x02), bit 0x1 is set, the level
    // gives 0x2 for level 2 or 0x6 for levels 4 and 5, and each constellation adds its own bits.
    // Level 4 with GPS and Galileo is 0x1 + 0x6 + 0x18 + 0x300 = 0x31F; level 5 with GPS adds only
    // 0x8, giving 0xF. An applied fix with level 6 or no level gives 0, even with kind 3. Without
    // the applied bit only the kind counts: 3 gives 0x6, 2 gives 0x2, 1 gives 0.
    const std::vector<Case> cases = {
        {"applied, level 4, GPS and Galileo",
         {0, 0, 0x02, {0, 4, 1, 0, 0, 0, 0, 0}, {1, 0, 1}},
         0x31F},
        {"applied, level 1, GLONASS", {0, 0, 0x02, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0}}, 0x41},
        {"applied, level 2, all three", {0, 0, 0x02, {2, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1}}, 0x3DB},
        {"applied, level 5, GPS", {0, 0, 0x02, {5, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0}}, 0xF},
        {"applied, level 6", {0, 3, 0x02, {6, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1}}, 0},
        {"applied, no level", {0, 3, 0x02, {}, {1, 1, 1}}, 0},
        {"not applied, kind 3", {0, 3, 0x01, {4, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0}}, 0x6},
        {"not applied, kind 2", {0, 2, 0, {}, {}}, 0x2},
        {"not applied, kind 1", {0, 1, 0, {}, {}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gnss_pos_aid_status_flags(c.source), c.status) << c.name;
}

TEST(SarnexGnssOutputStatus, DualAntennaStatus) {
    DualAntennaStatusSource source{};
    // Three whole weeks are added so that the test sees them taken off again: 100.25 s must
    // remain.
    source.carrier_phase_time = 604800.0 * 3 + 100.25;
    source.heading = 1.25;
    source.heading_sigma = 0.01;
    source.heading_valid = true;
    // One entry at level 5 is enough for fix type 2, whatever position it has in the list.
    source.carrier_phase_levels = {0, 0, 5, 0, 0, 0, 0, 0};
    df::GnssDualAntennaStatus s = dual_antenna_status(source);
    EXPECT_FLOAT_EQ(s.time_of_week, 100.25f);
    EXPECT_EQ(s.fix_type, 2);
    EXPECT_FLOAT_EQ(s.heading, 1.25f);
    EXPECT_EQ(s.valid_flags, 1);

    // Level 3 entries give fix type 1 however many there are. The heading is now invalid, but the
    // data flag of receiver 1 alone (0x1) keeps the entry valid.
    source.carrier_phase_levels = {3, 3, 3, 0, 0, 0, 0, 0};
    source.heading_valid = false;
    source.receiver_1_data = true;
    s = dual_antenna_status(source);
    EXPECT_EQ(s.fix_type, 1);
    EXPECT_EQ(s.status_flags, 0x1);
    EXPECT_EQ(s.valid_flags, 1);
}

TEST(SarnexGnssOutputStatus, AValidBaselineAloneMakesTheEntryValid) {
    // Given no receiver data and no heading but a valid antenna baseline, when the status is
    // built, then the baseline flag alone passes: a float entry with the heading record's values.
    DualAntennaStatusSource source{};
    source.antenna_offsets_valid = true;
    source.heading = 0.7;
    source.heading_sigma = 0.05;
    df::GnssDualAntennaStatus s = dual_antenna_status(source);
    EXPECT_EQ(s.status_flags, 0x4);
    EXPECT_EQ(s.fix_type, 1);
    EXPECT_FLOAT_EQ(s.heading, 0.7f);
    EXPECT_FLOAT_EQ(s.heading_unc, 0.05f);
    EXPECT_EQ(s.valid_flags, 1);
    // Without the baseline nothing passes: no fix, no heading.
    source.antenna_offsets_valid = false;
    // The source still holds heading 0.7, so the 0 expected below shows that the value is
    // withheld, not that it was never set.
    s = dual_antenna_status(source);
    EXPECT_EQ(s.status_flags, 0);
    EXPECT_EQ(s.fix_type, 0);
    EXPECT_EQ(s.heading, 0.0f);
    EXPECT_EQ(s.valid_flags, 0);
}

TEST(SarnexGnssOutputStatus, AntennaBaselineBounds) {
    struct Case {
        std::array<double, 3> a1, a2;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The distance between the antennas must lie from 0.25 m to 5 m, both ends included: 0.1 to
    // -0.15 is just 0.25 m and passes, 5.01 m and 0.2 m fail. A NaN coordinate must fail too;
    // every ordered comparison with NaN is false, so a check written as "reject if too short or
    // too long" would let it through.
    for (const Case& c :
         {Case{{0.1, 0, 0}, {-0.15, 0, 0}, true}, Case{{5.0, 0, 0}, {0, 0, 0}, true},
          Case{{0, 5.01, 0}, {0, 0, 0}, false}, Case{{0.2, 0, 0}, {0, 0, 0}, false},
          Case{{nan, 0, 0}, {0, 0, 0}, false}}) {
        EXPECT_EQ(dual_antenna_offset_valid(c.a1, c.a2), c.valid) << c.a1[0] << " " << c.a1[1];
    }
}

// The arguments are the switch, the start, the duration and the time asked about. The window ends
// at 100 + 60 = 160 s, and both 100 and 160 themselves lie outside it.
TEST(SarnexGnssOutputStatus, OutageWindowIsOpenAtBothEnds) {
    EXPECT_FALSE(gnss_outage_active(true, 100.0, 60.0, 100.0));
    EXPECT_TRUE(gnss_outage_active(true, 100.0, 60.0, 100.01));
    EXPECT_TRUE(gnss_outage_active(true, 100.0, 60.0, 159.99));
    EXPECT_FALSE(gnss_outage_active(true, 100.0, 60.0, 160.0));
    // 130 s is well inside the window, so only the switch can make this false.
    EXPECT_FALSE(gnss_outage_active(false, 100.0, 60.0, 130.0));
}

// The noise is the root of a fixed variance plus a vibration term. For the first argument 2 and a
// third argument of 1.0, position is sqrt(0.5 + 4.045e-4) = 0.70739 and velocity sqrt(0.01 + 9e-6)
// = 0.10004.
TEST(SarnexVibrationNoise, HandValues) {
    VibrationProcessNoise noise = vibration_process_noise(2, true, 1.0);
    EXPECT_NEAR(noise.position, std::sqrt(0.5004045), 1e-15);
    EXPECT_NEAR(noise.position, 0.70739, 1e-5);
    EXPECT_NEAR(noise.velocity, 0.10004, 1e-5);
    // With the switch off only the fixed part is left: sqrt(4.045e-4) = 0.02011 and sqrt(9e-6) =
    // 0.003.
    noise = vibration_process_noise(2, false, 1.0);
    EXPECT_NEAR(noise.position, 0.02011, 1e-5);
    EXPECT_NEAR(noise.velocity, 0.003, 1e-12);
    // The third argument enters squared: 2.0 gives the factor 4, and the first argument 1 halves
    // the term, so the variance is 0.5 * 0.5 * 4 + 4.045e-4 = 1.0004045.
    EXPECT_NEAR(vibration_process_noise(1, true, 2.0).position, std::sqrt(0.5 * 0.5 * 4 + 4.045e-4),
                1e-15);
    EXPECT_NEAR(vibration_process_noise(3, true, 1.0).velocity, std::sqrt(0.01 * 1.2 + 9e-6),
                1e-15);
    // A first argument of 7 adds no vibration term even with the switch on, and the result falls
    // back to the fixed part.
    EXPECT_NEAR(vibration_process_noise(7, true, 1.0).position, std::sqrt(4.045e-4), 1e-15);
}

TEST(SarnexSimulationRules, AnOutageHidesEveryGnssMeasurementButTheClocks) {
    // Given an epoch input with every measurement present and an outage from 100 s to 160 s,
    Probe simulation;
    simulation.gnss_outage_enabled = true;
    simulation.gnss_outage_start = 100.0;
    simulation.gnss_outage_duration = 60.0;
    for (const auto& [time, hidden] :
         {std::pair{100.0, false}, {100.01, true}, {159.99, true}, {160.0, false}}) {
        // A reference to the simulation's own input, not a copy, so the rules act on what is
        // filled here. It is filled again on each pass because the pass before may have cleared
        // it.
        EpochMeasurements& m = simulation.measurements_for_next_epoch();
        fill_every_measurement(m);
        simulation.sim_time = time;
        // when the rules run,
        simulation.apply_simulation_rules();
        // then inside the window nothing but the clock records is left.
        for (const GnssMeasurementSet* set : {&m.receivers[0], &m.receivers[1], &m.dual_antenna}) {
            EXPECT_EQ(set->position.kind, hidden ? 0 : 3) << time;
            EXPECT_EQ(set->pseudorange.level[7], hidden ? 0 : 2) << time;
            EXPECT_EQ(set->range_rate.valid[0], hidden ? 0 : 1) << time;
            // The clock record stays valid at all four times, inside the window as well as
            // outside.
            EXPECT_EQ(set->clock.valid, 1) << time;
        }
        EXPECT_EQ(m.receivers[1].velocity.valid, hidden ? 0 : 1) << time;
    }
}

TEST(SarnexSimulationRules, TheNoiseModelHalvesTheReceiversPositionSigmasOnly) {
    Probe simulation;
    EpochMeasurements& m = simulation.measurements_for_next_epoch();
    fill_every_measurement(m);
    simulation.update_noise_models_with_vibration_estimates();
    for (std::size_t r = 0; r < 2; ++r) {
        // {2, 2, 4} halves to {1, 1, 2} exactly, so the arrays can be compared for equality. The
        // extra parentheses keep the commas of the array type from splitting the macro's
        // arguments.
        EXPECT_EQ(m.receivers[r].position.sigma, (std::array<double, 3>{1.0, 1.0, 2.0}));
    }
    // The dual-antenna set started with the same sigmas and must keep them.
    EXPECT_EQ(m.dual_antenna.position.sigma, (std::array<double, 3>{2.0, 2.0, 4.0}));
}

}  // namespace
}  // namespace sarnex::test
