// Given two bench-campaign drives (seed 2026) on an IMU two to five times the base grade, each
// on another draw of its noise and, for the first, another loss of its satellites, when
// sarnex_1103 replays them as the campaign does, then no output goes out valid beyond three
// sigma and 3 m / 2 deg (but for what the second case names), and what is valid stays valid. SARNEX keeps navigating through a loss
// of its receivers on its sigmas, which such an IMU outgrows:
// - drive 145's figure-of-eight town route with every satellite gone for 25 s from 120 s: the
//   velocity leaves the vehicle's forward axis beyond its sigmas as the position runs off (356
//   outputs went out valid up to 4.7 m off at 3-5 sigmas without the velocity across the body);
// - drive 68's stand of 20 s without receivers: the solution's velocity there is its error, and
//   the vehicle drives off with it (301 outputs went out valid 3-5 m off at 3.1 sigmas where
//   the stand's check of the velocity ended at the first second it was back within; 422 without
//   the check).

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>

#include "support/case_name.h"
#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace sarnex_loss_on_a_worse_imu_test {
namespace {

using case_name::PrintTo;
using namespace drivecampaign;

struct SarnexLossCase {
    const char* name;
    int drive;
    std::uint64_t seed_added;     // another draw of the drive's noise
    double satellites_gone_from;  // s; negative: the drive's own losses
    std::size_t most_gross;       // what the build leaves (see the cases)
    std::size_t least_valid;      // just under what the build keeps valid with the rules
};

nlohmann::json redrawn(const SarnexLossCase& c) {
    nlohmann::json scenario = draw_drive(2026, c.drive, DriveSize::bench).scenario;
    scenario["seed"] = scenario["seed"].get<std::uint64_t>() + c.seed_added;
    if (c.satellites_gone_from >= 0.0)
        scenario["gnss"]["tracking_limits"] = nlohmann::json::array(
            {{{"duration_s", 25.0}, {"satellites", 0}, {"start_s", c.satellites_gone_from}}});
    return scenario;
}

class SarnexLossOnAWorseImu : public ::testing::TestWithParam<SarnexLossCase> {};

TEST_P(SarnexLossOnAWorseImu, NoGrossOutputGoesOutValid) {
    const SarnexLossCase& c = GetParam();
    const BuildRun run = replay_drive(redrawn(c), "sarnex_1103",
                                      std::string("sarnex_loss_on_a_worse_imu_") + c.name);
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    std::cout << c.name << ": " << f.valid_outputs << " of " << f.outputs << " valid, " << f.gross
              << " beyond three sigma and 3 m / 2 deg\n";
    EXPECT_LE(f.gross, c.most_gross);
    EXPECT_GE(f.valid_outputs, c.least_valid);
}

INSTANTIATE_TEST_SUITE_P(
    Sarnex, SarnexLossOnAWorseImu,
    ::testing::Values(SarnexLossCase{"velocity_across_the_body", 145, 2, 120.0, 0, 9850},
                      // Left: 25 outputs at the receivers' first epochs back (251.8-252.3 s),
                      // still 5 m off, and 5 at the second stand's end. Valid: 19,128; the
                      // heading held while it stands off its course under a degree took 339
                      // (19,467 before), 347 outputs fewer beyond three sigma, 3 right ones.
                      SarnexLossCase{"velocity_at_a_stand", 68, 3, -1.0, 146, 19100}),
    case_name::ByName());

}  // namespace
}  // namespace sarnex_loss_on_a_worse_imu_test
