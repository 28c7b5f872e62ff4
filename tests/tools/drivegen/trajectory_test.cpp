// Given single manoeuvres and the Earth model, when the exact trajectory is built, then it ends
// where the manoeuvre says, agrees with GeographicLib's WGS-84, and its analytic rates agree
// with its own positions and attitudes differenced over time.

#include "tools/drivegen/trajectory.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/NormalGravity.hpp>
#include <cmath>
#include <string>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/imu_model.h"

namespace drivegen {
namespace {

constexpr double deg = deg_to_rad;

TEST(EarthModel, AgreesWithGeographicLib) {
    const auto& earth = GeographicLib::Geocentric::WGS84();
    const GeographicLib::NormalGravity& gravity = GeographicLib::NormalGravity::WGS84();
    for (const Geodetic p :
         {Geodetic{0.0, 0.0, 0.0}, Geodetic{48.1 * deg, 11.6 * deg, 520.0},
          Geodetic{-33.9 * deg, 151.2 * deg, 40.0}, Geodetic{84.0 * deg, -170.0 * deg, 3000.0}}) {
        double x = 0, y = 0, z = 0;
        earth.Forward(p.latitude_rad / deg, p.longitude_rad / deg, p.height_m, x, y, z);
        const Vec3 r = ecef_from_geodetic(p);
        EXPECT_NEAR(r.x, x, 1e-6);
        EXPECT_NEAR(r.y, y, 1e-6);
        EXPECT_NEAR(r.z, z, 1e-6);
        const Geodetic back = geodetic_from_ecef(r);
        EXPECT_NEAR(back.latitude_rad, p.latitude_rad, 1e-12);
        EXPECT_NEAR(back.longitude_rad, p.longitude_rad, 1e-12);
        EXPECT_NEAR(back.height_m, p.height_m, 1e-6);
        // The closed form and GeographicLib's exact normal gravity differ only by the series
        // truncation of the closed form.
        double gx = 0, gy = 0, gz = 0;
        gravity.Gravity(p.latitude_rad / deg, p.height_m, gx, gz);
        (void)gy;
        EXPECT_NEAR(normal_gravity_m_s2(p), std::hypot(gx, gz), 2e-5);
    }
}

struct Manoeuvre {
    const char* name;
    std::string segments;
    double end_speed_m_s;
    double heading_change_deg;
    double height_change_m;
};

TEST(Trajectory, ManoeuvresEndWhereTheyShould) {
    const std::string go = R"({"type": "accelerate", "duration_s": 10, "target_speed_m_s": 10})";
    const Manoeuvre cases[] = {
        {"rest", R"({"type": "static", "duration_s": 20})", 0.0, 0.0, 0.0},
        {"accelerate", go, 10.0, 0.0, 0.0},
        {"accelerate and stop",
         go + R"(, {"type": "accelerate", "duration_s": 7, "target_speed_m_s": 0})", 0.0, 0.0, 0.0},
        // A turn at 9 deg/s for 10 s eases in and out over one second each, so it turns 81 deg.
        {"turn", go + R"(, {"type": "turn", "duration_s": 10, "rate_deg_s": 9})", 10.0, 81.0, 0.0},
        {"turn in place", R"({"type": "turn", "duration_s": 10, "rate_deg_s": -9})", 0.0, -81.0,
         0.0},
        {"climb", go + R"(, {"type": "climb", "duration_s": 20, "height_change_m": 15})", 10.0, 0.0,
         15.0},
        {"descend", go + R"(, {"type": "climb", "duration_s": 20, "height_change_m": -6})", 10.0,
         0.0, -6.0},
        {"figure of eight", go + R"(, {"type": "figure_eight", "duration_s": 40})", 10.0, 0.0, 0.0},
        {"reverse", R"({"type": "accelerate", "duration_s": 4, "target_speed_m_s": -3})", -3.0,
         0.0, 0.0},
        {"reverse into a turn",
         R"({"type": "accelerate", "duration_s": 4, "target_speed_m_s": -3},
            {"type": "turn", "duration_s": 10, "rate_deg_s": -9})",
         -3.0, -81.0, 0.0},
        {"forward through rest into reverse",
         go + R"(, {"type": "accelerate", "duration_s": 8, "target_speed_m_s": -2})", -2.0, 0.0,
         0.0},
    };
    for (const Manoeuvre& c : cases) {
        const std::string text =
            R"({"start": {"latitude_deg": 30, "longitude_deg": 40, "height_m": 100, "heading_deg": 45,)"
            R"( "gps_week": 2100, "time_of_week_s": 0}, "segments": [)" +
            c.segments + "]}";
        const ScenarioLoad load = parse_scenario_text(text);
        ASSERT_TRUE(load.ok) << c.name << ": " << load.error;
        Trajectory trajectory(load.scenario);
        trajectory.advance_to(load.scenario.duration_s());
        const TrajectoryState& s = trajectory.state();
        EXPECT_NEAR(s.motion.speed_m_s, c.end_speed_m_s, 1e-9) << c.name;
        EXPECT_NEAR((s.motion.heading_rad - 45.0 * deg) / deg, c.heading_change_deg, 1e-9)
            << c.name;
        EXPECT_NEAR(s.position.height_m - 100.0, c.height_change_m, 0.01) << c.name;
        // Every manoeuvre ends with its turn, climb and acceleration run out.
        EXPECT_NEAR(s.motion.heading_rate_rad_s, 0.0, 1e-12) << c.name;
        EXPECT_NEAR(s.motion.pitch_rad, 0.0, 1e-12) << c.name;
        EXPECT_NEAR(s.motion.speed_rate_m_s2, 0.0, 1e-12) << c.name;
    }
}

// Parking: backwards at 3 m/s, a turn while reversing, then to rest. The body keeps its heading
// while the velocity points the other way, and the vehicle ends up behind where it started.
TEST(Trajectory, ReversingMovesBackAlongTheHeading) {
    const ScenarioLoad load = parse_scenario_text(
        R"({"start": {"latitude_deg": 30, "longitude_deg": 40, "height_m": 100, "heading_deg": 45,)"
        R"( "gps_week": 2100, "time_of_week_s": 0}, "segments": [)"
        R"({"type": "static", "duration_s": 1},)"
        R"({"type": "accelerate", "duration_s": 4, "target_speed_m_s": -3},)"
        R"({"type": "constant_speed", "duration_s": 5},)"
        R"({"type": "turn", "duration_s": 6, "rate_deg_s": 10},)"
        R"({"type": "accelerate", "duration_s": 3, "target_speed_m_s": 0}]})");
    ASSERT_TRUE(load.ok) << load.error;
    Trajectory trajectory(load.scenario);
    const Vec3 start = trajectory.state().position_ecef_m;
    const Mat3 ecef_to_ned = transpose(trajectory.state().ned_to_ecef);
    for (double t = 1.5; t < 18.0; t += 0.5) {
        trajectory.advance_to(t);
        const TrajectoryState& s = trajectory.state();
        const Vec3 forward = s.body_to_ned * Vec3{1.0, 0.0, 0.0};
        EXPECT_LT(s.motion.speed_m_s, 0.0) << t;
        EXPECT_NEAR(dot(s.velocity_ned_m_s, forward), s.motion.speed_m_s, 1e-9) << t;
        EXPECT_NEAR(norm(s.velocity_ned_m_s), -s.motion.speed_m_s, 1e-9) << t;
        if (t == 10.0) {
            // After the straight reverse: 6 m while speeding up, 15 m at 3 m/s, backwards
            // along 45°.
            const Vec3 moved = ecef_to_ned * (s.position_ecef_m - start);
            EXPECT_NEAR(moved.x, -21.0 * std::cos(45.0 * deg), 1e-3);
            EXPECT_NEAR(moved.y, -21.0 * std::sin(45.0 * deg), 1e-3);
        }
        // Reversing into a right turn (clockwise heading), the body leans the other way than
        // going forward: the lateral acceleration is the speed times the turn rate.
        if (t == 13.0) {
            EXPECT_GT(s.motion.roll_rad, 0.0);
        }
    }
}

TEST(Trajectory, FigureOfEightLoopsBothWays) {
    Scenario s = testing::load_example("demo_10min.json");
    Trajectory trajectory(s);
    double most_right = 0.0, most_left = 0.0;
    double heading_at_start = 0.0;
    bool in_figure = false;
    for (int i = 0; i * 0.1 < s.duration_s(); ++i) {
        const double t = i * 0.1;
        trajectory.advance_to(t);
        const MotionSample& m = trajectory.state().motion;
        const double start = 60 + 10 + 40 + 10 + 30 + 25 + 20 + 19 + 6;  // segments before it
        if (t >= start - 1e-9 && !in_figure) {
            in_figure = true;
            heading_at_start = m.heading_rad;
        }
        if (in_figure && t <= start + 64.0 + 1e-9) {
            most_right = std::max(most_right, m.heading_rad - heading_at_start);
            most_left = std::min(most_left, m.heading_rad - heading_at_start);
        }
    }
    // One lobe turns a full circle to the right and the return leg unwinds it completely.
    EXPECT_NEAR(most_right / deg, 360.0, 0.5);
    EXPECT_NEAR(most_left / deg, 0.0, 1e-6);
}

// The analytic turn rate and specific force at the interval ends average to the increments
// over the interval: two independent derivations of the same motion.
TEST(Trajectory, InstantaneousRatesAgreeWithIncrements) {
    const Scenario s = testing::without_noise_or_errors(testing::load_example("demo_10min.json"));
    const testing::CollectedDrive drive = testing::generate(s);
    ASSERT_EQ(drive.sensors.size() + 1, drive.truth.size());
    double worst_rate = 0.0, worst_force = 0.0;
    for (std::size_t k = 1; k < drive.sensors.size(); ++k) {
        const ImuMeasurement& a = drive.sensors[k - 1].imu;
        const ImuMeasurement& b = drive.sensors[k].imu;
        const Vec3 mean_rate = (a.angular_rate_rad_s + b.angular_rate_rad_s) * 0.5;
        const Vec3 mean_force = (a.specific_force_m_s2 + b.specific_force_m_s2) * 0.5;
        worst_rate = std::max(worst_rate, norm(b.increment.delta_theta_rad / 0.01 - mean_rate));
        worst_force =
            std::max(worst_force, norm(b.increment.delta_velocity_m_s / 0.01 - mean_force));
    }
    // Trapezoid against exact integral, plus the turn of the body within 10 ms.
    EXPECT_LT(worst_rate, 2e-4);
    EXPECT_LT(worst_force, 2e-2);
}

TEST(Trajectory, VelocityIsTheRateOfPosition) {
    const Scenario s = testing::load_example("drive_60s.json");
    Trajectory trajectory(s);
    const double h = 0.05;
    for (double t = 0.5; t < s.duration_s() - 1.0; t += 0.5) {
        trajectory.advance_to(t - h);
        const Vec3 before = trajectory.state().position_ecef_m;
        trajectory.advance_to(t);
        const Vec3 velocity = trajectory.state().velocity_ecef_m_s;
        trajectory.advance_to(t + h);
        const Vec3 after = trajectory.state().position_ecef_m;
        EXPECT_LT(norm((after - before) / (2.0 * h) - velocity), 2e-3) << "t = " << t;
    }
}

}  // namespace
}  // namespace drivegen
