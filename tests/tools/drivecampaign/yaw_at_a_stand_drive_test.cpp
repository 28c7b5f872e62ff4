// Given the bench campaign's drive 96 (seed 2026: a highway at 1 Hz, then standing 290 s with
// the receivers on), when brantel_gnss_ins_dev replays it as the campaign does with its heading
// from the course, then the yaw it turns while the vehicle stands goes out invalid once that
// turn lies beyond its sigma, and what the receivers hold at rest stays valid. Nothing at rest
// shows the heading: the gyro bias about down that the estimate holds off turned the yaw from
// 0.22 deg off at a one-sigma of 0.08 deg where the vehicle came to stand to 1.0 deg off at
// 0.18 deg, and 3,276 valid yaws went out beyond three of their sigmas. The course on the
// highway's straights withholds 410 more, every one beyond three sigma (valid 3,054 -> 2,644,
// none of them right). Pooled over 12 s of 1-Hz straights without an allowance, it catches the
// yaw 0.25-0.40 deg off at 0.09 deg before the stand that kept it, judged at the sigma the
// filter holds now: valid 2,644 -> 1,910, the yaws beyond 1,012 -> 281, again none of them right
// (the right outputs withheld stay 0). The floor follows, just under what the build keeps, and
// the ceiling just over what it lets out.

#include <gtest/gtest.h>

#include <iostream>

#include "support/case_name.h"
#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace {

using case_name::PrintTo;
using namespace drivecampaign;

struct StandCase {
    const char* name;
    const char* build;             // its campaign key
    std::size_t most_yaws_beyond;  // just over what the build lets out with the rule
    std::size_t least_valid;       // just under what the build keeps valid with it
};

class YawAtAStand : public ::testing::TestWithParam<StandCase> {};

TEST_P(YawAtAStand, TheYawTurnedAtRestGoesOutInvalid) {
    const StandCase& c = GetParam();
    const BuildRun run = replay_drive(draw_drive(2026, 96, DriveSize::bench).scenario, c.build,
                                      std::string("yaw_at_a_stand_") + c.name);
    ASSERT_EQ(run.problem, "");
    const RunFigures& f = run.figures;
    const std::size_t yaws_beyond = f[Quantity::yaw].beyond;
    std::cout << c.name << ": " << f.valid_outputs << " of " << f.outputs << " valid, "
              << yaws_beyond << " valid yaws beyond three sigma\n";
    EXPECT_LE(yaws_beyond, c.most_yaws_beyond);
    EXPECT_GE(f.valid_outputs, c.least_valid);
}

INSTANTIATE_TEST_SUITE_P(BrantelGnssInsDev, YawAtAStand,
                         ::testing::Values(StandCase{"heading_from_the_course",
                                                     "brantel_gnss_ins_dev_course", 300, 1900}),
                         case_name::ByName());

}  // namespace
