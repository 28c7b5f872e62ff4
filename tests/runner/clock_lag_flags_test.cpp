// What a device clock off GPS time leaves flagged valid: by build and by lag, the quantities
// flagged invalid and the status word's bits that say why, on outputs made here.
#include "runner/clock_lag_flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "support/case_name.h"

namespace clock_lag_flags_test {

struct Case {
    const char* name;
    const char* build;
    double lag_s;
    bool judged;
    bool positions, velocities_and_attitude;
    std::uint16_t status_of_a_valid_output;
    bool arms_left_at_zero = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.build << " lag " << c.lag_s << " s"; }

class ClockLagFlags : public ::testing::TestWithParam<Case> {};

ZEB_Data ten_valid_outputs() {
    ZEB_Data out;
    for (int k = 0; k < 10; ++k) {
        const double t = 1000.0 + 0.1 * k;
        out.filter_status.add_entry(t, {4, 0, 0});
        out.filter_position_llh.add_entry(t, {47.0, 8.0, 400.0, 1});
        out.filter_position_llh_uncertainty.add_entry(t, {0.3F, 0.3F, 0.6F, 1});
        out.filter_velocity_ned.add_entry(t, {8.0F, 0.0F, 0.0F, 1});
        out.filter_velocity_ned_uncertainty.add_entry(t, {0.01F, 0.01F, 0.01F, 1});
        out.filter_euler_angles.add_entry(t, {0.0F, 0.0F, 0.0F, 1});
        out.filter_euler_angles_uncertainty.add_entry(t, {0.001F, 0.001F, 0.002F, 1});
    }
    return out;
}

TEST_P(ClockLagFlags, FlagsWhatTheLagSpoilsAndSaysWhy) {
    const Case c = GetParam();
    runner::ImuTurnLag lag{c.judged, c.lag_s, 400, 0.95};
    lag.arms_left_at_zero = c.arms_left_at_zero;
    lag.lag_spreads_by_fit = 10.0;  // a lag the fit without it cannot match
    const runner::Overclaimed spoiled = runner::spoiled_by_clock_lag(lag, c.build);
    EXPECT_EQ(spoiled.positions, c.positions);
    EXPECT_EQ(spoiled.velocities, c.velocities_and_attitude);
    EXPECT_EQ(spoiled.attitude, c.velocities_and_attitude);
    const std::string line = runner::clock_lag_flags_line(lag, spoiled);
    EXPECT_EQ(line.empty(), !c.velocities_and_attitude) << line;
    if (c.velocities_and_attitude) {
        EXPECT_NE(line.find("flagged invalid for the whole run"), std::string::npos) << line;
        // The line names what the check laid the lag to, and claims nothing the flags deny.
        EXPECT_EQ(line.find("lever arms") != std::string::npos, c.arms_left_at_zero) << line;
        EXPECT_EQ(line.find("stay within their sigmas") != std::string::npos, !c.positions) << line;
    }

    ZEB_Data out = ten_valid_outputs();
    runner::flag_overclaimed_outputs(out, spoiled);
    const auto valid = [](const auto& series) { return series.samples[5].second.valid_flags != 0; };
    EXPECT_EQ(valid(out.filter_position_llh), !c.positions);
    EXPECT_EQ(valid(out.filter_position_llh_uncertainty), !c.positions);
    EXPECT_EQ(valid(out.filter_velocity_ned), !c.velocities_and_attitude);
    EXPECT_EQ(valid(out.filter_euler_angles), !c.velocities_and_attitude);
    EXPECT_EQ(valid(out.filter_euler_angles_uncertainty), !c.velocities_and_attitude);
    EXPECT_EQ(out.filter_status.samples[5].second.status_flags, c.status_of_a_valid_output);
}

// SARNEX's word and brantel_gnss_ins_dev's: position 0x10, velocity 0x20, roll/pitch 0x4,
// heading 0x8, time synchronisation 0x400. brantel_dev's: attitude 0x40, no time bit.
INSTANTIATE_TEST_SUITE_P(
    BuildsAndLags, ClockLagFlags,
    ::testing::Values(
        Case{"brantel_gnss_ins_dev_lag_98_ms", "brantel_gnss_ins_dev", 0.098, true, false, true,
             0x42C},
        Case{"brantel_gnss_ins_dev_lag_198_ms", "brantel_gnss_ins_dev", 0.198, true, true, true,
             0x43C},
        Case{"brantel_dev_lag_98_ms", "brantel_dev", 0.098, true, false, true, 0x60},
        Case{"brantel_dev_lag_minus_198_ms", "brantel_dev", -0.198, true, true, true, 0x70},
        Case{"sarnex_1103_lag_98_ms", "sarnex_1103", 0.098, true, true, true, 0x43C},
        Case{"sarnex_1102_lag_minus_60_ms", "sarnex_1102", -0.06, true, true, true, 0x43C},
        // Antennas left at the IMU in the settings: the positions sit at the antennas, and the
        // word's time synchronisation bit stays clear.
        Case{"brantel_gnss_ins_dev_lag_137_ms_arms_left_at_zero", "brantel_gnss_ins_dev", 0.137,
             true, true, true, 0x3C, true},
        Case{"brantel_dev_lag_137_ms_arms_left_at_zero", "brantel_dev", 0.137, true, true, true,
             0x70, true},
        // Below the warned lag, or a lag the turns do not explain: nothing.
        Case{"sarnex_1103_lag_30_ms", "sarnex_1103", 0.03, true, false, false, 0},
        Case{"brantel_dev_lag_200_ms_unexplained", "brantel_dev", 0.2, false, false, false, 0}),
    case_name::ByName());

}  // namespace clock_lag_flags_test
