/*
 * Checks how update_filter_status turns output uncertainties, adaptation flags, gate results and
 * epoch statistics into eight warnings, a condition code, the filter mode and a latch. Each case
 * starts from a quiet filter, changes a few inputs and runs one update. The status record inside
 * the filter state is both the previous status, which the hysteresis reads, and the result. A case
 * that depends on a raised warning or an earlier condition must therefore write it there before
 * the run, and two runs on one state follow on from each other.
 */
#include "sim/sarnex/ekf/filter_status_update.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "ekf_oracle.h"
#include "sim/sarnex/ekf/measurement_model.h"

namespace sarnex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A filter whose statistics have settled, with a full history in one mode, no adaptation flags
// and no uncertainty above any threshold.
struct Status {
    // Zeroed storage matters: fields the constructor does not set, such as the flags, the previous
    // warnings and the latch, must start at 0 for the quiet case to stay quiet.
    std::unique_ptr<NavFilterState> state = test::zeroed_state();
    // The cases place their sigmas here by output index: roll, pitch and heading at 1 to 3,
    // position at 17 to 19, accelerometer bias around 33, gyro bias around 37, and clock, lever
    // arm and mounting values from 46 on.
    OutputValues f{};
    EpochMeasurements measurements{};

    explicit Status(std::uint8_t mode = 3) {
        // Times rise with the slot number, so the last slot is the newest, and every slot holds
        // the same mode. A case's mode therefore does not depend on which record is picked.
        for (std::size_t k = 0; k < history_length; ++k) {
            state->history[k].time = 10.0 + 0.05 * static_cast<double>(k);
            state->history[k].mode = mode;
        }
        // The per-state statistics start at element 5. The value 0.01 lies inside the narrow
        // condition band, so a default filter counts as settled.
        for (std::size_t j = 0; j < kStates; ++j) state->epoch_statistics[5 + j] = 0.01;
    }

    // State numbers are 1-based here and in the tables, while the flag arrays are 0-based: state
    // 4, the first position state, is element 3.
    void f1(std::initializer_list<int> states) {
        for (int j : states) state->adaptation_record.flag_1[static_cast<std::size_t>(j - 1)] = 1;
    }
    void f3(int j) { state->adaptation_record.flag_3[static_cast<std::size_t>(j - 1)] = 1; }
    // Returns a reference into the state, so a write made before run() is what the update sees as
    // the previous status.
    FilterStatus& previous() { return state->status_source; }

    // Returns a copy, which a later run() on the same object does not change.
    FilterStatus run() {
        update_filter_status(*state, f, measurements);
        return state->status_source;
    }
};

// Fixes the order of the expected columns; the table rows below depend on it.
std::array<std::uint8_t, 8> warnings(const FilterStatus& s) {
    return {s.roll_pitch_warning,        s.heading_warning,           s.position_warning,
            s.velocity_warning,          s.imu_bias_warning,          s.gnss_clk_warning,
            s.antenna_lever_arm_warning, s.mounting_transform_warning};
}

struct WarningCase {
    const char* name;
    std::uint8_t mode;
    std::function<void(Status&)> given;
    // roll/pitch, heading, position, velocity, IMU bias, clock, lever arm, mounting
    std::array<std::uint8_t, 8> expected;
};

// The third adaptation flag ("diverging") is set by hand here: with the adaptation ratio left at
// 1.0 the update cycle never sets it, so these paths, and the heading's own test of it (which the
// roll/pitch warning always covers first), are kept as the device has them.
TEST(FilterStatusUpdate, WarningsFromUncertaintiesFlagsAndGates) {
    const WarningCase cases[] = {
        {"quiet", 3, [](Status&) {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"roll sigma with one attitude flag",
         3,
         [](Status& s) {
             // One flag among the attitude states is enough for roll and pitch, and heading is
             // warned along with them, hence two ones in the expected row.
             s.f[1] = 0.06;
             s.f1({2});
         },
         {1, 1, 0, 0, 0, 0, 0, 0}},
        {"roll sigma without a flag",
         3,
         [](Status& s) { s.f[1] = 0.06; },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"pitch sigma held while raised",
         3,
         [](Status& s) {
             // Starts from a raised warning, so 0.03 tests the lower level that keeps it up,
             // against the 0.06 used to raise it.
             s.f[2] = 0.03;
             s.f1({1});
             s.previous().roll_pitch_warning = 1;
         },
         {1, 1, 0, 0, 0, 0, 0, 0}},
        {"heading sigma with one attitude flag",
         3,
         [](Status& s) {
             // Heading is stricter than roll and pitch: flag 2 alone does nothing at 0.1, while
             // the next case raises the warning with all three attitude flags.
             s.f[3] = 0.1;
             s.f1({2});
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"heading sigma with all attitude flags",
         2,
         [](Status& s) {
             s.f[3] = 0.1;
             s.f1({1, 2, 3});
         },
         {0, 1, 0, 0, 0, 0, 0, 0}},
        {"heading sigma when only levelled",
         1,
         [](Status& s) {
             // Same sigma and flags as the case before, but in mode 1 the heading sigma is not
             // tested.
             s.f[3] = 0.1;
             s.f1({1, 2, 3});
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"heading sigma held while raised",
         3,
         [](Status& s) {
             // This case and the next differ only in the previous warning: 0.05 keeps a raised
             // heading warning but does not raise a new one.
             s.f[3] = 0.05;
             s.f1({1, 2, 3});
             s.previous().heading_warning = 1;
         },
         {0, 1, 0, 0, 0, 0, 0, 0}},
        {"heading sigma below the raise level",
         3,
         [](Status& s) {
             s.f[3] = 0.05;
             s.f1({1, 2, 3});
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"three-sigma position 4.6 m",
         3,
         [](Status& s) {
             // Together with the next two cases this brackets the position hysteresis: 4.6 raises,
             // 3.0 holds and 2.0 clears.
             s.f[18] = 4.6;
             s.f1({4, 5, 6});
         },
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"position 3 m held while raised",
         3,
         [](Status& s) {
             s.f[19] = 3.0;
             s.f1({4, 5, 6});
             s.previous().position_warning = 1;
         },
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"position 2 m clears",
         3,
         [](Status& s) {
             s.f[19] = 2.0;
             s.f1({4, 5, 6});
             s.previous().position_warning = 1;
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"position with two of three flags",
         3,
         [](Status& s) {
             // Even 10 m does not warn while state 6 lacks its flag; all three position flags are
             // required.
             s.f[17] = 10.0;
             s.f1({4, 5});
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"position NaN sigma",
         3,
         [](Status& s) {
             // All flags are set, so only the sigma test can keep the warning down; a comparison
             // with NaN is false.
             s.f[17] = kNaN;
             s.f1({4, 5, 6});
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"velocity 0.3 m/s",
         3,
         [](Status& s) {
             s.f[21] = 0.3;
             s.f1({7, 8, 9});
         },
         {0, 0, 0, 1, 0, 0, 0, 0}},
        {"sigma tests off before navigating",
         2,
         [](Status& s) {
             // In mode 2 these sigmas have no effect although their flags are set, and the clock,
             // lever arm and mounting warnings that were up drop as well.
             s.f[17] = 10.0;
             s.f[20] = 1.0;
             s.f[46] = 1.0;
             s.f[52] = 1.0;
             s.f[64] = 1.0;
             s.f1({4, 5, 6, 7, 8, 9, 16, 22, 23, 24, 34});
             s.previous().gnss_clk_warning = 1;
             s.previous().antenna_lever_arm_warning = 1;
             s.previous().mounting_transform_warning = 1;
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"accelerometer bias",
         2,
         [](Status& s) {
             // Bias flags count per axis: element 33 goes with state 11. The next case flags state
             // 10 instead and gets no warning. Unlike position and velocity, the bias sigma is
             // tested in mode 2 as well.
             s.f[33] = 0.006;
             s.f1({11});
         },
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"accelerometer bias flag on another axis",
         2,
         [](Status& s) {
             s.f[33] = 0.006;
             s.f1({10});
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"gyro bias held while raised",
         1,
         [](Status& s) {
             s.f[37] = 1.5e-4;
             s.f1({15});
             s.previous().imu_bias_warning = 1;
         },
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"receiver 2 clock drift",
         3,
         [](Status& s) {
             s.f[49] = 4e-9;
             s.f1({19});
         },
         {0, 0, 0, 0, 0, 1, 0, 0}},
        {"receiver 1 clock bias held",
         3,
         [](Status& s) {
             s.f[46] = 6e-8;
             s.f1({16});
             s.previous().gnss_clk_warning = 1;
         },
         {0, 0, 0, 0, 0, 1, 0, 0}},
        {"antenna 2 lever arm",
         3,
         [](Status& s) {
             s.f[56] = 0.2;
             s.f1({25, 26, 27});
         },
         {0, 0, 0, 0, 0, 0, 1, 0}},
        {"antenna 2 lever arm, flags of antenna 1",
         3,
         [](Status& s) {
             // Same sigma as the case before, with the other antenna's flags: each lever arm is
             // judged by its own three states.
             s.f[56] = 0.2;
             s.f1({22, 23, 24});
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"mounting",
         3,
         [](Status& s) {
             s.f[65] = 0.2;
             s.f1({35});
         },
         {0, 0, 0, 0, 0, 0, 0, 1}},
        {"diverging attitude", 1, [](Status& s) { s.f3(2); }, {1, 1, 0, 0, 0, 0, 0, 0}},
        {"diverging position before navigating",
         2,
         [](Status& s) { s.f3(5); },
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"diverging velocity", 2, [](Status& s) { s.f3(9); }, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"pseudorange of receiver 2 over its gate",
         2,
         [](Status& s) { s.measurements.receivers[1].pseudorange.status = 0x07; },
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"position of receiver 1 over its gate",
         3,
         [](Status& s) { s.measurements.receivers[0].position.status = 0x07; },
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"range rates of receiver 1 over their gate",
         2,
         [](Status& s) { s.measurements.receivers[0].range_rate.status = 0x07; },
         {0, 0, 0, 1, 0, 0, 0, 0}},
        {"external position over its gate",
         2,
         [](Status& s) { s.measurements.aiding.external_position.status = 0x07; },
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"external velocity over its gate",
         2,
         [](Status& s) { s.measurements.aiding.external_velocity.status = 0x07; },
         {0, 0, 0, 1, 0, 0, 0, 0}},
        {"dual antenna over its gate",
         1,
         [](Status& s) { s.measurements.dual_antenna.pseudorange.status = 0x07; },
         {0, 1, 0, 0, 0, 0, 0, 0}},
        {"applied but within the gates",
         3,
         [](Status& s) {
             // 0x03 lacks the bit 0x04 that 0x07 has in the cases above; that bit alone makes the
             // difference between a warning and none.
             s.measurements.receivers[0].position.status = 0x03;
             s.measurements.dual_antenna.pseudorange.status = 0x03;
         },
         {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const WarningCase& c : cases) {
        // A fresh object per case, because warnings left in the status record would feed the next
        // case's hysteresis.
        Status s(c.mode);
        c.given(s);
        const FilterStatus out = s.run();
        // Comparing the whole array also catches a warning that rises where none is expected.
        EXPECT_EQ(warnings(out), c.expected) << c.name;
        EXPECT_EQ(out.filter_mode, c.mode) << c.name;
    }
}

// The previous condition selects the band: 1 is good and gets the wide one, 2 has to pass the
// narrow one to become good. A diverging state gives 3.
struct ConditionCase {
    const char* name;
    std::uint8_t previous;
    std::function<void(EpochStatistics&)> statistics;
    bool diverging;
    std::uint8_t expected;
};

TEST(FilterStatusUpdate, ConditionBandsWithHysteresis) {
    // The returned function is called after this one has returned, so it captures v by value; a
    // reference would dangle.
    auto all = [](double v) {
        return [v](EpochStatistics& e) {
            for (std::size_t j = 0; j < kStates; ++j) e[5 + j] = v;
        };
    };
    // Fills every state with the settled 0.01 first and then overwrites state 21, so a single
    // outlier decides the result.
    auto one = [all](double v) {
        return [all, v](EpochStatistics& e) {
            all(0.01)(e);
            e[5 + 20] = v;
        };
    };
    // From condition 1, 0.08 and −0.15 still pass and −0.2 fails, so the sign does not matter.
    // From condition 2, 0.05 already fails. Statistics that are all exactly 0 do not count as
    // settled, although 0 lies inside both bands.
    const ConditionCase cases[] = {
        {"just initialised", 0, all(1.0), false, 2},
        {"just initialised, was good", 1, all(1.0), false, 2},
        {"settled", 2, all(0.01), false, 1},
        {"0.08 stays good", 1, one(0.08), false, 1},
        {"0.08 does not become good", 2, one(0.08), false, 2},
        {"0.05 lies outside the narrow band", 2, one(0.05), false, 2},
        {"-0.15 inside the wide band", 1, one(-0.15), false, 1},
        {"-0.2 outside the wide band", 1, one(-0.2), false, 2},
        {"all exactly 0", 2, all(0.0), false, 2},
        {"a NaN statistic", 1, one(kNaN), false, 2},
        {"diverging navigation state", 1, all(0.01), true, 3},
    };
    for (const ConditionCase& c : cases) {
        Status s;
        s.previous().filter_condition = c.previous;
        c.statistics(s.state->epoch_statistics);
        // State 7 is a velocity state. Its diverging flag overrides statistics that would
        // otherwise give 1.
        if (c.diverging) s.f3(7);
        EXPECT_EQ(s.run().filter_condition, c.expected) << c.name;
    }
}

TEST(FilterStatusUpdate, ModeOfTheNewestRecordAndTheLatchedSecondFlag) {
    // Given the newest record in slot 4
    Status s(2);
    // The constructor's times start at 10.0 and rise in steps of 0.05, so 99.0 makes slot 4 the
    // newest. The mode must come from there, not from the last slot, which still says 2.
    s.state->history[4].time = 99.0;
    s.state->history[4].mode = 3;
    s.state->adaptation_record.flag_2[30] = 1;
    EXPECT_EQ(s.run().filter_mode, 3);
    EXPECT_EQ(s.state->status_source.second_flag_latch, 1);
    // The latch holds once the flag is gone
    s.state->adaptation_record.flag_2[30] = 0;
    EXPECT_EQ(s.run().second_flag_latch, 1);

    // Given no time above 0 (and a NaN): slot 0
    Status none(2);
    // With no time above 0 no record qualifies as newest, and slot 0 is used. It alone has mode 1,
    // so the result 1 shows which slot was read.
    for (HistoryRecord& r : none.state->history) r.time = -1.0;
    none.state->history[0].mode = 1;
    // A NaN time never compares greater, so slot 7 with its mode 2 must not be chosen.
    none.state->history[7].time = kNaN;
    EXPECT_EQ(none.run().filter_mode, 1);
}

}  // namespace
}  // namespace sarnex
