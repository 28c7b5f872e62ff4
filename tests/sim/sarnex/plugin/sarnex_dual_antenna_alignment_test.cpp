// sarnex_1103 aligning its heading from the dual antenna alone: on the 90-s two-antenna drive
// with "Heading Alignment Method" 0 and "Heading Alignment Selector" 1 the navigator takes its
// reference direction from the GNSS engine's fixed baseline and goes on to full navigation.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {
namespace {

constexpr auto kFullNavigation = static_cast<std::uint16_t>(zeb::data_filter::FilterMode::FULL_NAV);

TEST(SarnexDualAntennaAlignment, SelectorOneAlignsTheHeadingFromTheBaselineAndNavigates) {
    // Given the two-antenna drive and the dual antenna as the only heading source,
    const drivegen::Scenario scenario = example("sarnex_drive_90s.json");
    nlohmann::json settings = lever_arm_settings(scenario);
    settings["Quenby Filter Configuration"]["Heading Alignment Method"] = 0;
    settings["Quenby Filter Configuration"]["Heading Alignment Selector"] = 1;

    // when the loader runs sarnex_1103 on it,
    const DriveRun run = run_through_simload("sarnex_1103", scenario, settings);
    ASSERT_TRUE(run.ok);

    // then the filter reaches full navigation and stays there to the end,
    double full_from_s = -1.0;
    for (const auto& [t, status] : run.out.filter_status.samples) {
        const bool full = status.filter_state == kFullNavigation;
        if (full && full_from_s < 0.0) full_from_s = t - run.start_s;
        if (!full) full_from_s = -1.0;
    }
    ASSERT_GE(full_from_s, 0.0) << "never in full navigation to the end";
    // with positions out and the heading within a few degrees of the truth over the last 20 s.
    const auto late = drivecompare::compare_with_truth(run.out, run.truth, {70, 90});
    std::printf(
        "full navigation from %.2f s; over 70..90 s yaw error max %.2f deg, horizontal "
        "error max %.2f m\n",
        full_from_s, late.yaw_deg.max, late.horizontal_m.max);
    EXPECT_LT(full_from_s, 60.0);
    EXPECT_EQ(late.horizontal_m.count, late.outputs);
    EXPECT_EQ(late.yaw_deg.count, late.outputs);
    EXPECT_LT(late.yaw_deg.max, 2.0);
    EXPECT_LT(late.horizontal_m.max, 1.0);
}

}  // namespace
}  // namespace sarnex_drive
