// brantel_dev against a known trajectory, through the plug-in loader. Given a generated drive
// (rest, acceleration, turns, a climb) with GNSS position and velocity at 5 Hz, when simload
// replays it through brantel_dev, then the filter reaches full navigation and its position and
// velocity stay within the GNSS noise of the truth.
#include <gtest/gtest.h>

#include <algorithm>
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
};

const drivegen::TruthRow* truth_at(const drivegen::TruthFile& truth, double gps_s) {
    for (const auto& row : truth.rows) {
        if (std::fabs(row.gps_week * 604800.0 + row.time_of_week_s - gps_s) < 0.002) return &row;
    }
    return nullptr;
}

// Replays the scenario (with its IMU errors as given) and compares every output from
// `settle_s` after the start with the truth.
Errors replay(const std::string& name, const nlohmann::json& scenario, double settle_s) {
    const auto dir = fresh_dir(name);
    write_text(dir / "scenario.json", scenario.dump());
    const auto drive =
        run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
    EXPECT_EQ(drive.exit_code, 0) << drive.err;
    const auto load = drivegen::read_truth_file((dir / "truth.csv").string());
    EXPECT_TRUE(load.ok) << load.error;
    const auto& antenna = scenario["gnss"]["antennas"][0]["lever_arm_m"];
    write_text(dir / "settings.json", R"({"zeb_input_binary_filename": "drive.bin",
        "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {"Sensor Configuration": {"GNSS Antenna 1": )" +
                                          antenna.dump() + "}}}");
    const auto result =
        run_process(SIMLOAD_PROGRAM, {BRANTEL_DEV_PLUGIN_PATH, "settings.json"}, dir);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;

    Errors e;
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
        if (llh.valid_flags == 0 || time < start + settle_s) continue;
        if (i >= out.filter_velocity_ned.samples.size()) break;
        const auto& velocity = out.filter_velocity_ned.samples[i].second;
        const auto* row = truth_at(load.truth, time);
        if (row == nullptr || velocity.valid_flags == 0) continue;
        const double north = (llh.latitude - row->latitude_deg) * pi / 180.0 * earth_radius_m;
        const double east = (llh.longitude - row->longitude_deg) * pi / 180.0 * earth_radius_m *
                            std::cos(row->latitude_deg * pi / 180.0);
        const double up = llh.ellipsoid_height - row->height_m;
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
    if (e.compared > 0) {
        e.rms_horizontal_m = std::sqrt(sum_h / static_cast<double>(e.compared));
        e.rms_velocity_m_s = std::sqrt(sum_v / static_cast<double>(e.compared));
    }
    std::cout << name << ": full navigation " << e.full_navigation << " of " << status.size()
              << ", compared " << e.compared << ", worst horizontal " << e.worst_horizontal_m
              << " m, worst vertical " << e.worst_vertical_m << " m, worst velocity "
              << e.worst_velocity_m_s << " m/s, rms horizontal " << e.rms_horizontal_m
              << " m, rms velocity " << e.rms_velocity_m_s << " m/s\n";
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
}

}  // namespace
