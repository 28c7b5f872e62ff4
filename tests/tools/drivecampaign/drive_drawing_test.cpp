// The campaign's drawer: the same seed gives the same drives and recordings, every drive it draws
// is one drivegen makes, and its draws reach every condition class it names.

#include "tools/drivecampaign/drive_drawing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "sim/brantel_dev/filter/filter_settings.h"
#include "sim/brantel_gnss_ins/filter/filter_settings.h"
#include "sim/sarnex/ekf/error_state.h"
#include "sim/sarnex/records/filter_configuration.h"
#include "support/case_name.h"
#include "tools/drivecampaign/campaign_manifest.h"
#include "tools/drivecampaign/child_process.h"
#include "tools/drivegen/scenario.h"

namespace {

using namespace drivecampaign;
namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path fresh_folder(const std::string& name) {
    const fs::path folder = fs::path(::testing::TempDir()) /
                            ("drivecampaign_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(folder);
    return folder;
}

TEST(DriveDrawing, TheSameSeedDrawsTheSameCampaign) {
    const fs::path a = fresh_folder("a"), b = fresh_folder("b"), c = fresh_folder("c");
    ASSERT_EQ(write_campaign(a, 7001, 12, DriveSize::ci), "");
    ASSERT_EQ(write_campaign(b, 7001, 12, DriveSize::ci), "");
    ASSERT_EQ(write_campaign(c, 7002, 12, DriveSize::ci), "");
    EXPECT_EQ(text_of(a / "manifest.csv"), text_of(b / "manifest.csv"));
    EXPECT_NE(text_of(a / "manifest.csv"), text_of(c / "manifest.csv"));
    for (int n = 1; n <= 12; ++n) {
        const std::string drive = drive_name(n);
        EXPECT_EQ(text_of(drive_folder(a, drive) / "scenario.json"),
                  text_of(drive_folder(b, drive) / "scenario.json"))
            << "drive " << drive;
    }
    // A drive does not depend on how many are drawn beside it.
    EXPECT_EQ(draw_drive(7001, 5, DriveSize::ci).scenario,
              draw_drive(7001, 5, DriveSize::ci).scenario);
    for (const fs::path& f : {a, b, c}) fs::remove_all(f);
}

// The report reads each drive's start back from the scenario the campaign wrote.
TEST(DriveDrawing, TheStartLatitudeReadsBackFromTheScenario) {
    const fs::path a = fresh_folder("latitude");
    ASSERT_EQ(write_campaign(a, 7001, 2, DriveSize::ci), "");
    for (int n = 1; n <= 2; ++n) {
        const auto latitude = start_latitude_deg(a, drive_name(n));
        ASSERT_TRUE(latitude.has_value()) << "drive " << n;
        const DrawnDrive drawn = draw_drive(7001, n, DriveSize::ci);
        EXPECT_EQ(*latitude, drawn.scenario["start"]["latitude_deg"].get<double>());
    }
    EXPECT_FALSE(start_latitude_deg(a, drive_name(3)).has_value());
    fs::remove_all(a);
}

TEST(DriveDrawing, TheSameSeedMakesTheSameRecordings) {
    const fs::path a = fresh_folder("rec_a"), b = fresh_folder("rec_b");
    ASSERT_EQ(write_campaign(a, 7001, 3, DriveSize::ci), "");
    ASSERT_EQ(write_campaign(b, 7001, 3, DriveSize::ci), "");
    for (const fs::path& campaign : {a, b}) {
        const fs::path folder = drive_folder(campaign, drive_name(3));
        ASSERT_EQ(run_program(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, folder,
                              folder / "drivegen.log"),
                  0)
            << text_of(folder / "drivegen.log");
    }
    const fs::path one = drive_folder(a, drive_name(3)), two = drive_folder(b, drive_name(3));
    EXPECT_GT(fs::file_size(one / "drive.bin"), 100000u);
    EXPECT_TRUE(text_of(one / "drive.bin") == text_of(two / "drive.bin"));
    EXPECT_TRUE(text_of(one / "truth.csv") == text_of(two / "truth.csv"));
    for (const fs::path& f : {a, b}) fs::remove_all(f);
}

// Every drive drawn is one drivegen accepts, the CI set's as well as the bench campaign's.
TEST(DriveDrawing, EveryDrawnDriveIsAScenario) {
    for (const DriveSize size : {DriveSize::ci, DriveSize::bench}) {
        for (int n = 1; n <= 400; ++n) {
            const DrawnDrive d = draw_drive(11, n, size);
            const drivegen::ScenarioLoad load = drivegen::parse_scenario(d.scenario);
            ASSERT_TRUE(load.ok) << "drive " << n << ": " << load.error << "\n"
                                 << d.scenario.dump(2);
        }
    }
}

struct ClassCase {
    const char* name;
    const char* condition_class;
};
using case_name::PrintTo;

constexpr ClassCase kClasses[] = {
    {"start_rest", "start:rest"},
    {"start_speed", "start:speed"},
    {"start_turn", "start:turn"},
    {"start_braking", "start:braking"},
    {"start_reversing", "start:reversing"},
    {"start_after_gap", "start:after_gap"},
    {"town", "route:town"},
    {"highway", "route:highway"},
    {"climbs", "route:climbs"},
    {"hairpins", "route:hairpins"},
    {"reversing", "route:reversing"},
    {"creeping", "route:creeping"},
    {"long_stop", "route:long_stop"},
    {"receivers_1hz", "gnss_rate:1Hz"},
    {"receivers_2hz", "gnss_rate:2Hz"},
    {"receivers_5hz", "gnss_rate:5Hz"},
    {"receivers_10hz", "gnss_rate:10Hz"},
    {"receivers_20hz", "gnss_rate:20Hz"},
    {"outage_long", "gnss:outage_long"},
    {"outage_at_stop", "gnss:outage_at_stop"},
    {"one_receiver_silent", "gnss:one_receiver_silent"},
    {"one_receiver_never_heard", "gnss:one_receiver_never_heard"},
    {"satellites_dropping", "gnss:satellites_dropping"},
    {"multipath_jumps", "gnss:multipath_jumps"},
    {"noise_over_claim", "gnss:noise_over_claim"},
    {"imu_worse_grade", "imu:worse_grade"},
    {"imu_400hz", "imu_rate:400Hz"},
    {"imu_turned", "imu:turned"},
    {"far_lever_arms", "imu:far_lever_arms"},
    {"recorder_gaps", "recorder:gaps"},
    {"recorder_jitter", "recorder:jitter"},
    {"clock_offset", "recorder:clock_offset"},
    {"south", "place:south"},
    {"antimeridian", "place:antimeridian"},
    {"week_end", "time:week_end"},
    {"clean", "clean"},
};

class DrawnClasses : public ::testing::TestWithParam<ClassCase> {};

// The IMU's grade against the priors the builds state for theirs: on a drive of the base grade
// every bias lies within one and a half of the smallest of those prior sigmas (a draw of the
// grade every build is made for), and on a worse one (its noise says how much worse) within that
// many times more. Drawn with the accelerometer biases 2.5 times the prior SARNEX and brantel_dev
// state, the campaign's clean drives held an IMU worse than theirs.
struct ImuPriors {
    double accel_bias_m_s2;
    double gyro_bias_rad_s;
};

ImuPriors smallest_builds_priors() {
    const brantel_dev::FilterSettings dev = brantel_dev::default_filter_settings();
    brantel_gnss_ins::FilterSettings gnss_ins{};
    brantel_gnss_ins::set_default_parameters(gnss_ins);
    const sarnex::FilterConfiguration sarnex = sarnex::default_filter_configuration();
    return {std::min({dev.accel_bias_prior_sigma, gnss_ins.initial_accel_bias_sigma,
                      sarnex.initial_sigma[sarnex::state_index(sarnex::ES_ACCEL_BIAS)]}),
            std::min({dev.gyro_bias_prior_sigma, gnss_ins.initial_gyro_bias_sigma,
                      sarnex.initial_sigma[sarnex::state_index(sarnex::ES_GYRO_BIAS)]})};
}

double largest_axis(const nlohmann::json& three) {
    double largest = 0.0;
    for (const auto& v : three) largest = std::max(largest, std::fabs(v.get<double>()));
    return largest;
}

TEST(DriveDrawing, TheBaseImuGradeIsOneTheBuildsAreMadeFor) {
    const ImuPriors prior = smallest_builds_priors();
    ASSERT_GT(prior.accel_bias_m_s2, 0.0);
    std::vector<DrawnDrive> drives;
    for (int n = 1; n <= 300; ++n) drives.push_back(draw_drive(2026, n, DriveSize::bench));
    auto worse = [](const DrawnDrive& d) {
        return std::find(d.classes.begin(), d.classes.end(), "imu:worse_grade") != d.classes.end();
    };
    auto accel_noise = [](const DrawnDrive& d) {
        return d.scenario["imu"]["accel_noise_m_s_per_sqrt_s"].get<double>();
    };
    const auto base = std::find_if_not(drives.begin(), drives.end(), worse);
    ASSERT_NE(base, drives.end());
    int worse_drives = 0, beyond_accel = 0, beyond_gyro = 0;
    for (const DrawnDrive& d : drives) {
        // A worse grade's noise is its factor over the base's, the same on every base drive.
        const double grade = accel_noise(d) / accel_noise(*base);
        if (worse(d)) {
            ++worse_drives;
            EXPECT_GE(grade, 2.0);
            EXPECT_LE(grade, 5.0);
        } else {
            EXPECT_EQ(grade, 1.0);
        }
        const nlohmann::json& imu = d.scenario["imu"];
        beyond_accel += largest_axis(imu["accel_bias_m_s2"]) > 1.5 * grade * prior.accel_bias_m_s2;
        beyond_gyro += largest_axis(imu["gyro_bias_rad_s"]) > 1.5 * grade * prior.gyro_bias_rad_s;
    }
    EXPECT_GT(worse_drives, 30);
    EXPECT_EQ(beyond_accel, 0) << "drives with an accelerometer bias beyond the grade's priors";
    EXPECT_EQ(beyond_gyro, 0) << "drives with a gyro bias beyond the grade's priors";
}

// Over the bench campaign's first 300 drives of a seed each class is drawn, on a few drives at
// least: a class the campaign names but never draws would report nothing.
TEST_P(DrawnClasses, AreDrawnOnSeveralDrives) {
    int drives = 0;
    for (int n = 1; n <= 300; ++n) {
        const DrawnDrive d = draw_drive(70, n, DriveSize::bench);
        for (const std::string& c : d.classes) drives += c == GetParam().condition_class ? 1 : 0;
    }
    EXPECT_GE(drives, 5) << GetParam().condition_class;
}

INSTANTIATE_TEST_SUITE_P(Table, DrawnClasses, ::testing::ValuesIn(kClasses), case_name::ByName());

// A drive whose recording starts in motion starts it where the vehicle moves: the scenario's
// segments before the recording's start end moving.
TEST(DriveDrawing, AStartInMotionStartsTheRecordingInMotion) {
    for (int n = 1; n <= 200; ++n) {
        const DrawnDrive d = draw_drive(3, n, DriveSize::ci);
        const bool in_motion =
            d.classes.front() != "start:rest" && d.classes.front() != "start:after_gap";
        const double starts = d.scenario.contains("recorder")
                                  ? d.scenario["recorder"].value("starts_at_s", 0.0)
                                  : 0.0;
        EXPECT_EQ(in_motion, starts > 0.0) << "drive " << n << " " << d.classes.front();
        if (!in_motion) continue;
        double t = 0.0, speed = 0.0;
        for (const auto& s : d.scenario["segments"]) {
            if (t + s["duration_s"].get<double>() > starts) {
                // The segment the recording starts in: at rest only a static one.
                EXPECT_NE(s["type"], "static") << "drive " << n;
                break;
            }
            t += s["duration_s"].get<double>();
            if (s["type"] == "accelerate") speed = s["target_speed_m_s"];
        }
        EXPECT_NE(speed, 0.0) << "drive " << n << " " << d.classes.front();
    }
}

}  // namespace
