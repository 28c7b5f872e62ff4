// Given drives at the edges of the generator's walk, when they are generated, then time runs
// across the GPS week boundary and a sink that fails stops the drive at once.

#include <gtest/gtest.h>

#include <cmath>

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

TEST(Generator, ReceiverEpochsAtTheScenarioRate) {
    // Given a drive whose receivers run at 2 Hz,
    const ScenarioLoad load = parse_scenario_text(
        R"({"start": {"latitude_deg": 10, "longitude_deg": 20, "gps_week": 2000, "time_of_week_s": 100.3},)"
        R"( "segments": [{"type": "static", "duration_s": 2}], "gnss": {"rate_hz": 2}})");
    ASSERT_TRUE(load.ok) << load.error;
    const testing::CollectedDrive drive = testing::generate(load.scenario);
    // then both receivers report on the half seconds only.
    ASSERT_EQ(drive.gnss.size(), 2u * 4u);
    for (std::size_t i = 0; i < drive.gnss.size(); ++i)
        EXPECT_EQ(drive.gnss[i].time_of_week_ms, 100500 + 500 * static_cast<std::int64_t>(i / 2));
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

namespace drivegen {
namespace {

// At rest the increments hold nothing but gravity and the Earth's turn, whose values are known
// in closed form: a level body heading psi at latitude phi senses -g down and the Earth rate
// Omega (cos phi, 0, -sin phi) turned by -psi about the down axis.
TEST(Generator, AtRestTheImuSensesGravityAndTheEarthTurning) {
    const Scenario s = testing::without_noise_or_errors(testing::load_example("drive_60s.json"));
    const testing::CollectedDrive drive = testing::generate(s);
    const double phi = 48.137154 * deg_to_rad, psi = 30.0 * deg_to_rad;
    const double s2 = std::sin(phi) * std::sin(phi);
    const double g = 9.7803253359 * (1 + 0.0019318526 * s2) / std::sqrt(1 - 0.00669438 * s2) *
                     (1 - (3.15704e-7 - 2.10269e-9 * s2) * 520.0 + 7.37452e-14 * 520.0 * 520.0);
    const double omega = 7.292115e-5;
    const Vec3 rate{omega * std::cos(phi) * std::cos(psi), -omega * std::cos(phi) * std::sin(psi),
                    -omega * std::sin(phi)};
    for (std::size_t k = 0; k < 900; k += 100) {  // the first 10 s are at rest
        const ImuMeasurement& m = drive.sensors[k].imu;
        EXPECT_LT(norm(m.increment.delta_theta_rad / 0.01 - rate), 1e-12) << k;
        // Expressed in the body axes at the start of the interval, the velocity increment also
        // holds the body's turn during it: f dt + (w x f) dt^2 / 2.
        const Vec3 f{0, 0, -g};
        EXPECT_LT(norm(m.increment.delta_velocity_m_s / 0.01 - (f + cross(rate, f) * 0.005)), 1e-9)
            << k;
        EXPECT_LT(norm(m.angular_rate_rad_s - rate), 1e-12) << k;
        EXPECT_LT(norm(m.specific_force_m_s2 - Vec3{0, 0, -g}), 1e-9) << k;
    }
}

}  // namespace
}  // namespace drivegen
