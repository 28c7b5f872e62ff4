// sarnex_1103 run by the plug-in loader program on an hour-long generated drive (the benchmark's
// laps, receivers at 1 Hz, loosely coupled): its output stays on the recording's 10-ms grid to
// the last stamp, 50 outputs a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/sim/sarnex/plugin/sarnex_drive_run.h"

namespace sarnex_drive {
namespace {

TEST(SarnexHourDrive, OutputStampsStayOnTheRecordingsGridToTheEndOfAnHour) {
#ifdef ZEB_HOUR_DRIVE_LEFT_TO_PLAIN_BUILD
    // Past its first minutes the hour repeats the loader's and the build's same steps, which the
    // program's shorter drives already take under the sanitizers; there it would cost the stage
    // minutes for the grid's arithmetic, which the plain build checks.
    GTEST_SKIP() << "the hour drive runs in the plain build";
#endif
    // Given the hour-long benchmark drive with 1-Hz receiver solutions, loosely coupled,
    drivegen::Scenario scenario = example("bench_1h.json");
    scenario.gnss.period_ms = 1000;
    drivegen::Segment rest;  // ten seconds more at rest: over an hour of samples
    rest.kind = drivegen::Segment::Kind::stationary;
    rest.duration_s = 10.0;
    scenario.segments.push_back(rest);
    nlohmann::json settings = lever_arm_settings(scenario);
    settings["Quenby Filter Configuration"]["GNSS Coupling Tight"] = 0;

    // when the loader runs sarnex_1103 on it,
    const DriveRun run = run_through_simload("sarnex_1103", scenario, settings, Truth::skip);
    ASSERT_TRUE(run.ok);
    ASSERT_GT(run.out.delta_theta.size(), 0u);
    const double start_s = run.out.delta_theta.samples.front().first;
    const double end_s = run.out.delta_theta.samples.back().first;

    // then every output is stamped on the recording's 10-ms grid to within rounding, and the
    // outputs follow each other every 0.02 s, from the first to the last an hour later.
    const auto& stamps = run.out.filter_gps_timestamp.samples;
    ASSERT_GT(end_s - start_s, 3600.0);
    ASSERT_GT(stamps.size(), 1u);
    auto off_grid_s = [&](double t) {
        return (t - start_s) - 0.01 * std::round((t - start_s) / 0.01);
    };
    double worst_s = 0.0;
    std::size_t irregular = 0;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        worst_s = std::max(worst_s, std::fabs(off_grid_s(stamps[k].first)));
        if (k > 0 && std::fabs(stamps[k].first - stamps[k - 1].first - 0.02) > 1e-6) ++irregular;
    }
    EXPECT_LT(worst_s, 1e-6);
    EXPECT_EQ(irregular, 0u);
    const double span_s = stamps.back().first - stamps.front().first;
    EXPECT_GT(span_s, 3600.0);
    std::printf(
        "%zu outputs over %.2f s; the last stamp is %.3g s off the grid, the worst %.3g s\n",
        stamps.size(), span_s, off_grid_s(stamps.back().first), worst_s);
}

}  // namespace
}  // namespace sarnex_drive
