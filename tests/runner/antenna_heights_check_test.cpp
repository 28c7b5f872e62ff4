// Antennas that sit below the IMU by the settings: which settings the check reads as heights
// entered up positive, what it says and what the run then flags.
#include "runner/antenna_heights_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace antenna_heights_check_test {

struct Case {
    const char* name;
    // The third value of an arm counts downward in metres: -1.4 is an antenna 1.4 m above the IMU,
    // 1.4 one that far below it.
    nlohmann::json sensor_configuration;
    bool flagged;
    // The attitude of a build that takes a heading from the two antennas: flagged too where the
    // turned signs tilt their baseline.
    bool attitude_flagged = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class AntennaHeights : public ::testing::TestWithParam<Case> {};

TEST_P(AntennaHeights, OnlyAntennasAllWellBelowTheImuAreReadAsEnteredUpPositive) {
    const Case& c = GetParam();
    const runner::AntennaHeights heights =
        runner::antenna_heights({{"Sensor Configuration", c.sensor_configuration}});
    EXPECT_EQ(heights.all_below, c.flagged);
    for (const char* build : {"brantel_gnss_ins_dev", "brantel_dev", "sarnex_1103"}) {
        // Names the build in a failure message, as the same expectations run once for each of the
        // three.
        SCOPED_TRACE(build);
        // The warning, the position flag and the velocity flag must agree with `all_below` for
        // each build here; only the attitude flag depends on the build and on the baseline.
        EXPECT_EQ(runner::antennas_below_imu_warning(heights, build).has_value(), c.flagged);
        const runner::Overclaimed spoiled = runner::spoiled_by_antennas_below_imu(heights, build);
        EXPECT_EQ(spoiled.positions, c.flagged);
        EXPECT_EQ(spoiled.velocities, c.flagged);
        // brantel_dev takes no heading from the antennas.
        EXPECT_EQ(spoiled.attitude, c.attitude_flagged && std::string(build) != "brantel_dev");
    }
}

// One antenna above the IMU is enough to clear both, and 0.4 m below is too little to flag where
// 1.2 m is enough. At equal heights the baseline is level under either sign, so the attitude stays
// unflagged. Heights of 1.5 m and 1.2 m, 2.0 m apart along the vehicle, slope it by 0.3 m, about
// 8.5 degrees; turning the signs slopes it as far the other way, an error of about 17 degrees.
INSTANTIATE_TEST_SUITE_P(
    Settings, AntennaHeights,
    ::testing::Values(
        Case{"roof_antennas",
             {{"GNSS Antenna 1", {0.6, 0.0, -1.4}}, {"GNSS Antenna 2", {-0.5, 0.1, -1.4}}},
             false},
        Case{"heights_up_positive",
             {{"GNSS Antenna 1", {0.6, 0.0, 1.4}}, {"GNSS Antenna 2", {-0.5, 0.1, 1.4}}},
             true},
        Case{"heights_up_positive_at_different_heights",
             {{"GNSS Antenna 1", {1.0, -0.5, 1.5}}, {"GNSS Antenna 2", {-1.0, -0.5, 1.2}}},
             true,
             true},
        Case{"one_antenna_up_positive", {{"GNSS Antenna 1", {1.0, -0.5, 1.2}}}, true},
        Case{"one_of_two_below",
             {{"GNSS Antenna 1", {0.6, 0.0, 1.4}}, {"GNSS Antenna 2", {-0.5, 0.1, -1.4}}},
             false},
        Case{"a_little_below_on_a_low_mast",
             {{"GNSS Antenna 1", {0.6, 0.0, 0.4}}, {"GNSS Antenna 2", {-0.5, 0.0, 0.4}}},
             false},
        Case{"arms_left_at_zero",
             {{"GNSS Antenna 1", {0.0, 0.0, 0.0}}, {"GNSS Antenna 2", {0.0, 0.0, 0.0}}},
             false},
        Case{"no_antennas_given", nlohmann::json::object(), false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(AntennaHeightsWarning, NamesTheAntennasTheirHeightsAndWhatToGive) {
    // Unequal heights, so that the text has to name the attitude along with the position and
    // velocity.
    const runner::AntennaHeights heights = runner::antenna_heights(
        {{"Sensor Configuration",
          {{"GNSS Antenna 1", {0.6, 0.0, 1.4}}, {"GNSS Antenna 2", {-0.5, 0.1, 1.2}}}}});
    // An absent warning becomes an empty string, so the searches below fail instead of an empty
    // optional being read.
    const std::string text =
        runner::antennas_below_imu_warning(heights, "brantel_gnss_ins_dev").value_or("");
    EXPECT_NE(
        text.find("\"GNSS Antenna 1\" and \"GNSS Antenna 2\" 1.40 m and 1.20 m below the IMU"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("read as entered up positive"), std::string::npos) << text;
    EXPECT_NE(text.find("the position, velocity and attitude outputs are flagged invalid for the "
                        "whole run"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("give the heights as negative numbers"), std::string::npos) << text;
}

}  // namespace antenna_heights_check_test
