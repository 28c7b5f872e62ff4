// brantel_dev against a known trajectory, through the plug-in loader. Given a generated drive
// (rest, acceleration, turns, a climb) with GNSS position and velocity at 5 Hz, when simload
// replays it through brantel_dev, then the filter reaches full navigation and its position and
// velocity stay within the GNSS noise of the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "runner/process_runner.h"
#include "tools/drivegen/truth_file.h"
#include "zebdata/zeb_data.h"

namespace {

using runner_test::fresh_dir;
using runner_test::read_text;
using runner_test::run_process;
using runner_test::write_text;

constexpr double earth_radius_m = 6378137.0;
constexpr double pi = 3.141592653589793;

struct Errors {
    std::size_t full_navigation = 0;
    std::size_t compared = 0;
    double worst_horizontal_m = 0;
    double worst_vertical_m = 0;
    double worst_velocity_m_s = 0;
    double rms_horizontal_m = 0;
    double rms_velocity_m_s = 0;
    double worst_in_outage_m = 0;  // horizontal and vertical together
    std::size_t outputs_after_settle = 0;
    std::size_t valid_after_settle = 0;  // with a valid position
    double replay_s = 0;
    zeb::Vector3f last_gyro_bias;   // rad/s
    zeb::Vector3f last_accel_bias;  // m/s²
};

// An interval of the drive (s from its start) whose outputs are counted apart.
struct Window {
    double from_s = 0;
    double to_s = 0;
    bool contains(double t) const { return t >= from_s && t < to_s; }
};

const drivegen::TruthRow* truth_at(const drivegen::TruthFile& truth, double gps_s) {
    for (const auto& row : truth.rows) {
        if (std::fabs(row.gps_week * 604800.0 + row.time_of_week_s - gps_s) < 0.002) return &row;
    }
    return nullptr;
}

// Replays the scenario (with its IMU errors as given) through the plug-in and compares every
// output from `settle_s` after the start with the truth; outputs inside `apart` only count
// towards the outage drift.
Errors replay(const std::string& name, const nlohmann::json& scenario, double settle_s,
              const std::string& plugin = BRANTEL_DEV_PLUGIN_PATH, Window apart = {},
              bool heading_given = true) {
    const auto dir = fresh_dir(name);
    write_text(dir / "scenario.json", scenario.dump());
    const auto drive =
        run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
    EXPECT_EQ(drive.exit_code, 0) << drive.err;
    const auto load = drivegen::read_truth_file((dir / "truth.csv").string());
    EXPECT_TRUE(load.ok) << load.error;
    // Both builds start from the drive's initial heading, given in the settings, unless the
    // heading is to come from the GNSS course.
    const auto& antenna = scenario["gnss"]["antennas"][0]["lever_arm_m"];
    const std::string heading = heading_given ? R"(, "Heading Alignment Method": 1,
                                                   "Initial Heading": )" +
                                                    scenario["start"]["heading_deg"].dump()
                                              : std::string();
    write_text(dir / "settings.json", R"({"zeb_input_binary_filename": "drive.bin",
        "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {"Sensor Configuration": {"GNSS Antenna 1": )" +
                                          antenna.dump() + R"(},
            "Quenby Filter Configuration": {"GNSS Position Measurements Enabled": true,
                                            "GNSS Velocity Measurements Enabled": true)" +
                                          heading + "}}}");
    const auto begin = std::chrono::steady_clock::now();
    const auto result = run_process(SIMLOAD_PROGRAM, {plugin, "settings.json"}, dir);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

    Errors e;
    e.replay_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ZEB_Data out;
    if (!out.load_binary_file((dir / "out.bin").string(), nullptr)) {
        ADD_FAILURE() << "no output recording";
        return e;
    }
    const double start =
        load.truth.rows.front().gps_week * 604800.0 + load.truth.rows.front().time_of_week_s;
    const auto& status = out.filter_status.samples;
    for (std::size_t i = 0; i < status.size(); ++i) {
        if (status[i].second.filter_state == 4) ++e.full_navigation;
    }
    double sum_h = 0, sum_v = 0;
    for (std::size_t i = 0; i < out.filter_position_llh.samples.size(); ++i) {
        const auto& [time, llh] = out.filter_position_llh.samples[i];
        if (time >= start + settle_s) {
            ++e.outputs_after_settle;
            if (llh.valid_flags != 0) ++e.valid_after_settle;
        }
        if (llh.valid_flags == 0 || time < start + settle_s) continue;
        if (i >= out.filter_velocity_ned.samples.size()) break;
        const auto& velocity = out.filter_velocity_ned.samples[i].second;
        const auto* row = truth_at(load.truth, time);
        if (row == nullptr || velocity.valid_flags == 0) continue;
        const double north = (llh.latitude - row->latitude_deg) * pi / 180.0 * earth_radius_m;
        const double east = (llh.longitude - row->longitude_deg) * pi / 180.0 * earth_radius_m *
                            std::cos(row->latitude_deg * pi / 180.0);
        const double up = llh.ellipsoid_height - row->height_m;
        if (apart.contains(time - start)) {
            e.worst_in_outage_m = std::max(e.worst_in_outage_m, std::hypot(north, east, up));
            continue;
        }
        const double dv = std::sqrt(std::pow(velocity.north - row->velocity_ned_m_s.x, 2) +
                                    std::pow(velocity.east - row->velocity_ned_m_s.y, 2) +
                                    std::pow(velocity.down - row->velocity_ned_m_s.z, 2));
        e.worst_horizontal_m = std::max(e.worst_horizontal_m, std::hypot(north, east));
        e.worst_vertical_m = std::max(e.worst_vertical_m, std::fabs(up));
        e.worst_velocity_m_s = std::max(e.worst_velocity_m_s, dv);
        sum_h += north * north + east * east;
        sum_v += dv * dv;
        ++e.compared;
    }
    if (!out.filter_gyro_bias.samples.empty()) {
        e.last_gyro_bias = out.filter_gyro_bias.samples.back().second.bias;
        e.last_accel_bias = out.filter_accel_bias.samples.back().second.bias;
    }
    if (e.compared > 0) {
        e.rms_horizontal_m = std::sqrt(sum_h / static_cast<double>(e.compared));
        e.rms_velocity_m_s = std::sqrt(sum_v / static_cast<double>(e.compared));
    }
    std::cout << name << ": full navigation " << e.full_navigation << " of " << status.size()
              << ", valid positions " << e.valid_after_settle << " of " << e.outputs_after_settle
              << ", compared " << e.compared << ", worst horizontal " << e.worst_horizontal_m
              << " m, worst vertical " << e.worst_vertical_m << " m, worst velocity "
              << e.worst_velocity_m_s << " m/s, rms horizontal " << e.rms_horizontal_m
              << " m, rms velocity " << e.rms_velocity_m_s << " m/s, worst in the outage "
              << e.worst_in_outage_m << " m, replay " << e.replay_s << " s, gyro bias "
              << e.last_gyro_bias.x << " " << e.last_gyro_bias.y << " " << e.last_gyro_bias.z
              << " rad/s, accel bias " << e.last_accel_bias.x << " " << e.last_accel_bias.y << " "
              << e.last_accel_bias.z << " m/s2\n";
    return e;
}

nlohmann::json scenario_60s() {
    return nlohmann::json::parse(read_text(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json"));
}

TEST(BrantelDevDrive, FollowsTheTruthWithinTheGnssNoise) {
    const nlohmann::json scenario = scenario_60s();
    const Errors e = replay("brantel_dev_drive", scenario, 15.0);
    EXPECT_GT(e.full_navigation, 300u) << "the filter never reached full navigation";
    ASSERT_GT(e.compared, 300u);
    EXPECT_LT(e.worst_horizontal_m, 3.0 * scenario["gnss"]["horizontal_noise_m"].get<double>());
    EXPECT_LT(e.worst_vertical_m, 3.0 * scenario["gnss"]["vertical_noise_m"].get<double>());
    EXPECT_LT(e.rms_velocity_m_s, 0.1);
    EXPECT_LT(e.worst_velocity_m_s, 0.3);
    // The injected vertical accelerometer bias is found; the horizontal ones stay near zero, held
    // there by the per-epoch pull of the total bias towards zero and unobservable apart from the
    // tilt in a minute of mostly level driving.
    const auto& injected = scenario["imu"]["accel_bias_m_s2"];
    EXPECT_NEAR(e.last_accel_bias.z, injected[2].get<double>(), 0.003);
    EXPECT_LT(std::fabs(e.last_accel_bias.x), std::fabs(injected[0].get<double>()));
}

// The same drive through the GNSS/INS build, for the record: both follow the truth within the
// GNSS noise.
TEST(BrantelDevDrive, TheGnssInsBuildFollowsTheSameDrive) {
    const nlohmann::json scenario = scenario_60s();
    const Errors dev = replay("brantel_dev_compare", scenario, 15.0);
    const Errors gnss_ins = replay("brantel_gnss_ins_compare", scenario, 15.0, BRANTEL_PLUGIN_PATH);
    ASSERT_GT(gnss_ins.compared, 100u);
    const double noise = scenario["gnss"]["horizontal_noise_m"].get<double>();
    EXPECT_LT(dev.worst_horizontal_m, 3.0 * noise);
    EXPECT_LT(gnss_ins.worst_horizontal_m, 3.0 * noise);
}

// Given the drive with 40 s more at 10 m/s and a 30-s GNSS outage in that stretch, the solution
// drifts while the outage lasts and is back within the GNSS noise 10 s after it.
TEST(BrantelDevDrive, DriftsThroughAThirtySecondOutageAndRecovers) {
    nlohmann::json scenario = scenario_60s();
    scenario["segments"].push_back(
        {{"type", "accelerate"}, {"duration_s", 5}, {"target_speed_m_s", 10}});
    scenario["segments"].push_back({{"type", "constant_speed"}, {"duration_s", 35}});
    scenario["gnss"]["outages"] =
        nlohmann::json::array({{{"start_s", 55.0}, {"duration_s", 30.0}}});
    const Window outage{55.0, 95.0};  // the outage and 10 s to settle after it
    const Errors e = replay("brantel_dev_outage", scenario, 15.0, BRANTEL_DEV_PLUGIN_PATH, outage);
    ASSERT_GT(e.compared, 300u);
    EXPECT_GT(e.worst_in_outage_m, e.worst_horizontal_m) << "no drift without GNSS";
    EXPECT_LT(e.worst_in_outage_m, 50.0);
    EXPECT_LT(e.worst_horizontal_m, 3.0 * scenario["gnss"]["horizontal_noise_m"].get<double>());
    EXPECT_LT(e.rms_velocity_m_s, 0.1);
}

// Given a quarter of an hour of gentle driving (turns of 6-9 deg/s at 8-20 m/s, long straights)
// with the heading taken from the GNSS course, when simload replays it, then the outputs after
// the alignment stay valid, as the navigation stays right: the heading check judges every half
// second, and a judgement that its own noise put beyond its allowance withheld the outputs of
// every straight after it (26 % valid).
TEST(BrantelDevDrive, KeepsItsOutputsThroughAQuarterHourWithTheHeadingFromTheCourse) {
    const nlohmann::json scenario = nlohmann::json::parse(
        read_text(std::string(ZEB_SCENARIO_DIR) + "/gentle_quarter_hour.json"));
    // The course heading at 53 s, then 10 s of velocity solutions to confirm it.
    const double aligned_s = 100.0;
    const Errors e = replay("brantel_dev_gentle_quarter_hour", scenario, aligned_s,
                            BRANTEL_DEV_PLUGIN_PATH, {}, false);
    ASSERT_GT(e.outputs_after_settle, 3000u);
    const double valid_percent = 100.0 * static_cast<double>(e.valid_after_settle) /
                                 static_cast<double>(e.outputs_after_settle);
    EXPECT_GE(valid_percent, 98.0) << "outputs after the alignment with a valid position, %";
    EXPECT_LT(e.worst_horizontal_m, 3.0 * scenario["gnss"]["horizontal_noise_m"].get<double>());
}

}  // namespace
