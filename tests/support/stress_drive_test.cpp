// Given a made-up replay whose truth is known, when the flags judgement reads it, then a build
// that claims a heading in full navigation must know it: a yaw written 90 deg off with a 100-deg
// sigma fails the judgement there, and claims nothing while the build levels or before the row
// judges it.
#include "support/stress_drive.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "zeb/data_filter.h"
#include "zebdata/zeb_data.h"

namespace {

namespace df = zeb::data_filter;

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr int kWeek = 2300;
constexpr double kStartTow_s = 347400.0;

// Ten seconds standing still heading 30 deg, on the generator's 10-ms grid.
drivegen::TruthFile standing_truth() {
    drivegen::TruthFile truth;
    for (int k = 0; k <= 1000; ++k) {
        drivegen::TruthRow row;
        row.gps_week = kWeek;
        row.time_of_week_s = kStartTow_s + 0.01 * k;
        row.latitude_deg = 47.0;
        row.longitude_deg = 8.0;
        row.height_m = 400.0;
        row.yaw_deg = 30.0;
        truth.rows.push_back(row);
    }
    return truth;
}

// One output a second in `state` with `status_flags`, its attitude flagged valid: roll and pitch
// right at 0.1 deg, the yaw `yaw_off_deg` off the truth at a sigma of `yaw_sigma_deg`.
ZEB_Data replay(std::uint16_t state, double yaw_off_deg, double yaw_sigma_deg,
                std::uint16_t status_flags = 0) {
    ZEB_Data out;
    for (int k = 0; k <= 10; ++k) {
        const double t = kWeek * 604800.0 + kStartTow_s + k;
        out.filter_status.add_entry(t, df::Status{state, 1, status_flags});
        out.filter_euler_angles.add_entry(
            t, {0.0f, 0.0f, static_cast<float>((30.0 + yaw_off_deg) * kDeg), 1});
        out.filter_euler_angles_uncertainty.add_entry(
            t, {static_cast<float>(0.1 * kDeg), static_cast<float>(0.1 * kDeg),
                static_cast<float>(yaw_sigma_deg * kDeg), 1});
    }
    return out;
}

constexpr auto kFullNavigation = static_cast<std::uint16_t>(df::FilterMode::FULL_NAV);
constexpr auto kLevelling = static_cast<std::uint16_t>(df::FilterMode::AHRS);

TEST(FlagHonesty, AValidYawOfUnknownSigmaInFullNavigationFails) {
    const stress_drive::FlagHonesty h =
        stress_drive::flag_honesty(replay(kFullNavigation, 90.0, 100.0), standing_truth(), 3.0);
    EXPECT_EQ(h.valid_outputs, 11u);
    EXPECT_EQ(h.beyond_3_sigma, 0u) << "90 deg lies within three sigmas of 100 deg";
    EXPECT_EQ(h.unknown_headings, 11u);
    EXPECT_NE(h.first_unknown_heading.find("yaw 90.0 deg off at a sigma of 100 deg"),
              std::string::npos)
        << h.first_unknown_heading;
    EXPECT_NONFATAL_FAILURE(stress_drive::expect_honest_flags(h),
                            "whose valid yaw has a sigma that says it is unknown");
}

// A build with a heading warning (SARNEX's) claims its heading wherever the warning is off.
TEST(FlagHonesty, AnOutputWithoutTheHeadingWarningClaimsItsHeading) {
    constexpr std::uint16_t warning = df::FilterStatusFlags::sarnex_heading_warning;
    const stress_drive::FlagHonesty unwarned = stress_drive::flag_honesty(
        replay(kLevelling, 90.0, 100.0), standing_truth(), 3.0, 0.0, 0u, 0.0, warning);
    EXPECT_EQ(unwarned.unknown_headings, 11u);
    const stress_drive::FlagHonesty warned = stress_drive::flag_honesty(
        replay(kLevelling, 90.0, 100.0, warning), standing_truth(), 3.0, 0.0, 0u, 0.0, warning);
    EXPECT_EQ(warned.unknown_headings, 0u);
}

struct UnclaimedHeading {
    const char* name;
    std::uint16_t state;
    double judged_from_s;  // a documented wait ends here
};

class FlagHonestyUnclaimed : public ::testing::TestWithParam<UnclaimedHeading> {};

// The same yaw claims nothing while the build levels, nor within a wait its docs describe.
TEST_P(FlagHonestyUnclaimed, PassesTheJudgement) {
    const UnclaimedHeading& c = GetParam();
    const stress_drive::FlagHonesty h = stress_drive::flag_honesty(
        replay(c.state, 90.0, 100.0), standing_truth(), 3.0, c.judged_from_s);
    EXPECT_EQ(h.unknown_headings, 0u) << stress_drive::honesty_line(h);
    EXPECT_EQ(h.worst_valid_attitude_deg, 0.0) << "roll and pitch are right, the yaw unclaimed";
    stress_drive::expect_honest_flags(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagHonestyUnclaimed,
                         ::testing::Values(UnclaimedHeading{"levelling", kLevelling, 0.0},
                                           UnclaimedHeading{"within_a_documented_wait",
                                                            kFullNavigation, 10.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A known heading is judged by its sigma, as before.
TEST(FlagHonesty, AKnownHeadingOffItsSigmaIsCountedBeyond) {
    const stress_drive::FlagHonesty h =
        stress_drive::flag_honesty(replay(kFullNavigation, 3.0, 0.5), standing_truth(), 3.0);
    EXPECT_EQ(h.unknown_headings, 0u);
    EXPECT_EQ(h.beyond_3_sigma, 11u);
    EXPECT_NEAR(h.worst_valid_attitude_deg, 3.0, 1e-4);
}

}  // namespace
