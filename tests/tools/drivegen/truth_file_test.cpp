// Given a generated drive, when its truth is written and read back, then every row holds the
// trajectory at its time to the printed precision; damaged truth files are refused by line.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/truth_file.h"

namespace drivegen {
namespace {

constexpr double to_deg = 180.0 / 3.14159265358979323846;

// Row k of the file is compared with record k of the same drive, so the size check has to stop the
// test before the loop indexes both lists.
TEST(TruthFile, RoundTripKeepsTheTrajectory) {
  const Scenario s = testing::load_example("demo_10min.json");
  const testing::CollectedDrive drive = testing::generate(s);
  const std::string path = ::testing::TempDir() + "demo_truth.csv";
  {
    // The block ends the writer's life before the file is read back, and close() is checked while
    // the writer can still report an error.
    TruthWriter writer(path, s);
    ASSERT_TRUE(writer.ok()) << writer.error();
    for (const TruthRecord& r : drive.truth) ASSERT_TRUE(writer.on_truth(r));
    ASSERT_TRUE(writer.close()) << writer.error();
  }
  const TruthLoad load = read_truth_file(path);
  std::remove(path.c_str());
  ASSERT_TRUE(load.ok) << load.error;
  ASSERT_EQ(load.truth.rows.size(), drive.truth.size());
  // Ten minutes at 100 Hz give 60000 steps, plus the row at time zero.
  EXPECT_EQ(load.truth.rows.size(), 60001u);
  double yaw_min = 0.0, yaw_max = 0.0;
  for (std::size_t k = 0; k < drive.truth.size(); ++k) {
    const TruthRow& row = load.truth.rows[k];
    const TruthRecord& rec = drive.truth[k];
    const MotionSample& m = rec.state.motion;
    ASSERT_EQ(row.gps_week, 2300);
    // The expected time is counted from k rather than taken from the record, so a slipped or
    // repeated row shows up. The last row, k = 60000, falls at 302400 + 600 = 303000 s, well
    // before the week ends at 604800 s.
    ASSERT_NEAR(row.time_of_week_s, 302400.0 + 0.01 * static_cast<double>(k), 1e-6);
    ASSERT_NEAR(row.latitude_deg, rec.state.position.latitude_rad * to_deg, 1e-10);
    ASSERT_NEAR(row.longitude_deg, rec.state.position.longitude_rad * to_deg, 1e-10);
    ASSERT_NEAR(row.height_m, rec.state.position.height_m, 1e-5);
    ASSERT_NEAR(row.velocity_ned_m_s.x, rec.state.velocity_ned_m_s.x, 1e-6);
    ASSERT_NEAR(row.roll_deg, m.roll_rad * to_deg, 1e-7);
    ASSERT_NEAR(row.pitch_deg, m.pitch_rad * to_deg, 1e-7);
    // The heading of the trajectory keeps counting through full turns; the table wraps it.
    ASSERT_NEAR(std::remainder(row.yaw_deg - m.heading_rad * to_deg, 360.0), 0.0, 1e-7);
    yaw_min = std::min(yaw_min, row.yaw_deg);
    yaw_max = std::max(yaw_max, row.yaw_deg);
  }
  // Yaw lies in the half-open range above -180 up to and including 180, so each direction has just
  // one printed value.
  EXPECT_GT(yaw_min, -180.0);
  EXPECT_LE(yaw_max, 180.0);
}

// Errors are matched as substrings, because the message may carry more text, such as the path.
// Lines count from 1 and comment lines count too: a good header and row put the short row at
// ":3:".
TEST(TruthFile, DamagedFilesAreRefusedByLine) {
  const std::string header(truth_header);
  const std::string row = "2300,1.000,1,2,3,4,5,6,7,8,9";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "not a drive truth file (no header)"},
      {"time,x\n", ":1: not a drive truth header"},
      {header + "\n" + row + "\n2300,1.010,1,2\n", ":3: expected 11 numbers"},
      {header + "\n2300,1.010,1,2,3,4,5,6,7,8,nine\n", ":2: expected 11 numbers"},
      {"# gyro_bias_rad_s,1,2\n" + header + "\n", ":1: bad IMU error line"},
  };
  const std::string path = ::testing::TempDir() + "damaged_truth.csv";
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. Opening it again truncates the previous case.
    std::ofstream(path) << c.text;
    const TruthLoad load = read_truth_file(path);
    EXPECT_FALSE(load.ok) << c.text;
    EXPECT_NE(load.error.find(c.error), std::string::npos) << c.text << "\ngot: " << load.error;
  }
  std::remove(path.c_str());
  EXPECT_EQ(read_truth_file("/nonexistent/truth.csv").error, "/nonexistent/truth.csv: cannot open the truth file");
}

}  // namespace
}  // namespace drivegen
