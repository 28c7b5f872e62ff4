// Given drives whose receivers give their solutions alone (no raw observations), replayed by
// sarnex_1103 loosely coupled: 40 s at rest, then a straight cruise at 8 m/s and a stop with the
// receivers on. When the filter follows the cruise, the residual its velocity models leave in
// place of the receivers' velocities lies under the rest speed; the standing drift reads the
// speed the receivers delivered, so the moving vehicle is never taken for one that stands, and
// every output from 60 s on goes out valid, the horizontal errors within three sigmas (95 %, the
// stress drives' share). Read from the
// residual, the vehicle was anchored at each epoch and its move of a few metres to the next one
// withheld as a drift (see the figures in docs/sarnex.md).
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "support/loader_replay.h"
#include "tests/sim/sarnex/plugin/loose_replay.h"
#include "support/stress_drive.h"

namespace loose_cruise {

constexpr double kCruiseReportedSigmas = 3.0;

nlohmann::json cruise_at(int receiver_rate_hz) {
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/stress_one_hz_loose.json";
    nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    scenario["gnss"]["rate_hz"] = receiver_rate_hz;
    scenario["segments"] = nlohmann::json::array({
        {{"type", "static"}, {"duration_s", 40.0}},
        {{"type", "accelerate"}, {"duration_s", 6.0}, {"target_speed_m_s", 8.0}},
        {{"type", "constant_speed"}, {"duration_s", 50.0}},
        {{"type", "accelerate"}, {"duration_s", 6.0}, {"target_speed_m_s", 0.0}},
        {{"type", "static"}, {"duration_s", 8.0}},
    });
    scenario["gnss"]["outages"] = nlohmann::json::array({{{"start_s", 70.0}, {"duration_s", 8.0}}});
    return scenario;
}

TEST(SarnexStandingDrift, ACruiseOnTheReceiversSolutionsIsNoStand) {
    struct Case {
        std::string name;
        int receiver_rate_hz;
    };
    const std::vector<Case> cases = {{"one_hz", 1}, {"two_hz", 2}, {"five_hz", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json scenario = cruise_at(c.receiver_rate_hz);
        const loader_replay::Replay run =
            sarnex_loose::replay_loosely_coupled(scenario, "sarnex_loose_cruise_" + c.name);
        ASSERT_TRUE(run.ok) << run.error;
        const drivecompare::DriveErrors e =
            stress_drive::judged_errors(run.out, run.truth, kCruiseReportedSigmas);
        std::cout << "sarnex_1103 loose cruise " << c.name << ": " << stress_drive::figures_line(e)
                  << "\n";
        ASSERT_GT(e.outputs, 0u);
        EXPECT_EQ(e.horizontal_m.count, e.outputs) << "outputs without a valid position";
        EXPECT_EQ(e.yaw_deg.count, e.outputs) << "outputs without a valid attitude";
        EXPECT_GE(e.position_coverage.percent_horizontal_within_3_sigma(), 95.0)
            << "share of horizontal errors within 3 sigma, %";
    }
}

}  // namespace loose_cruise
