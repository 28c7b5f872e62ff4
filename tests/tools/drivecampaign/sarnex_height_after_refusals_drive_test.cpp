// Given bench-campaign drive 8 (seed 2026) on other draws of its noise: recorded from 7.2 s into
// 9 s of backing at 3.9 m/s, 5-Hz receivers with nine satellites, figures of eight, then a stop
// of six minutes, when sarnex_1103 replays them as the campaign does, then no output goes out
// valid beyond three sigma and 3 m / 2 deg, and a draw whose navigation comes back from the
// gate's refusals keeps its outputs valid. The course heading taken backing is half a turn off,
// the gate refuses the receivers' velocity, and on some draws the navigation comes back with its
// height metres off at a sigma of about a metre and a half:
// - the tenth draw after the campaign's leaves the height 6 m off at 1.31 m from 162 s and 10-12
//   m off through the stop: 24,176 outputs went out valid beyond three sigma and 3 m where one
//   10-s window of the receivers' positions came within three combined sigmas by its noise;
//   the windows that found the navigation off, judged with the next, hold it to the drive's end;
// - the third draw after it comes back right: 30,576 outputs valid, none beyond 3 m / 2 deg.

#include <gtest/gtest.h>

#include <cstdint>

#include "support/case_name.h"
#include "tests/tools/drivecampaign/replayed_drive.h"
#include "tools/drivecampaign/drive_drawing.h"
#include "tools/drivecampaign/drive_run.h"

namespace sarnex_height_after_refusals_test {
namespace {

using case_name::PrintTo;
using namespace drivecampaign;

struct HeightAfterRefusalsCase {
    const char* name;
    std::uint64_t seed_added;  // another draw of drive 8's noise
    std::size_t least_valid;   // just under what the build keeps valid
};

class SarnexHeightAfterRefusals : public ::testing::TestWithParam<HeightAfterRefusalsCase> {};

TEST_P(SarnexHeightAfterRefusals, NoGrossOutputGoesOutValid) {
    const HeightAfterRefusalsCase& c = GetParam();
    nlohmann::json scenario = draw_drive(2026, 8, DriveSize::bench).scenario;
    scenario["seed"] = scenario["seed"].get<std::uint64_t>() + c.seed_added;
    const BuildRun run = replay_drive(scenario, "sarnex_1103",
                                      std::string("sarnex_height_after_refusals_") + c.name);
    ASSERT_EQ(run.problem, "");
    expect_no_gross_output_and_keeps_valid(run.figures, c.least_valid, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Sarnex, SarnexHeightAfterRefusals,
    ::testing::Values(
        // Every output after the refusals has its height beyond three sigma: none stays valid.
        HeightAfterRefusalsCase{"height_left_off", 10, 0},
        HeightAfterRefusalsCase{"navigation_back", 3, 30500}),
    case_name::ByName());

}  // namespace
}  // namespace sarnex_height_after_refusals_test
