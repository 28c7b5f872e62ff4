// The campaign's missed targets joined to their documented causes: hand-made drive figures whose
// shares are counted by hand, a cause named only where its drives hold most of what misses, and
// the real table's pages found in the docs.

#include "tools/drivecampaign/target_misses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/case_name.h"
#include "tools/drivecampaign/campaign_builds.h"

namespace {

using namespace drivecampaign;
using case_name::PrintTo;

// The miss of `target` over `scope`, or the end of `misses`.
std::vector<TargetMiss>::const_iterator miss_of(const std::vector<TargetMiss>& misses,
                                                const std::string& scope, Target target) {
    return std::ranges::find_if(
        misses, [&](const TargetMiss& m) { return m.scope == scope && m.target == target; });
}

// The first cause named for `miss` whose words hold `words`, or the end of its causes.
std::vector<NamedCause>::const_iterator cause_named(const TargetMiss& miss,
                                                    const std::string& words) {
    return std::ranges::find_if(miss.causes, [&](const NamedCause& n) {
        return std::string(n.cause->cause).find(words) != std::string::npos;
    });
}

// A run of 100 valid roll/pitch outputs, `beyond` of them beyond three sigma, on a drive of
// `classes` (space separated).
DriveRun drive(const std::string& classes, std::size_t beyond) {
    DriveRun d;
    std::istringstream in(classes);
    for (std::string c; in >> c;) d.classes.push_back(c);
    d.run.build = "sarnex_1103";
    d.run.figures[Quantity::roll_pitch] = {100, beyond, 0.0, 0};
    return d;
}

const std::vector<TargetCause>& causes() {
    static const std::vector<TargetCause> table{
        {"sarnex_1103", Target::roll_pitch, {}, "on every drive", "docs/a.md#every"},
        {"", Target::roll_pitch, {"imu:worse_grade"}, "a worse IMU", "docs/b.md#worse"},
        {"brantel_dev", Target::roll_pitch, {"route:town"}, "another build's", "docs/c.md#town"},
        {"", Target::roll_pitch, {"route:long_stop+gnss:outage_at_stop"}, "a stop unaided",
         "docs/d.md#stop"},
    };
    return table;
}

struct MissCase {
    const char* name;
    std::vector<DriveRun> drives;
    const char* scope;
    bool misses;
    double figure_percent;
    std::vector<std::string> named;
    double unknown_percent;
};

const MissCase miss_cases[] = {
    // 34 of 300 beyond; the clean drives alone 10 %, over the 2 % and over half the figure; what
    // is left over them, 1.3 points, lies within the target.
    {"cause_on_every_drive_seen_on_the_clean_drives",
     {drive("clean", 10), drive("clean", 10), drive("route:town", 14)},
     "all", true, 100.0 * 34 / 300, {"on every drive"}, 0.0},
    // The worse IMU's drive holds 30 of the 31; the other drives, 1 of 200, meet the target.
    {"cause_of_a_class_holding_most",
     {drive("imu:worse_grade", 30), drive("route:town", 1), drive("clean", 0)},
     "all", true, 100.0 * 31 / 300, {"a worse IMU"}, 0.0},
    // It holds 30 of 50; without its drive 20 of 200 are left, over the 2 %.
    {"cause_leaving_a_rest_not_known",
     {drive("imu:worse_grade", 30), drive("route:town", 20), drive("clean", 0)},
     "all", true, 100.0 * 50 / 300, {"a worse IMU"}, 10.0},
    // 10 of 30: not most, so not named.
    {"cause_holding_less_than_half_not_named",
     {drive("imu:worse_grade", 10), drive("route:town", 20), drive("clean", 0)},
     "all", true, 10.0, {}, 10.0},
    // Its two drives hold 24 of the 32, but give 12 % where the town's gives 8 %: the condition
    // does not make most of it.
    {"cause_whose_drives_hold_most_without_doubling_the_rate_not_named",
     {drive("imu:worse_grade", 12), drive("imu:worse_grade", 12), drive("route:town", 8)},
     "all", true, 100.0 * 32 / 300, {}, 100.0 * 32 / 300},
    // Its own class is all its drives: judged against the campaign's other drives, 12 % against
    // 8 %, not named; 30 % against 1 % is.
    {"cause_in_its_own_class_against_the_other_drives_not_named",
     {drive("imu:worse_grade", 12), drive("route:town", 8)}, "imu:worse_grade", true, 12.0, {},
     12.0},
    {"cause_in_its_own_class_against_the_other_drives",
     {drive("imu:worse_grade", 30), drive("route:town", 1)}, "imu:worse_grade", true, 30.0,
     {"a worse IMU"}, 0.0},
    // brantel_dev's cause of town drives says nothing of SARNEX.
    {"another_builds_cause_not_named",
     {drive("route:town", 20), drive("clean", 0)}, "all", true, 10.0, {}, 10.0},
    // The clean drives within the target: the cause on every drive is not shown there.
    {"cause_on_every_drive_unseen_on_clean_drives_within_the_target",
     {drive("clean", 1), drive("route:town", 20)}, "all", true, 10.5, {}, 10.5},
    // In the town class 6 of 100; the clean drives' 4 % is over half of it but within the
    // class's 5 %: the cause on every drive does not miss it there.
    {"cause_on_every_drive_whose_clean_drives_meet_the_target_not_named",
     {drive("clean", 4), drive("route:town", 6)}, "route:town", true, 6.0, {}, 6.0},
    // A cause of two classes acts only on the drives that draw both.
    {"cause_of_two_classes_on_a_drive_of_one_not_named",
     {drive("route:long_stop", 30), drive("route:long_stop gnss:outage_at_stop", 10),
      drive("clean", 0)},
     "route:long_stop", true, 20.0, {}, 20.0},
    {"cause_of_two_classes_on_a_drive_of_both",
     {drive("route:long_stop", 2), drive("route:long_stop gnss:outage_at_stop", 30),
      drive("clean", 0)},
     "route:long_stop", true, 16.0, {"a stop unaided"}, 0.0},
    // The worse IMU's drive holds 60 of the 110, at 60 % against the others' 25 %; the stop's 50
    // are not most of them. Of what the worse IMU leaves the stop holds all, against the drive
    // free of both (none): nothing is left unknown.
    {"two_causes_each_hidden_by_the_others_drives",
     {drive("route:hairpins imu:worse_grade", 60),
      drive("route:hairpins route:long_stop gnss:outage_at_stop", 50), drive("route:hairpins", 0)},
     "route:hairpins", true, 100.0 * 110 / 300, {"a worse IMU", "a stop unaided"}, 0.0},
    // 4 of 100 on the class: within its 5 %, so the class names nothing.
    {"class_within_its_targets_names_nothing",
     {drive("route:town", 4), drive("clean", 0)}, "route:town", false, 0.0, {}, 0.0},
};

class MissJoin : public ::testing::TestWithParam<MissCase> {};

TEST_P(MissJoin, NamesTheCauseTheFiguresShow) {
    const MissCase& c = GetParam();
    const auto misses = target_misses(c.drives, "sarnex_1103", causes());
    const auto miss = miss_of(misses, c.scope, Target::roll_pitch);
    ASSERT_EQ(miss != misses.end(), c.misses);
    if (!c.misses) return;
    EXPECT_NEAR(miss->figure, c.figure_percent, 1e-9);
    std::vector<std::string> named;
    for (const NamedCause& n : miss->causes) named.push_back(n.cause->cause);
    EXPECT_EQ(named, c.named);
    EXPECT_NEAR(miss->unknown, c.unknown_percent, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, MissJoin, ::testing::ValuesIn(miss_cases), case_name::ByName());

TEST(TargetMisses, TheReportSaysTheCauseItsShareAndPageOrThatItIsNotKnown) {
    const std::vector<DriveRun> drives{drive("imu:worse_grade", 30), drive("route:town", 20),
                                       drive("clean", 0)};
    const std::string text =
        target_misses_markdown(target_misses(drives, "sarnex_1103", causes()), "../");
    EXPECT_NE(text.find("- roll/pitch beyond 3 sigma 16.7 %: a worse IMU (60.0 % of them on "
                        "imu:worse_grade drives, the other drives 10.0 %; "
                        "[docs/b.md](../docs/b.md#worse)); the rest, without those drives "
                        "10.0 %: cause not known\n"),
              std::string::npos)
        << text;
    // The town class: 20 of 100, no cause of SARNEX's on its drives.
    EXPECT_NE(text.find("- cause not known: route:town roll/pitch 20.0 %"), std::string::npos)
        << text;
    // The worse IMU's class, 30 %, under its cause; the clean drives meet the class targets.
    EXPECT_NE(text.find("imu:worse_grade roll/pitch 30.0 % (100.0 % on its drives, the others "
                        "10.0 %)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("clean roll/pitch"), std::string::npos) << text;
    EXPECT_NE(text.find("2 classes miss theirs"), std::string::npos) << text;
}

// brantel_gnss_ins_dev's valid velocities beyond three sigma as the bench campaign (seed 2026,
// 300 drives) counted them: on its 65 drives with 1-Hz receivers and on the others. The real
// table of causes names the 1-Hz receivers' epochs for them, and leaves nothing unknown: what
// the other drives hold lies within the 2 % target.
struct OneHertzVelocities {
    const char* name;
    std::size_t one_hertz_valid, one_hertz_beyond, others_valid, others_beyond;
};

const OneHertzVelocities one_hertz_velocities[] = {
    {"dual_antenna", 164178, 15396, 633223, 12434},
    {"heading_from_the_course", 155427, 15819, 530995, 9025},
};

class OneHertzVelocityCause : public ::testing::TestWithParam<OneHertzVelocities> {};

TEST_P(OneHertzVelocityCause, IsNamedOverEveryDriveAndInItsClass) {
    const OneHertzVelocities& c = GetParam();
    const auto run = [](const char* classes, std::size_t valid, std::size_t beyond) {
        DriveRun d = drive(classes, 0);
        d.run.build = "brantel_gnss_ins_dev_dual";
        d.run.figures[Quantity::velocity] = {valid, beyond, 0.0, 0};
        return d;
    };
    const std::vector<DriveRun> drives{
        run("gnss_rate:1Hz route:town", c.one_hertz_valid, c.one_hertz_beyond),
        run("gnss_rate:5Hz route:town", c.others_valid, c.others_beyond)};
    const auto misses = target_misses(drives, "brantel_gnss_ins_dev", target_causes());
    for (const char* scope : {"all", "gnss_rate:1Hz"}) {
        SCOPED_TRACE(scope);
        const auto miss = miss_of(misses, scope, Target::velocity);
        ASSERT_NE(miss, misses.end());
        ASSERT_EQ(miss->causes.size(), 1u);
        EXPECT_NE(std::string(miss->causes[0].cause->cause).find("1-Hz receivers"),
                  std::string::npos);
        EXPECT_EQ(miss->unknown, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Campaign, OneHertzVelocityCause, ::testing::ValuesIn(one_hertz_velocities),
                         case_name::ByName());

// brantel_dev's valid positions on five of the campaign's clean drives (bench, seed 2026): 0021,
// 0269 and 0275, 6.4, 0.9 and 12.4 % beyond three sigma, nearly all heights, which moved to
// 85 deg fall to 0.2, 0 and 4.0 %; 0059 and 0082 none; beside two outage drives at 4 %. The
// report names the vertical Coriolis acceleration the strapdown leaves out, a cause on every
// drive, for the campaign and for the clean class.
TEST(TargetCauses, BrantelDevPositionsOnTheCleanDrivesAreTheVerticalCoriolisLeftOut) {
    const auto positions = [](const std::string& classes, std::size_t valid, std::size_t beyond) {
        DriveRun d = drive(classes, 0);
        d.run.build = "brantel_dev";
        d.run.figures[Quantity::position] = {valid, beyond, 0.0, 0};
        return d;
    };
    const std::vector<DriveRun> drives{
        positions("clean route:country", 20689, 1332), positions("clean route:town", 22854, 196),
        positions("clean route:country", 69509, 8601), positions("clean route:country", 15184, 0),
        positions("clean route:town", 20148, 0),       positions("gnss:outage_short", 10000, 400),
        positions("gnss:outage_long", 10000, 400)};
    const auto misses = target_misses(drives, "brantel_dev", target_causes());
    for (const std::string scope : {"all", "clean"}) {
        SCOPED_TRACE(scope);
        const auto miss = miss_of(misses, scope, Target::position);
        ASSERT_NE(miss, misses.end());
        const auto named = std::ranges::find_if(miss->causes, [](const NamedCause& n) {
            return n.cause->drives.empty() &&
                   std::string(n.cause->cause).find("vertical Coriolis") != std::string::npos;
        });
        ASSERT_NE(named, miss->causes.end());
        EXPECT_NEAR(named->part, 100.0 * 10129 / 148384, 1e-9);
    }
}

// brantel_gnss_ins_dev with the dual antenna on the bench campaign (seed 2026, 287 runs): the
// figures of the drives a cause acts on, of the other drives of the class, and of the rest. Each
// row's cause was measured on a drive with every error source off, the condition taken away one
// at a time (docs/validity.md); the report names it for the class where those drives show it.
struct CampaignPart {
    const char* classes;
    std::size_t runs;
    std::size_t valid;  // valid outputs of the group; every output, for the gross ones
    std::size_t beyond;
};

struct GnssInsCause {
    const char* name;
    Target target;
    std::vector<CampaignPart> parts;
    const char* scope;
    const char* said;  // words of the cause the report must name there
    double unknown;    // what the report still gives no cause for
};

const GnssInsCause gnss_ins_causes[] = {
    // Drives 0226 and 0037 (IMU turned 90 and -90 deg, the vehicle moving at the start): the yaw
    // stays 0.25-2 deg off at 0.04-0.17 deg; started at rest, 0 of 2,451 valid yaws beyond.
    {"turned_imu_yaw_after_a_course_at_a_moving_start",
     Target::yaw,
     {{"imu:turned start:speed", 1, 32582, 2478},
      {"imu:turned start:rest", 1, 43466, 1504},
      {"route:town start:rest", 1, 832317, 15776}},
     "imu:turned",
     "a quarter turn off",
     0.0},
    // Drive 0162 (21.5 deg N, a 167-s stop): 65.9 % of its valid roll/pitch beyond with every
    // error source off and no satellites dropped, 0 % moved to 75 deg N. The town drive the long
    // stop leaves, 10.4 %, lies within a point of the clean drives' 9.6 %: the Earth rate on every
    // drive, within the class's target over them.
    {"roll_pitch_of_the_satellites_dropping_drives_on_their_long_stops",
     Target::roll_pitch,
     {{"gnss:satellites_dropping route:long_stop", 1, 65680, 20478},
      {"gnss:satellites_dropping route:town", 1, 41693, 4350},
      {"route:long_stop", 1, 271061, 42541},
      {"clean", 1, 122896, 11768},
      {"route:town", 1, 407035, 44423}},
     "gnss:satellites_dropping",
     "the Earth rate left out",
     0.0},
    // 315 of the 387 gross outputs on the 60 runs of a worse IMU (0258, 0032: the velocity
    // across the body beyond its sigma before the position, through an outage).
    {"gross_outputs_of_a_worse_imu",
     Target::gross,
     {{"imu:worse_grade", 60, 309062, 315}, {"route:town", 227, 973040, 72}},
     "all",
     "an IMU worse",
     72.0},
};

std::vector<DriveRun> campaign_of(const std::vector<CampaignPart>& parts, Target target) {
    std::vector<DriveRun> runs;
    for (const CampaignPart& p : parts) {
        for (std::size_t i = 0; i < p.runs; ++i) {
            DriveRun d = drive(p.classes, 0);
            d.run.build = "brantel_gnss_ins_dev_dual";
            d.run.figures[Quantity::roll_pitch] = {};
            // The whole part on its first run: the shares are the part's, the counts a run are
            // the part's over its runs.
            const std::size_t valid = i == 0 ? p.valid : 0;
            const std::size_t beyond = i == 0 ? p.beyond : 0;
            if (target == Target::gross) {
                d.run.figures.outputs = valid;
                d.run.figures.gross = beyond;
            } else {
                d.run.figures[target == Target::yaw ? Quantity::yaw : Quantity::roll_pitch] = {
                    valid, beyond, 0.0, 0};
            }
            runs.push_back(d);
        }
    }
    return runs;
}

class GnssInsTargetCause : public ::testing::TestWithParam<GnssInsCause> {};

TEST_P(GnssInsTargetCause, IsNamedWhereItsDrivesShowIt) {
    const GnssInsCause& c = GetParam();
    const auto misses =
        target_misses(campaign_of(c.parts, c.target), "brantel_gnss_ins_dev", target_causes());
    const auto miss = miss_of(misses, c.scope, c.target);
    ASSERT_NE(miss, misses.end());
    EXPECT_TRUE(std::ranges::any_of(miss->causes, [&](const NamedCause& n) {
        return !n.cause->drives.empty() &&
               std::string(n.cause->cause).find(c.said) != std::string::npos;
    }));
    EXPECT_NEAR(miss->unknown, c.unknown, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Campaign, GnssInsTargetCause, ::testing::ValuesIn(gnss_ins_causes),
                         case_name::ByName());

// A brantel_dev drive of `classes` with `valid` velocities, `beyond` of them beyond three sigma.
DriveRun brantel_dev_velocities(const std::string& classes, std::size_t valid, std::size_t beyond) {
    DriveRun d = drive(classes, 0);
    d.run.build = "brantel_dev";
    d.run.figures[Quantity::velocity] = {valid, beyond, 0.0, 0};
    return d;
}

// brantel_dev's valid velocities as the bench campaign (seed 2026, 300 drives) counted them, on
// the drives of country or highway routes (12-32 m/s) and on the town drives, clean and not.
// Moved to 85 deg, three of its highway and country drives with no worse IMU (0162, 0195, 0218)
// keep none of theirs beyond three sigma. The real table names the vertical Coriolis
// acceleration for the faster routes beside the down velocity at rest on every drive, which
// leave nothing of the campaign's 20.1 % unknown.
TEST(TargetCauses, BrantelDevVelocitiesDrivingFastAreTheVerticalCoriolisLeftOut) {
    const std::vector<DriveRun> drives{brantel_dev_velocities("clean route:country", 354815, 56547),
                                       brantel_dev_velocities("clean route:town", 229726, 12721),
                                       brantel_dev_velocities("route:highway", 1657837, 478676),
                                       brantel_dev_velocities("route:town", 1343133, 172368)};
    const auto misses = target_misses(drives, "brantel_dev", target_causes());
    const auto miss = miss_of(misses, "all", Target::velocity);
    ASSERT_NE(miss, misses.end());
    const auto named = std::ranges::find_if(miss->causes, [](const NamedCause& n) {
        return !n.cause->drives.empty() &&
               std::string(n.cause->cause).find("vertical Coriolis") != std::string::npos;
    });
    ASSERT_NE(named, miss->causes.end());
    EXPECT_NEAR(named->part, 100.0 * (56547 + 478676) / 720312, 1e-9);
    EXPECT_EQ(miss->unknown, 0.0);
}

// brantel_dev's valid velocities on the bench campaign's satellites-dropping drives (seed 2026,
// 36 drives), split by the worse IMU and the faster routes, beside the clean drives. Nearly all
// of them are down velocities: on the country and highway drives the vertical Coriolis
// acceleration, on the worse IMU's its accelerometer biases, on the rest the device's down
// sigma at rest, the clean drives' 11.8 %. Neither condition alone gives twice the others'
// rate, each hiding in the other's drives; judged in turn, both show and nothing is left unknown.
TEST(TargetCauses, BrantelDevVelocitiesOfSatellitesDroppingAreTheFastRoutesAndTheWorseImu) {
    const std::vector<DriveRun> drives{
        brantel_dev_velocities("gnss:satellites_dropping imu:worse_grade route:highway", 16930,
                               2003),
        brantel_dev_velocities("gnss:satellites_dropping imu:worse_grade route:town", 116860,
                               38723),
        brantel_dev_velocities("gnss:satellites_dropping route:highway", 222818, 63158),
        brantel_dev_velocities("gnss:satellites_dropping route:town", 105107, 11182),
        brantel_dev_velocities("clean route:country", 354815, 56547),
        brantel_dev_velocities("clean route:town", 229726, 12721)};
    const auto misses = target_misses(drives, "brantel_dev", target_causes());
    const auto miss = miss_of(misses, "gnss:satellites_dropping", Target::velocity);
    ASSERT_NE(miss, misses.end());
    EXPECT_TRUE(cause_named(*miss, "at 12-32 m/s") != miss->causes.end());
    EXPECT_TRUE(cause_named(*miss, "an IMU worse") != miss->causes.end());
    EXPECT_TRUE(cause_named(*miss, "at rest a quarter") != miss->causes.end());
    EXPECT_EQ(miss->unknown, 0.0);
}

// brantel_dev's valid velocities on the bench campaign's drives with one receiver silent (seed
// 2026, 35 drives), grouped by the known conditions they draw and by their start within 15 deg of
// the equator or further off (10 and 40 deg stand for each), beside the clean drives. The faster
// routes hold 56.7 % of what lies beyond at 27.7 % against 23.5 %, the worse IMU 48.9 %: each
// hides in the other's drives, and against the class's drives free of both the faster routes
// fall short of twice too, since those hold drive 0252, a town drive at 13.5 deg N with 36.6 % of
// its velocities beyond (5,704 of 15,584; 106 once moved to 85 deg). Its town drives near the
// equator named, the three causes show in turn and nothing is left unknown.
TEST(TargetCauses, BrantelDevVelocitiesWithAReceiverSilentAreTheVerticalCoriolisAndTheWorseImu) {
    const auto run = [](const std::string& classes, double latitude_deg, std::size_t valid,
                        std::size_t beyond) {
        DriveRun d = brantel_dev_velocities("gnss:one_receiver_silent " + classes, valid, beyond);
        d.latitude_deg = latitude_deg;
        return d;
    };
    const double near = 10.0;
    const double far = 40.0;
    const std::vector<DriveRun> drives{
        run("route:country", far, 19570, 1007),
        run("route:country", near, 8910, 146),
        run("route:highway", far, 73333, 25732),
        run("route:highway gnss:outage_long gnss:outage_short", far, 11099, 110),
        run("route:highway gnss:outage_short", far, 11370, 1849),
        run("route:highway imu:worse_grade", far, 18897, 9132),
        run("route:highway imu:worse_grade gnss:noise_over_claim", far, 2973, 2204),
        run("route:highway imu:worse_grade gnss:outage_long", far, 10209, 3174),
        run("route:town", far, 34311, 2027),
        run("route:town gnss:outage_long gnss:outage_short", far, 16064, 601),
        run("route:town gnss:outage_long", near, 17011, 1874),
        run("route:town imu:worse_grade", far, 57313, 22458),
        run("route:town imu:worse_grade gnss:outage_long gnss:outage_short", near, 450, 450),
        run("route:town", near, 15584, 5704),
        brantel_dev_velocities("clean route:country", 354815, 56547),
        brantel_dev_velocities("clean route:town", 229726, 12721)};
    const auto misses = target_misses(drives, "brantel_dev", target_causes());
    const auto miss = miss_of(misses, "gnss:one_receiver_silent", Target::velocity);
    ASSERT_NE(miss, misses.end());
    EXPECT_TRUE(cause_named(*miss, "at 12-32 m/s") != miss->causes.end());
    EXPECT_TRUE(cause_named(*miss, "an IMU worse") != miss->causes.end());
    const auto town = cause_named(*miss, "in town near the equator");
    ASSERT_TRUE(town != miss->causes.end());
    // Of the town drives the other two leave, those near the equator hold 1,874 + 5,704.
    EXPECT_NEAR(town->part, 100.0 * (1874 + 5704) / (2027 + 601 + 1874 + 5704), 1e-9);
    EXPECT_EQ(miss->unknown, 0.0);
    const std::string text = target_misses_markdown(misses, "../");
    EXPECT_NE(text.find("route:town drives within 15 deg of the equator"), std::string::npos);
}

// A run of `build` with the valid velocities and yaws given, and of them those beyond three sigma.
DriveRun velocities_and_yaws(const std::string& build, const std::string& classes,
                             std::size_t velocities, std::size_t velocities_beyond,
                             std::size_t yaws, std::size_t yaws_beyond) {
    DriveRun d = drive(classes, 0);
    d.run.build = build;
    d.run.figures[Quantity::velocity] = {velocities, velocities_beyond, 0.0, 0};
    d.run.figures[Quantity::yaw] = {yaws, yaws_beyond, 0.0, 0};
    return d;
}

// The report names the device clock for the clock class's velocities and yaws, leaving none of
// either unknown.
void expect_the_clock_named(const std::vector<DriveRun>& drives, const std::string& build) {
    const auto misses = target_misses(drives, build, target_causes());
    for (const Target target : {Target::velocity, Target::yaw}) {
        const auto miss = miss_of(misses, "recorder:clock_offset", target);
        ASSERT_NE(miss, misses.end());
        EXPECT_TRUE(cause_named(*miss, "device clock") != miss->causes.end());
        EXPECT_EQ(miss->unknown, 0.0);
    }
}

// SARNEX's valid velocities and yaws on the 39 runs of the bench campaign (seed 2026, 300
// drives) with the device clock off GPS time: 86.6 % and 91.6 % of what lies beyond three sigma
// there is on the ten drives 0.01-0.04 s off, under the lag the clock check warns from; beside
// them the other drives' figures. The report names the clock for the class.
TEST(TargetCauses, SarnexVelocitiesAndYawsOnTheClockDrivesAreTheClocksLag) {
    expect_the_clock_named(
        {velocities_and_yaws("sarnex_1103", "recorder:clock_offset route:town", 261010, 55751,
                             278565, 42191),
         velocities_and_yaws("sarnex_1103", "route:town", 4538319, 150168, 5095160, 81657)},
        "sarnex_1103");
}

// brantel_gnss_ins_dev's valid velocities and yaws (dual antenna) on the bench campaign's runs
// with the device clock off GPS time (seed 2026, 300 drives) and on the others. Drive 0246, 0.02 s
// off, put right keeps none of its 1,182 yaws and 249 velocities beyond three sigma. Without the
// clock the report leaves the class's yaws (18.1 %) without a cause.
TEST(TargetCauses, GnssInsVelocitiesAndYawsOnTheClockDrivesAreTheClocksLag) {
    const std::string dual = "brantel_gnss_ins_dev_dual";
    expect_the_clock_named(
        {velocities_and_yaws(dual, "recorder:clock_offset route:town", 54344, 6862, 52562, 9496),
         velocities_and_yaws(dual, "route:town", 743057, 20968, 855803, 10262)},
        "brantel_gnss_ins_dev");
}

// brantel_gnss_ins_dev's valid roll/pitch (dual antenna) on the bench campaign's long-stop drives
// (seed 2026, 300 drives), the clean drives and the rest, each split at 35 deg from the equator.
// The long-stop drives nearer it hold 62 % of the class's beyond three sigma, at 27.3 % against
// 12.4 % on those further off; what those leave lies within the clean drives' 9.6 % and the
// class's target. Without the latitude the report leaves 9.1 points of the class unknown.
TEST(TargetCauses, GnssInsRollPitchOfTheLongStopsNearTheEquatorIsTheEarthRate) {
    const auto run = [](const std::string& classes, double latitude_deg, std::size_t valid,
                        std::size_t beyond) {
        DriveRun d = drive(classes, 0);
        d.run.build = "brantel_gnss_ins_dev_dual";
        d.run.figures[Quantity::roll_pitch] = {valid, beyond, 0.0, 0};
        d.latitude_deg = latitude_deg;
        return d;
    };
    const std::vector<DriveRun> drives{
        run("route:long_stop", 20.0, 131096, 38909), run("route:long_stop", -50.0, 159498, 17850),
        run("clean route:long_stop", -20.0, 11720, 144),
        run("clean route:long_stop", 50.0, 34427, 6116), run("clean", 20.0, 40674, 4784),
        run("clean", -50.0, 36075, 724),           run("route:town", -20.0, 254926, 32970),
        run("route:town", 50.0, 239949, 22063)};
    const auto misses = target_misses(drives, "brantel_gnss_ins_dev", target_causes());
    const auto miss = miss_of(misses, "route:long_stop", Target::roll_pitch);
    ASSERT_NE(miss, misses.end());
    EXPECT_EQ(miss->unknown, 0.0);
    const auto named = std::ranges::find_if(miss->causes, [](const NamedCause& n) {
        return n.cause->within_deg_of_equator > 0.0;
    });
    ASSERT_NE(named, miss->causes.end());
    EXPECT_NEAR(named->part, 100.0 * (38909 + 144) / (38909 + 17850 + 144 + 6116), 1e-9);
    const std::string text = target_misses_markdown(misses, "../");
    EXPECT_NE(text.find("drives within 35 deg of the equator"), std::string::npos);
}

// A drive whose start is not known, and one at 35 deg, lie outside the band the latitude bounds.
TEST(TargetCauses, ALatitudeBoundCauseLeavesDrivesOutsideItsBand) {
    const std::vector<TargetCause> table{
        {"sarnex_1103", Target::roll_pitch, {}, "near the equator", "docs/a.md#eq", "", 35.0}};
    std::vector<DriveRun> drives{drive("route:town", 60), drive("route:town", 60),
                                 drive("route:town", 10), drive("route:town", 20)};
    drives[0].latitude_deg = -34.9;
    drives[1].latitude_deg = 34.9;
    drives[2].latitude_deg = 35.0;
    const auto misses = target_misses(drives, "sarnex_1103", table);
    const auto miss = std::ranges::find_if(
        misses, [](const TargetMiss& m) { return m.scope == "all"; });
    ASSERT_NE(miss, misses.end());
    ASSERT_EQ(miss->causes.size(), 1u);
    EXPECT_NEAR(miss->causes[0].part, 100.0 * 120 / 150, 1e-9);
    EXPECT_NEAR(miss->causes[0].others, 15.0, 1e-9);
}

// A run of `judged` outputs judged for withholding, `withheld` of them withheld while right,
// `false_alarms` of those by `rule` (SARNEX's own condition flags unless named).
DriveRun withholding(const std::string& classes, std::size_t judged, std::size_t withheld,
                     std::size_t false_alarms, const std::string& rule = "device_condition") {
    DriveRun d = drive(classes, 0);
    d.run.figures.judged_for_withholding = judged;
    d.run.figures.withheld = withheld;
    if (false_alarms > 0) d.run.rules[rule].false_alarms = false_alarms;
    return d;
}

const std::vector<TargetCause>& withholding_causes() {
    static const std::vector<TargetCause> table{
        {"sarnex_1103", Target::withheld, {}, "the device's warnings", "docs/a.md#warnings",
         "device_condition"},
        {"", Target::withheld, {"gnss:noise_over_claim"}, "the claims", "docs/b.md#claims"},
    };
    return table;
}

struct WithheldCase {
    const char* name;
    std::vector<DriveRun> drives;
    const char* scope;
    std::vector<std::string> named;
    double unknown_percent;
};

const WithheldCase withheld_cases[] = {
    // 200 of the 300 withheld are the device's own flags; without them 10 % of 1000, within the
    // class's 10 %.
    {"rule_holding_most_of_what_is_withheld",
     {withholding("gnss:outage_short", 1000, 300, 200), withholding("clean", 1000, 0, 0)},
     "gnss:outage_short", {"the device's warnings"}, 0.0},
    // 160 of 300: named, and 140 of 1000 left over the class's target.
    {"rule_leaving_a_rest_not_known",
     {withholding("gnss:outage_short", 1000, 300, 160), withholding("clean", 1000, 0, 0)},
     "gnss:outage_short", {"the device's warnings"}, 14.0},
    // 150 of 300, not more than half: not named, whatever the share without them.
    {"rule_holding_half_not_named",
     {withholding("gnss:outage_short", 1000, 300, 150), withholding("clean", 1000, 0, 0)},
     "gnss:outage_short", {}, 30.0},
    // The claims' drives hold 500 of 650; the device's flags, 120, are not most of it over
    // every drive, so nothing is taken off what the claims leave: 150 of 2000.
    {"rule_holding_less_than_half_over_the_scope_not_taken_off",
     {withholding("gnss:noise_over_claim", 1000, 500, 0),
      withholding("gnss:outage_short", 1000, 150, 120), withholding("clean", 1000, 0, 0)},
     "all", {"the claims"}, 7.5},
    // Both named in the outage class (the device's flags 420 of 550, the claims' drive 400 of
    // them at 40 % against 15 %); the drive the claims leave keeps 30 of 1000 once the device's
    // flags are taken off, within the class's 10 %.
    {"rule_and_a_cause_of_some_drives_both_named",
     {withholding("gnss:noise_over_claim gnss:outage_short", 1000, 400, 300),
      withholding("gnss:outage_short", 1000, 150, 120), withholding("clean", 1000, 0, 0)},
     "gnss:outage_short", {"the device's warnings", "the claims"}, 0.0},
};

class WithheldJoin : public ::testing::TestWithParam<WithheldCase> {};

TEST_P(WithheldJoin, NamesTheRuleWhoseFalseAlarmsHoldMostOfIt) {
    const WithheldCase& c = GetParam();
    const auto misses = target_misses(c.drives, "sarnex_1103", withholding_causes());
    const auto miss = miss_of(misses, c.scope, Target::withheld);
    ASSERT_NE(miss, misses.end());
    std::vector<std::string> named;
    for (const NamedCause& n : miss->causes) named.push_back(n.cause->cause);
    EXPECT_EQ(named, c.named);
    EXPECT_NEAR(miss->unknown, c.unknown_percent, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, WithheldJoin, ::testing::ValuesIn(withheld_cases),
                         case_name::ByName());

// SARNEX's outputs withheld while right as the bench campaign (seed 2026, 300 drives) counted
// them on its 44 gnss:outage_short drives (165,596 of 962,842, 89,158 of them under the
// device's own warnings) and its 35 gnss:one_receiver_silent drives (72,655 of 563,769, 15,692).
// The real table names the device's warnings for the outages, which they leave within the
// class's 10 %, and nothing for the silent receiver, where they are a fifth.
TEST(TargetCauses, SarnexOutagesWithheldAreTheDevicesOwnWarnings) {
    const std::vector<DriveRun> drives{
        withholding("gnss:outage_short", 962842, 165596, 89158),
        withholding("gnss:one_receiver_silent", 563769, 72655, 15692)};
    const auto misses = target_misses(drives, "sarnex_1103", target_causes());
    const auto withheld_in = [&](const std::string& scope) {
        const auto miss = miss_of(misses, scope, Target::withheld);
        EXPECT_NE(miss, misses.end()) << scope;
        return miss;
    };
    const auto outages = withheld_in("gnss:outage_short");
    ASSERT_NE(outages, misses.end());
    ASSERT_EQ(outages->causes.size(), 1u);
    EXPECT_STREQ(outages->causes[0].cause->rule, "device_condition");
    EXPECT_NEAR(outages->causes[0].part, 100.0 * 89158 / 165596, 1e-9);
    EXPECT_EQ(outages->unknown, 0.0);
    const auto silent = withheld_in("gnss:one_receiver_silent");
    ASSERT_NE(silent, misses.end());
    EXPECT_TRUE(silent->causes.empty());
    const std::string text = target_misses_markdown(misses, "../");
    EXPECT_NE(text.find("gnss:outage_short withheld 17.2 % (53.8 % of them its false alarms, "
                        "without them 7.9 %)"),
              std::string::npos)
        << text;
}

// The outputs withheld while right as the bench campaign (seed 2026) counted them: SARNEX's on
// its recorder:clock_offset drives (100,815 of 781,631, 71,916 of them under the clock's lag) and
// its recorder:gaps drives (69,884 of 697,225, 35,880 waiting for the comeback after a gap);
// brantel_gnss_ins_dev's on its clock drives (campaign r17: 19,463 of 154,958, 14,237 under the
// clock's lag, with the dual antenna; 14,346 of 142,780, 9,704, with the heading from the
// course). The real table names the runner's pass for each, and what is left lies within the
// class's 10 %.
struct RunnerPassCase {
    const char* name;
    const char* plugin;
    const char* scope;
    std::size_t judged, withheld, false_alarms;
    const char* rule;
};

TEST(TargetCauses, ClockOffsetsAndGapsWithheldAreTheRunnersPasses) {
    const RunnerPassCase cases[] = {
        {"sarnex clock offsets", "sarnex_1103", "recorder:clock_offset", 781631, 100815, 71916,
         "clock_lag"},
        {"sarnex gaps", "sarnex_1103", "recorder:gaps", 697225, 69884, 35880, "comeback_after_gap"},
        {"gnss_ins dual antenna clock offsets", "brantel_gnss_ins_dev", "recorder:clock_offset",
         154958, 19463, 14237, "clock_lag"},
        {"gnss_ins course clock offsets", "brantel_gnss_ins_dev", "recorder:clock_offset", 142780,
         14346, 9704, "clock_lag"},
    };
    for (const RunnerPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DriveRun> drives{
            withholding(c.scope, c.judged, c.withheld, c.false_alarms, c.rule)};
        const auto misses = target_misses(drives, c.plugin, target_causes());
        const auto miss = miss_of(misses, c.scope, Target::withheld);
        ASSERT_NE(miss, misses.end());
        ASSERT_EQ(miss->causes.size(), 1u);
        EXPECT_STREQ(miss->causes[0].cause->rule, c.rule);
        EXPECT_NEAR(miss->causes[0].part, 100.0 * c.false_alarms / c.withheld, 1e-9);
        EXPECT_EQ(miss->unknown, 0.0);
    }
}

// A page's anchor as the headings of markdown pages make it: lower case, spaces to hyphens,
// other punctuation dropped.
std::string anchor_of(const std::string& heading) {
    std::string anchor;
    for (const char ch : heading) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || ch == '-' || ch == '_') anchor += static_cast<char>(std::tolower(c));
        else if (ch == ' ') anchor += '-';
    }
    return anchor;
}

bool page_has_anchor(const std::filesystem::path& page, const std::string& anchor) {
    std::ifstream in(page);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("#")) continue;
        const auto text = line.find_first_not_of("# ");
        if (text != std::string::npos && anchor_of(line.substr(text)) == anchor) return true;
    }
    return false;
}

TEST(TargetCauses, EveryCauseNamesABuildAndAHeadingOfAPageThatHoldsIt) {
    for (const TargetCause& c : target_causes()) {
        SCOPED_TRACE(c.cause);
        if (*c.plugin) {
            EXPECT_TRUE(std::ranges::any_of(campaign_builds(), [&](const CampaignBuild& b) {
                return std::string(b.plugin) == c.plugin;
            }));
        }
        const std::string page = c.page;
        const auto hash = page.find('#');
        ASSERT_NE(hash, std::string::npos);
        EXPECT_TRUE(page_has_anchor(std::filesystem::path(ZEB_SOURCE_DIR) / page.substr(0, hash),
                                    page.substr(hash + 1)))
            << page;
    }
}

}  // namespace
