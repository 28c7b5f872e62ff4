// Given a vehicle that stands 20 s with its receivers and loses every satellite 10 s in, then
// speeds up to 30 m/s at 1.5 m/s^2 before they return at 42 s (the 90-s SARNEX drive's IMU and
// receivers), when sarnex_1103 replays it as the campaign does, then no roll or pitch goes out
// valid beyond three sigma and 2 deg, and the tilt of the stand stays valid. Without receivers the
// device never finds its heading and stays in vertical-gyro operation, whose tilt measurement
// takes the force for the vertical: speeding up leaned the pitch up to 16 sigmas off at sigmas of
// 0.1-0.4 deg, flagged valid (369 gross outputs and 538 valid tilts beyond three sigma before the
// tilt was judged against the gyros; 2,013 valid).

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>

#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using namespace drivecampaign;

TEST(LeanWithoutReceivers, NoLeanedTiltGoesOutValid) {
    nlohmann::json scenario;
    std::ifstream(std::string(ZEB_SCENARIO_DIR) + "/sarnex_drive_90s.json") >> scenario;
    scenario["segments"] = nlohmann::json::array(
        {{{"type", "static"}, {"duration_s", 20.0}},
         {{"type", "accelerate"}, {"duration_s", 20.0}, {"target_speed_m_s", 30.0}},
         {{"type", "constant_speed"}, {"duration_s", 12.0}}});
    scenario["gnss"]["tracking_limits"] =
        nlohmann::json::array({{{"start_s", 10.0}, {"duration_s", 32.0}, {"satellites", 0}}});
    const BuildRun run = replay_drive(scenario, "sarnex_1103", "lean_without_receivers");
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    const GroupFigures& tilt = f[drivecompare::Quantity::roll_pitch];
    std::cout << tilt.valid << " of " << f.outputs << " tilts valid, " << tilt.beyond
              << " beyond three sigma, " << f.gross << " beyond three sigma and 2 deg\n";
    EXPECT_EQ(f.gross, 0u);
    // Just under what the build keeps valid (1,602 of 2,550): the stand's, and the pitch as the
    // vehicle starts off, before the lean passes the gyros' bound (127 of them beyond three sigma,
    // none by 2 deg).
    EXPECT_GE(tilt.valid, 1590u);
}

}  // namespace
