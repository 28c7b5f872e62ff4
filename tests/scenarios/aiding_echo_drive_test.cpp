// Given a drive whose log carries the host's aiding echoes (external heading, vehicle-frame
// velocity, position and NED velocity, five a second, GPS-stamped), when simrunner replays it
// with external heading and vehicle velocity aiding on, then both echoes reach the filter as
// measurements: each is used in the summary and logs an active residual stream.
#include <gtest/gtest.h>

#include <cmath>

#include "scenarios/replayed_drive.h"

namespace scenario_test {
namespace {

constexpr int heading_frame = 1;
constexpr int vehicle_frame = 9;

nlohmann::json drive_with_echoes() {
    nlohmann::json scenario = drive_60s();
    scenario["name"] = "aiding echoes";
    scenario["aiding_echoes"] = {{"rate_hz", 5.0},
                                 {"heading", true},
                                 {"vehicle_velocity", true},
                                 {"position", true},
                                 {"ned_velocity", true},
                                 {"heading_sigma_deg", 0.5},
                                 {"velocity_sigma_m_s", 0.1},
                                 {"heading_frame", heading_frame},
                                 {"vehicle_frame", vehicle_frame}};
    return scenario;
}

std::size_t used_entries(const ZEB_Data& out, int source) {
    std::size_t used = 0;
    for (const auto& [time, list] : out.filter_aiding_measurement_summary.samples) {
        for (const auto& e : list) {
            if (e.source == source && (e.indicator & 0x2) != 0) ++used;
        }
    }
    return used;
}

TEST(AidingEchoDrive, HeadingAndVehicleVelocityEchoesAreUsedEndToEnd) {
    nlohmann::json filter = gnss_aided();
    filter["Ext. Heading Measurements Enabled"] = true;
    filter["Veh. Velocity Measurements Enabled"] = true;
    const ReplayedDrive run = replay(Replay{"echoes", drive_with_echoes(), filter, {}});
    ASSERT_EQ(run.exit_code, 0) << run.console_error;

    const auto& heading = residual_stream(run.residuals, heading_frame, 14);
    ASSERT_TRUE(heading.is_object()) << "no external heading residuals";
    EXPECT_EQ(heading["data"]["active"].back().get<int>(), 1);
    const auto& velocity = residual_stream(run.residuals, vehicle_frame, 12);
    ASSERT_TRUE(velocity.is_object()) << "no vehicle velocity residuals";
    EXPECT_EQ(velocity["data"]["active"].back().get<int>(), 1);

    // Five echoes a second over the last 40 s or so of full navigation, most of them used.
    EXPECT_GT(used_entries(run.out, heading_frame), 100U);
    EXPECT_GT(used_entries(run.out, vehicle_frame), 100U);
    // True heading and velocity keep the solution on the truth.
    const auto errors = navigation_errors(run);
    EXPECT_LT(worst(errors, 30.0, 60.0, yaw) / deg, 1.0);
    EXPECT_LT(worst(errors, 30.0, 60.0, speed), 0.5);
}

}  // namespace
}  // namespace scenario_test
