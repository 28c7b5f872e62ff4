// The CI set of the campaign: a fixed list of short generated drives (drivecampaign's CI size,
// seed 70), each replayed by every build and judged from its first output. Each build is held to
// caps just over what it does today, per state group and over the whole set, so that a change
// that lets more wrong outputs through as valid, or withholds more navigation that is right,
// shows here. bench/campaign runs the full campaign.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <iostream>
#include <optional>

#include "support/made_once.h"
#include "tools/drivecampaign/campaign_builds.h"
#include "tools/drivecampaign/campaign_manifest.h"
#include "tools/drivecampaign/campaign_report.h"
#include "tools/drivecampaign/drive_run.h"
#include "tools/drivecampaign/rule_classes.h"

namespace {

using namespace drivecampaign;
namespace fs = std::filesystem;

constexpr std::uint64_t kSeed = 70;
constexpr int kDrives = 20;

// Draws the set into `folder` and runs every drive of it, two at a time: each run is a process of
// its own.
void run_ci_set(const fs::path& folder) {
    fs::remove_all(folder);
    EXPECT_EQ(write_campaign(folder, kSeed, kDrives, DriveSize::ci), "");
    const Programs programs{DRIVEGEN_PROGRAM, SIMLOAD_PROGRAM};
    for (int n = 1; n <= kDrives; n += 2) {
        std::vector<std::future<void>> pair;
        for (int k = n; k < n + 2 && k <= kDrives; ++k)
            pair.push_back(std::async(std::launch::async, [&, k] {
                run_drive(programs, drive_folder(folder, drive_name(k)));
            }));
        for (auto& f : pair) f.get();
    }
}

CampaignTotals added_up(const fs::path& folder) {
    std::string problem;
    CampaignTotals t = add_up(folder, problem);
    EXPECT_EQ(problem, "");
    std::cout << terminal_table(t);
    return t;
}

// The set, drawn, run and added up once for every case; under ctest, where each case is a
// process of its own, run once for all of them (made_once.h).
const CampaignTotals& ci_set() {
    static const std::optional<CampaignTotals> totals = [] {
        if (const auto shared = made_once::shared_folder("ZEB_CAMPAIGN_CI_FOLDER"))
            return std::optional<CampaignTotals>(
                added_up(made_once::made_in(*shared, [](const fs::path& made) {
                    run_ci_set(made / "set");
                }) / "set"));
        const fs::path folder =
            fs::path(::testing::TempDir()) / ("drivecampaign_ci_" + std::to_string(::getpid()));
        run_ci_set(folder);
        CampaignTotals t = added_up(folder);
        fs::remove_all(folder);
        return std::optional<CampaignTotals>(t);
    }();
    return *totals;
}

struct BuildCaps {
    const char* name;  // the build's key (CampaignBuild::key)
    // Per state group (position, velocity, roll/pitch, yaw): the share of valid outputs beyond
    // three of their own sigmas, %.
    std::array<double, 4> beyond_percent;
    std::size_t drives_with_gross;  // beyond three sigma and 3 m / 2 deg
    double withheld_percent;
    double valid_percent_floor;
    std::size_t refused_or_failed_runs;
};

// Just over what each build does today (its figures in the comment above each row); the run
// every build refuses is drive 14, whose device clock runs 0.2 s behind GPS time throughout.
// Before this round's mends: 48.3, 34.9, 33.3 and 44.8 % valid; 9.6, 6.1, 9.2 and 15.9 %
// withheld. The mends of the starts while braking and in reverse let drives 4, 8, 12 and 13
// navigate where no output was valid before: on them the receivers' claims and the heading's
// confirmation withhold some outputs that lie within their sigmas, and drive 15 (a braking
// start, receivers 2.4 times noisier than they claim) now navigates with its positions and
// velocities flagged for those claims. Drives 2, 6 and 9 start with a recorder gap at rest
// before any build aligned: judged as any start since, they give each build more valid outputs,
// and brantel_dev's and SARNEX's position shares beyond three sigma rose from 7.4 and 10.8 %:
// what they give on the same drives without the gap (SARNEX's height on drive 2: 2,848 valid
// positions beyond three sigma without it, 2,847 with).
// The return after a receivers' disagreement, now judged by the spread of a 5-s span (the
// returned multipath jumps come back within seconds), also gives outputs back sooner where the
// filter agrees with its receivers but not with the truth: on drive 20 (a braking start, a worse
// IMU, receivers 2.4 times noisier than they claim) brantel_gnss_ins_dev's attitude is valid in
// 410 more outputs, all beyond three sigma, under 2 deg off (roll/pitch 24.8 -> 26.1 %), and on
// drive 6 brantel_dev's in 180 more (velocity 23.9 -> 24.1 %, roll/pitch 3.5 -> 3.7 %). Held
// here just over that, a fault awaiting its mend.
// The drives' base IMU is now of the grade the builds' priors state (its accelerometer biases
// had been 2.5 times SARNEX's and brantel_dev's prior, the worse grades' up to 19 times): the
// shares beyond three sigma fell (SARNEX 12.9 / 20.1 / 26.3 / 11.3 -> 5.8 / 11.4 / 15.0 / 5.6 %,
// brantel_dev 8.4 / 24.1 -> 3.9 / 18.4 % for position / velocity), and outputs that the
// builds' own states and the receivers' claims withheld now lie within their sigmas more often:
// brantel_dev withheld 2.9 -> 5.5 % (drive 7, which never reaches full navigation, 14 -> 2383
// outputs), SARNEX 12.9 -> 15.7 % (drives 7 and 10); SARNEX's valid share 50.5 -> 47.2 % (drive
// 12's 4989 outputs, all of them beyond three sigma in yaw, no longer valid). The levelling that
// reads the receivers' last vouched speed halved brantel_gnss_ins_dev's drives with gross
// outputs (4 -> 2) and its roll/pitch beyond (26.1 -> 18.8 %), while the braking starts it now
// levels on navigate with their positions flagged for the receivers' claims: withheld 3.9 ->
// 7.3 %. The receivers' claims judged by the filter's own error give SARNEX's outputs back
// where both receivers see it within its sigmas (withheld 15.7 -> 14.2 %).
// The tilt judged against the standing IMU's vertical outside full navigation takes the
// course-heading build's gross outputs off one of its two drives (84 -> 20 outputs, roll/pitch
// 17.7 -> 17.2 %);
// the receivers' claims asked over longer windows where 30 s cannot tell give SARNEX outputs
// back (withheld 14.2 -> 12.6 %, valid 48.4 -> 49.8 %, its position and velocity shares beyond
// 5.5 / 11.1 -> 5.2 / 10.8 %). brantel_dev's vertical Coriolis drift, judged against its down
// sigmas without receiver positions, withholds 529 more outputs within their sigmas for 197 more
// beyond (withheld 5.7 -> 6.2 %, valid 48.6 -> 48.1 %): the price of no longer flagging valid
// the heights it carries 20-180 m off over outages on the bench drives (0112, 0166: 5917 and
// 3895 gross outputs -> 1 and 0), held here just over what it gives.
// SARNEX's standing drift, judged once the receivers have fallen silent, and its levelling's wait
// for a braking its records still hold take off what it carried beyond its sigmas (positions 5.2
// -> 4.0 %, roll/pitch 15.0 -> 14.5 %, gross outputs 1084 -> 401; withheld and valid shares as
// they were): its caps follow, just over what it gives.
// SARNEX's velocities that rest on range rates holding to their own claims are no longer withheld
// where the solutions claim better than they are and no window can tell the filter's error (drive
// 15: 2703 velocities given back, 85 of them beyond three sigma): withheld 12.6 -> 10.5 %, valid
// 49.8 -> 51.5 %, velocity beyond 10.8 -> 10.6 %; its withheld and valid caps follow.
// The judge now reads an output brantel_gnss_ins_dev's filter withholds by what it carries (its
// attitude with its sigmas; its zeroed position and velocity are no navigation) instead of
// counting it as caught: the attitudes it withholds within their sigmas count as withheld
// (dual 7.3 -> 7.5 %, course 7.3 -> 10.2 %). The build did not change; its caps follow the
// honest count, just over what it gives.
// brantel_dev's correction not yet fed into its outputs, judged after any loss of the positions
// over 3 s (not 30 s only), withholds the outputs of the receivers' return that lie beyond three
// sigma: valid 48.1 -> 47.99 %, beyond 3.8 / 18.1 / 2.0 -> 3.6 / 17.9 / 1.9 %, its gross outputs
// 72 -> 64, withheld 6.2 % as it was; its floor follows, just under what it gives.
// brantel_gnss_ins_dev's velocity at a stand without receivers, beyond its sigmas, withholds
// drive 9's stand through its 17-s outage (20.0-30.4 s): 105 outputs, every one beyond three
// sigma by drivecompare (14 beyond 3 m), which the judge reads by their attitude alone as right
// (dual antenna: withheld 8.0 -> 8.05 %, valid 72.5 -> 72.45 %); its caps follow, just over
// and under what it gives.
// brantel_gnss_ins_dev's course check on a heading from the course, on straights, withholds the
// outputs while the course there contradicts the yaw (not where the antennas aid it): course
// valid 50.5 -> 49.85 %, beyond 4.1 / 17.2 / 0.7 -> 3.9 / 17.0 / 0.5 %, withheld 10.2 -> 9.6 %.
// Its valid floor follows, just under what it gives.
const BuildCaps kCaps[] = {
    // 0.3 / 3.5 / 18.8 / 2.5 % beyond, 2 drives, 8.05 % withheld, 72.45 % valid
    {"brantel_gnss_ins_dev_dual", {1.0, 4.5, 19.0, 3.0}, 2, 8.1, 72.4, 1},
    // 0.3 / 3.9 / 17.0 / 0.5 %, 1 drive, 9.6 %, 49.85 %
    {"brantel_gnss_ins_dev_course", {0.5, 4.5, 17.5, 1.0}, 1, 10.5, 49.8, 1},
    // 3.6 / 17.9 / 1.9 / 1.4 %, 1 drive, 6.2 %, 47.99 %
    {"brantel_dev", {4.0, 18.5, 2.5, 1.5}, 1, 6.5, 47.9, 1},
    // 4.0 / 10.6 / 14.5 / 5.7 %, 2 drives, 10.5 %, 51.5 %
    {"sarnex_1103", {4.5, 11.0, 15.0, 6.0}, 2, 11.0, 51.0, 1},
};

// One test for every build: registered case by case, each would run the whole set again.
TEST(CampaignCiSet, EveryBuildKeepsItsCaps) {
    const CampaignTotals& set = ci_set();
    ASSERT_EQ(set.drives_run, static_cast<std::size_t>(kDrives));
    ::testing::Test::RecordProperty("campaign", terminal_table(set));
    for (const BuildCaps& caps : kCaps) {
        SCOPED_TRACE(caps.name);
        ASSERT_TRUE(set.by_build.contains(caps.name));
        const Totals& t = set.by_build.at(caps.name).at("all");
        EXPECT_EQ(t.runs, static_cast<std::size_t>(kDrives));
        for (const Quantity q : drivecompare::quantities)
            EXPECT_LE(t.beyond_percent(q), caps.beyond_percent[static_cast<std::size_t>(q)])
                << drivecompare::quantity_name(q) << ": share of valid outputs beyond 3 sigma, %";
        EXPECT_LE(t.drives_with_gross, caps.drives_with_gross)
            << "drives with valid outputs beyond 3 sigma and 3 m / 2 deg";
        EXPECT_LE(t.withheld_percent(), caps.withheld_percent) << "share withheld, %";
        EXPECT_GE(t.valid_percent(), caps.valid_percent_floor) << "share of outputs valid, %";
        EXPECT_LE(t.failed_runs, caps.refused_or_failed_runs) << "runs refused or failed";
        for (const std::string& f : t.failures) std::cout << caps.name << ": " << f << '\n';
    }
}

// Every output a build's filter withheld is told by the rule of its own that decided (its
// device's state or one of its monitors, as the build's list names them), none by the filter as
// a whole; and on this set the monitors of each build withhold outputs after the start allowance
// (the dual-antenna build's device aligns within it).
TEST(CampaignCiSet, EveryOutputAFilterWithheldIsToldByTheRuleThatDecided) {
    const CampaignTotals& set = ci_set();
    ASSERT_GT(set.drives_with_rules, 0u);
    for (const CampaignBuild& build : campaign_builds()) {
        SCOPED_TRACE(build.key);
        ASSERT_TRUE(set.rules_by_build.contains(build.key));
        const auto& rules = set.rules_by_build.at(build.key);
        const auto withheld = [&](const std::string& rule) {
            const auto it = rules.find(rule);
            return it == rules.end() ? std::size_t{0} : it->second.withheld.withheld;
        };
        EXPECT_EQ(withheld("filter"), 0u) << "outputs the filter withheld under no rule of its own";
        std::size_t by_monitors = 0;
        for (const JudgedRule& r : judged_rules())
            if (!r.builds.empty() && judged_for(r, build.plugin) &&
                !std::string(r.key).starts_with("device_"))
                by_monitors += withheld(r.key);
        EXPECT_GT(by_monitors, 0u);
    }
}

}  // namespace
