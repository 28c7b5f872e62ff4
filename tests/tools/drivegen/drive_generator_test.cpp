// Given drives at the edges of the generator's walk, when they are generated, then time runs
// across the GPS week boundary and a sink that fails stops the drive at once.

#include <gtest/gtest.h>

#include "tests/tools/drivegen/collected_drive.h"

namespace drivegen {
namespace {

TEST(Generator, TimeRunsIntoTheNextGpsWeek) {
  const ScenarioLoad load = parse_scenario_text(
      R"({"start": {"latitude_deg": 10, "longitude_deg": 20, "gps_week": 2000, "time_of_week_s": 604799.5},)"
      R"( "segments": [{"type": "static", "duration_s": 1}]})");
  ASSERT_TRUE(load.ok) << load.error;
  const testing::CollectedDrive drive = testing::generate(load.scenario);
  ASSERT_EQ(drive.sensors.size(), 100u);
  EXPECT_EQ(drive.sensors[48].time.week, 2000);
  EXPECT_EQ(drive.sensors[48].time.time_of_week_ms, 604799990);
  EXPECT_EQ(drive.sensors[49].time.week, 2001);
  EXPECT_EQ(drive.sensors[49].time.time_of_week_ms, 0);
  EXPECT_NEAR(drive.sensors[49].time.seconds() - drive.sensors[48].time.seconds(), 0.01, 1e-6);
  // GNSS epochs every 200 ms of GPS time, the week's first one included.
  ASSERT_EQ(drive.gnss.size(), 2u * 5u);
  EXPECT_EQ(drive.gnss[4].gps_week, 2001);
  EXPECT_EQ(drive.gnss[4].time_of_week_ms, 0);
}

struct StopAfter : DriveSink {
  int sensors_left;
  int seen = 0;
  explicit StopAfter(int n) : sensors_left(n) {}
  bool on_sensor(const SensorRecord&) override {
    ++seen;
    return --sensors_left > 0;
  }
};

TEST(Generator, AFailingSinkStopsTheDrive) {
  const Scenario s = testing::load_example("drive_60s.json");
  StopAfter sink(10);
  testing::CollectedDrive other;
  EXPECT_FALSE(generate_drive(s, {&sink, &other}));
  EXPECT_EQ(sink.seen, 10);
  EXPECT_EQ(other.sensors.size(), 9u);  // the failing sink comes first
}

}  // namespace
}  // namespace drivegen
