// The caller's result lines and how it finds its run's folder, on records and folders made
// here: the units of the biases against hand-computed values, the fix types in words, and the
// one folder a run adds, "_2" when a second run starts in the same second.

#include "tools/antcal_caller/result_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tools/antcal_caller/run_folder.h"
#include "tools/antcal_caller/run_outcome.h"

namespace {

namespace fs = std::filesystem;
using AntCal::record::Snapshot;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::vector<std::string> result_lines(const Snapshot& s, const std::string& run_folder) {
    std::vector<std::string> lines = antcal_caller::quality_lines(s);
    for (const std::string& line : antcal_caller::estimate_lines(s, run_folder))
        lines.push_back(line);
    return lines;
}

Snapshot completed_run() {
    Snapshot s;
    s.state = 0;
    s.elapsed_time = 136.0;
    s.arm_valid[0] = s.arm_valid[1] = 1;
    // 0.02 m/s2 is 2.0394 mg; 1e-4 rad/s is 20.6265 deg/h, 1e-6 rad/s 0.2063 deg/h.
    s.accel_bias[0] = 0.02;
    s.accel_bias_sigma[0] = 0.0019;
    s.gyro_bias[0] = 1e-4;
    s.gyro_bias[1] = -1e-6;
    s.gyro_bias_sigma[0] = 6.5e-5;
    return s;
}

TEST(ResultLines, BiasesReadInMilliGAndDegreesPerHour) {
    const std::string text = joined(result_lines(completed_run(), ""));
    EXPECT_NE(text.find("  accel bias      2.0394     0.0000     0.0000 mg    sigma   0.1937"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  gyro bias      20.6265    -0.2063     0.0000 deg/h sigma  13.4072"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("rad/s"), std::string::npos) << text;
}

TEST(ResultLines, DriveTimeAndFixTypesAreNamed) {
    Snapshot s = completed_run();
    s.gnss_fix_type[1] = 3;
    const std::string text = joined(result_lines(s, ""));
    EXPECT_NE(text.find("drive time 136.00 s (recording time used)"), std::string::npos) << text;
    EXPECT_NE(text.find("GNSS 1: fix type 0 (3D fix)"), std::string::npos) << text;
    EXPECT_NE(text.find("GNSS 2: fix type 3 (no fix, or the receiver is not in use)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("elapsed"), std::string::npos) << text;
}

TEST(ResultLines, AFailedRunShowsNoEstimatesButItsRunFolder) {
    Snapshot s = completed_run();
    s.state = -4;
    const std::vector<std::string> lines = result_lines(s, "AntLeverCal/d/r/");
    const std::string text = joined(lines);
    EXPECT_NE(text.find("no estimates: the run did not complete"), std::string::npos);
    EXPECT_EQ(text.find("sigma"), std::string::npos) << text;
    EXPECT_EQ(lines.back(), "run files in AntLeverCal/d/r/");
}

TEST(ResultLines, AHoleInTheImuDataIsNamedBesideTheIntervalAndAsTheCause) {
    // A run that ended at a hole in its IMU data: the interval statistics of the last second
    // alone would read as data that came evenly. The drive line and the cause give the hole in
    // the same words: five samples missing are 0.06 s between the samples around them, not
    // "0.1 s after 60.0 s".
    struct Case {
        double at, length;
        const char* hole;
        const char* last_update;
    };
    const Case cases[] = {{68.08, 5.01, "5.01 s after 68.08 s", "the last GNSS update at 68.0 s"},
                          {59.98, 0.06, "0.06 s after 59.98 s", "the last GNSS update at 59.9 s"}};
    for (const Case& c : cases) {
        Snapshot s = completed_run();
        s.state = -4;
        s.imu_interval_mean = c.length;
        s.imu_gap_at = c.at;
        s.imu_gap_length = c.length;
        s.epoch_updates = 56;
        s.last_update_time = c.at - 0.08;
        const std::string text = joined(result_lines(s, ""));
        EXPECT_NE(text.find(std::string("; IMU data missing for ") + c.hole), std::string::npos)
            << text;
        antcal_caller::RunEnd end;
        end.snapshot = s;
        EXPECT_EQ(antcal_caller::exit_code(end), antcal_caller::exit_calibration_failed);
        const std::string why = joined(antcal_caller::explanation(end));
        EXPECT_NE(why.find(std::string("the IMU data stopped for ") + c.hole), std::string::npos)
            << why;
        EXPECT_NE(why.find(c.last_update), std::string::npos) << why;
    }
    // A run without a hole says nothing of one.
    EXPECT_EQ(joined(result_lines(completed_run(), "")).find("missing"), std::string::npos);
}

TEST(ResultLines, ArmsHeldAtTheLimitsAreExplained) {
    Snapshot s = completed_run();
    s.state = -4;
    s.arm_limits = AntCal::arm_limit_baseline;
    antcal_caller::RunEnd end;
    end.snapshot = s;
    EXPECT_EQ(antcal_caller::exit_code(end), antcal_caller::exit_calibration_failed);
    const std::string why = joined(antcal_caller::explanation(end));
    EXPECT_NE(why.find("the lever arms ended on the calibration's limits (antennas at most 5 m "
                       "apart, each at most 10 m from the IMU)"),
              std::string::npos)
        << why;
}

class RunFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("antcal_run_folder_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void make(const std::string& relative) { fs::create_directories(root_ / relative); }
    std::string root() const { return root_.string(); }

  private:
    fs::path root_;
};

TEST_F(RunFolderTest, TheFolderARunAddsIsItsOwn) {
    const std::string day = "AntLeverCal/AntLeverCal 20261215/";
    make(day + "AntLeverCal 20261215 073000");
    std::ofstream((fs::path(root()) / day / "notes.txt").string()) << "not a run";
    const std::set<std::string> before = antcal_caller::list_run_folders(root());
    EXPECT_EQ(before.size(), 1u);
    make(day + "AntLeverCal 20261215 073000_2");
    const std::set<std::string> after = antcal_caller::list_run_folders(root());
    EXPECT_EQ(antcal_caller::new_run_folder(before, after), day + "AntLeverCal 20261215 073000_2/");
    // Nothing new, or two new (another run at the same time): not known.
    EXPECT_EQ(antcal_caller::new_run_folder(after, after), "");
    make("AntLeverCal/AntLeverCal 20261216/AntLeverCal 20261216 000001");
    EXPECT_EQ(antcal_caller::new_run_folder(before, antcal_caller::list_run_folders(root())), "");
}

TEST_F(RunFolderTest, NoRunsFolderListsNothing) {
    EXPECT_TRUE(antcal_caller::list_run_folders(root()).empty());
    EXPECT_TRUE(antcal_caller::list_run_folders(root() + "/missing").empty());
}

}  // namespace
