// Given a generated 60-s drive with a known trajectory, when simrunner replays it with GNSS
// position and velocity aiding, then its outputs are complete and the filter's position stays
// within the GNSS noise of the truth.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "runner/process_runner.h"
#include "support/case_name.h"
#include "tools/drivegen/truth_file.h"
#include "zebdata/zeb_data.h"

namespace {

using case_name::PrintTo;

using runner_test::console_lines;
using runner_test::fresh_dir;
using runner_test::read_text;
using runner_test::run_process;
using runner_test::write_text;

constexpr double earth_radius_m = 6378137.0;
constexpr double pi = 3.141592653589793;

struct Drive {
    std::filesystem::path dir;
    std::filesystem::path recording;
    drivegen::TruthFile truth;
    nlohmann::json antenna_1;
    nlohmann::json antenna_2;
    double horizontal_noise_m = 0.0;  // one sigma of the reported fixes
    double vertical_noise_m = 0.0;
};

// The 60-s test drive with a perfect IMU and the scenario's GNSS noise: what remains between
// output and truth is what the GNSS aiding lets through.
const Drive& drive_60s() {
    static const Drive drive = [] {
        Drive d;
        d.dir = fresh_dir("drive_60s");
        nlohmann::json scenario =
            nlohmann::json::parse(read_text(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json"));
        for (auto& [key, value] : scenario["imu"].items())
            value = value.is_array() ? nlohmann::json{0.0, 0.0, 0.0} : nlohmann::json(0.0);
        d.horizontal_noise_m = scenario["gnss"]["horizontal_noise_m"];
        d.vertical_noise_m = scenario["gnss"]["vertical_noise_m"];
        d.antenna_1 = scenario["gnss"]["antennas"][0]["lever_arm_m"];
        d.antenna_2 = scenario["gnss"]["antennas"][1]["lever_arm_m"];
        write_text(d.dir / "scenario.json", scenario.dump());
        d.recording = d.dir / "drive.bin";
        const auto truth_path = d.dir / "truth.csv";
        const auto result = run_process(
            DRIVEGEN_PROGRAM, {"scenario.json", d.recording.string(), truth_path.string()}, d.dir);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const auto load = drivegen::read_truth_file(truth_path.string());
        EXPECT_TRUE(load.ok) << load.error;
        d.truth = load.truth;
        return d;
    }();
    return drive;
}

double gps_seconds(int week, double tow) { return week * 604800.0 + tow; }

const drivegen::TruthRow* truth_at(const drivegen::TruthFile& truth, double gps_s) {
    for (const auto& row : truth.rows) {
        if (std::fabs(gps_seconds(row.gps_week, row.time_of_week_s) - gps_s) < 0.002) return &row;
    }
    return nullptr;
}

struct HeadingCase {
    const char* name;
    const char* filter_configuration;
    // With the GNSS updates on, the output stays within the GNSS noise of the truth. Without
    // them the filter's strapdown, which leaves out the Earth's rotation, drifts from the
    // moment it aligns; the bound is that drift over the run. Aligned on the GNSS course the
    // heading is less certain and the drift larger: there the bound only catches a wrong unit
    // or time base of the adapter.
    bool gnss_aided;
    double drift_bound_m;  // without GNSS aiding
    // Outputs of full navigation, of 600. Aligned on the GNSS course with the velocity aiding
    // on, the outputs wait 10 s for the receivers' velocity to confirm the heading
    // (docs/simrunner.md, departures): 373 of them then.
    std::size_t least_full_navigation = 400;
};

class SimrunnerDrive : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(SimrunnerDrive, ReplaysTheDriveAndFollowsTheTruth) {
    const Drive& drive = drive_60s();
    ASSERT_FALSE(drive.truth.rows.empty());
    const auto dir = fresh_dir(std::string("run_") + GetParam().name);
    const std::string settings = std::string(R"({
        "zeb_input_binary_filename": ")") +
                                 drive.recording.string() + R"(",
        "zeb_output_binary_filename": "out.bin",
        "residual_output_json_filename": "residuals.json",
        "debug_output_csv_filename": "debug.csv",
        "simulation_settings": {
            "Simulation Configuration": {"Output Data Rate Hz": 10},
            "Sensor Configuration": {"GNSS Antenna 1": )" +
                                 drive.antenna_1.dump() + R"(, "GNSS Antenna 2": )" +
                                 drive.antenna_2.dump() + R"(},
            "Quenby Filter Configuration": )" +
                                 GetParam().filter_configuration + R"(
        }
    })";
    write_text(dir / "settings.json", settings);

    const auto result = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    // "Full navigation" on the IMU alone says what it lacks.
    if (GetParam().gnss_aided) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(result.err,
                  "Warning: settings.json: neither \"GNSS Position Measurements Enabled\" nor "
                  "\"GNSS Velocity Measurements Enabled\" is on (both are off by default): "
                  "brantel_gnss_ins_dev takes its start position from the receivers and then "
                  "navigates on the IMU alone, its velocity never valid; set both to true to aid "
                  "it with the receivers' solutions\n");
    }
    const std::vector<std::string> expected_lines = {"File read progress: 100.00%",
                                                     "Simulation progress: 100.00%",
                                                     "Simulation complete.",
                                                     "Saving simulation output...",
                                                     "ZEB File write progress: 100.00%",
                                                     "Writing residuals to json...",
                                                     "Final filter state: 4 (full navigation)",
                                                     "Ending program."};
    EXPECT_EQ(console_lines(result.out), expected_lines);

    ZEB_Data in;
    ZEB_Data out;
    ASSERT_TRUE(in.load_binary_file(drive.recording.string(), nullptr));
    ASSERT_TRUE(out.load_binary_file((dir / "out.bin").string(), nullptr));

    // The sensor and GNSS series of the input are copied whole.
    EXPECT_EQ(out.delta_theta.size(), in.delta_theta.size());
    EXPECT_EQ(out.delta_velocity.size(), in.delta_velocity.size());
    EXPECT_EQ(out.gnss_pos_llh[0].size(), in.gnss_pos_llh[0].size());
    EXPECT_EQ(out.gnss_pos_llh[1].size(), in.gnss_pos_llh[1].size());

    // Filter output every 0.1 s over the run. The writer stamps the filter packets with the
    // filter's own GPS time, which is only known once the clock model is aligned.
    const auto& status = out.filter_status.samples;
    ASSERT_GT(status.size(), 500U);
    const double first_recorded_s = in.gps_timestamp.samples.front().first;
    std::size_t stamped = 0;
    for (std::size_t i = 1; i < status.size(); ++i) {
        if (status[i - 1].first < first_recorded_s) continue;
        EXPECT_NEAR(status[i].first - status[i - 1].first, 0.1, 1e-6) << "output " << i;
        ++stamped;
    }
    EXPECT_GT(stamped, 450U);
    EXPECT_EQ(status.back().second.filter_state, 4) << "the filter never reached full navigation";

    // Position and velocity outputs carry nothing until full navigation; from then on the
    // ECEF position is the geodetic one (the output lever arm is zero), checked against an
    // independent WGS-84 conversion.
    ASSERT_EQ(out.filter_position_llh.size(), status.size());
    ASSERT_EQ(out.filter_ecef_pos.size(), status.size());
    std::size_t full_navigation = 0;
    for (std::size_t i = 0; i < status.size(); ++i) {
        const auto& llh = out.filter_position_llh.samples[i].second;
        const auto& ecef = out.filter_ecef_pos.samples[i].second;
        const auto& velocity = out.filter_velocity_ned.samples[i].second;
        if (status[i].second.filter_state != 4) {
            EXPECT_EQ(llh, zeb::data_filter::PositionLlh{}) << "output " << i;
            EXPECT_EQ(ecef, zeb::data_filter::EcefPos{}) << "output " << i;
            EXPECT_EQ(velocity, zeb::data_filter::VelocityNed{}) << "output " << i;
            continue;
        }
        ++full_navigation;
        ASSERT_EQ(llh.valid_flags, 1) << "output " << i;
        ASSERT_EQ(ecef.valid_flags, 1) << "output " << i;
        double x = 0, y = 0, z = 0;
        GeographicLib::Geocentric::WGS84().Forward(llh.latitude, llh.longitude,
                                                   llh.ellipsoid_height, x, y, z);
        EXPECT_NEAR(ecef.position_ecef.x, x, 1e-3) << "output " << i;
        EXPECT_NEAR(ecef.position_ecef.y, y, 1e-3) << "output " << i;
        EXPECT_NEAR(ecef.position_ecef.z, z, 1e-3) << "output " << i;
    }
    EXPECT_GT(full_navigation, GetParam().least_full_navigation);

    // Every valid output position lies within the GNSS noise, or the free-inertial drift, of
    // the truth at its time.
    std::size_t compared = 0;
    double worst_horizontal_m = 0.0;
    double worst_vertical_m = 0.0;
    double first_m = -1.0;
    for (const auto& [time, llh] : out.filter_position_llh.samples) {
        if (llh.valid_flags == 0) continue;
        const auto* row = truth_at(drive.truth, time);
        if (row == nullptr) continue;
        const double north = (llh.latitude - row->latitude_deg) * pi / 180.0 * earth_radius_m;
        const double east = (llh.longitude - row->longitude_deg) * pi / 180.0 * earth_radius_m *
                            std::cos(row->latitude_deg * pi / 180.0);
        const double up = llh.ellipsoid_height - row->height_m;
        const double error_m = std::sqrt(north * north + east * east + up * up);
        if (first_m < 0.0) first_m = error_m;
        worst_horizontal_m = std::max(worst_horizontal_m, std::hypot(north, east));
        worst_vertical_m = std::max(worst_vertical_m, std::fabs(up));
        ++compared;
    }
    RecordProperty("worst_horizontal_m", std::to_string(worst_horizontal_m));
    RecordProperty("worst_vertical_m", std::to_string(worst_vertical_m));
    EXPECT_GT(compared, 300U);
    EXPECT_LT(first_m, 2.0) << "the position was not set from the GNSS fix at the antenna";
    if (GetParam().gnss_aided) {
        EXPECT_LT(worst_horizontal_m, 3.0 * drive.horizontal_noise_m);
        EXPECT_LT(worst_vertical_m, 3.0 * drive.vertical_noise_m);
    } else {
        EXPECT_LT(std::hypot(worst_horizontal_m, worst_vertical_m), GetParam().drift_bound_m);
    }

    // One entry per logged measurement stream (null while no update logs residuals), each
    // with seven lists of one element per logged update, in time order.
    const auto residuals = nlohmann::json::parse(read_text(dir / "residuals.json"));
    ASSERT_TRUE(residuals.is_null() || residuals.is_array()) << residuals.type_name();
    for (const auto& entry : residuals) {
        ASSERT_TRUE(entry.contains("source_id") && entry.contains("type_id") &&
                    entry.contains("data"));
        const auto& data = entry["data"];
        const std::size_t updates = data["internal_timestamps_ns"].size();
        for (const char* key :
             {"active", "adaptive_residuals", "external_timestamps_ns", "measurement_errors",
              "raw_residuals", "whitened_measurement_errors"}) {
            EXPECT_EQ(data[key].size(), updates) << key;
        }
        for (std::size_t i = 1; i < updates; ++i) {
            EXPECT_LT(data["internal_timestamps_ns"][i - 1].get<std::int64_t>(),
                      data["internal_timestamps_ns"][i].get<std::int64_t>());
        }
    }
    // The applied GNSS updates of receiver 1 (source 6) log their residuals: LLH position
    // (type 2) and NED velocity (type 4).
    for (const int type : {2, 4}) {
        if (!GetParam().gnss_aided) break;
        const auto entry = std::find_if(residuals.begin(), residuals.end(), [&](const auto& e) {
            return e["source_id"] == 6 && e["type_id"] == type;
        });
        ASSERT_NE(entry, residuals.end()) << "type " << type;
        EXPECT_GT((*entry)["data"]["active"].size(), 200U);
        EXPECT_EQ((*entry)["data"]["active"].back(), 1);
    }

    // One debug row per output, behind the header.
    std::istringstream csv(read_text(dir / "debug.csv"));
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header,
              "Internal Time (ns),External Time (ns),Channel 0,Channel 1,Channel 2,Channel 3");
    std::size_t rows = 0;
    for (std::string line; std::getline(csv, line);) ++rows;
    EXPECT_EQ(rows, status.size());
}

// The test drive run through simrunner, GNSS-aided with the heading given, its stamps jittered
// by `jitter_ms` when not 0 (drivegen's recorder.stamp_jitter): standard error and the output.
struct JitterRun {
    std::string err;
    ZEB_Data out;
};
JitterRun run_with_stamp_jitter(int jitter_ms) {
    const Drive& drive = drive_60s();
    const auto dir = fresh_dir("jitter_" + std::to_string(jitter_ms));
    nlohmann::json scenario =
        nlohmann::json::parse(read_text(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json"));
    if (jitter_ms != 0)
        scenario["recorder"] = {{"stamp_jitter", {{"amplitude_s", jitter_ms * 1e-3}}}};
    write_text(dir / "scenario.json", scenario.dump());
    const auto made =
        run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const nlohmann::json settings = {
        {"zeb_input_binary_filename", "drive.bin"},
        {"zeb_output_binary_filename", "out.bin"},
        {"simulation_settings",
         {{"Simulation Configuration", {{"Output Data Rate Hz", 10}}},
          {"Sensor Configuration",
           {{"GNSS Antenna 1", drive.antenna_1}, {"GNSS Antenna 2", drive.antenna_2}}},
          {"Quenby Filter Configuration",
           {{"Heading Alignment Method", 1},
            {"Initial Heading", 30.0},
            {"GNSS Position Measurements Enabled", true},
            {"GNSS Velocity Measurements Enabled", true}}}}}};
    write_text(dir / "settings.json", settings.dump());
    const auto result = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    JitterRun run{result.err, {}};
    EXPECT_TRUE(run.out.load_binary_file((dir / "out.bin").string(), nullptr));
    return run;
}

// Stamps 4 ms either side of the IMU grid lose no sample: nothing is bridged, and the filter
// outputs are those of the clean drive, but for the stamps the builds integrate over (the last
// output of the run may fall away where the last stamp lies before the grid).
TEST(SimrunnerStampJitter, RunsAsTheCleanDrive) {
    const JitterRun clean = run_with_stamp_jitter(0);
    const JitterRun jittered = run_with_stamp_jitter(4);
    EXPECT_EQ(jittered.err.find("gap"), std::string::npos) << jittered.err;
    const auto& a = clean.out.filter_position_llh.samples;
    const auto& b = jittered.out.filter_position_llh.samples;
    ASSERT_GT(a.size(), 500u);
    EXPECT_LE(a.size() - std::min(a.size(), b.size()), 1u);
    double worst_m = 0.0;
    std::size_t flags_differ = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ASSERT_NEAR(a[i].first, b[i].first, 1e-6);
        const double north =
            (a[i].second.latitude - b[i].second.latitude) * pi / 180.0 * earth_radius_m;
        const double east = (a[i].second.longitude - b[i].second.longitude) * pi / 180.0 *
                            earth_radius_m * std::cos(a[i].second.latitude * pi / 180.0);
        worst_m = std::max(worst_m, std::hypot(north, east));
        flags_differ += a[i].second.valid_flags != b[i].second.valid_flags ? 1 : 0;
    }
    RecordProperty("worst_m", std::to_string(worst_m));
    EXPECT_LT(worst_m, 0.01) << "worst_m " << worst_m;  // 0.006 m measured
    EXPECT_EQ(flags_differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Headings, SimrunnerDrive,
    ::testing::Values(
        HeadingCase{"initial_heading",
                    R"({"Heading Alignment Method": 1, "Initial Heading": 30.0})", false, 20.0},
        HeadingCase{"gnss_aided",
                    R"({"Heading Alignment Method": 1, "Initial Heading": 30.0,
                        "GNSS Position Measurements Enabled": true,
                        "GNSS Velocity Measurements Enabled": true})",
                    true, 0.0},
        HeadingCase{"gnss_course",
                    R"({"Heading Alignment Method": 0, "Heading Alignment Selector": 2})", false,
                    150.0},
        HeadingCase{"gnss_course_aided",
                    R"({"Heading Alignment Method": 0, "Heading Alignment Selector": 2,
                        "GNSS Position Measurements Enabled": true,
                        "GNSS Velocity Measurements Enabled": true})",
                    true, 0.0, 360}),
    case_name::ByName());

}  // namespace

namespace {

// The 60-s example drive with one change, generated as drive.bin and truth.csv in `dir`.
template <class Change>
void generate_60s_drive(const std::filesystem::path& dir, Change change) {
    nlohmann::json scenario =
        nlohmann::json::parse(read_text(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json"));
    change(scenario);
    write_text(dir / "scenario.json", scenario.dump());
    const auto made =
        run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

// Given the 60-s drive with a recorder pause of 6 s in its first turn, when simrunner runs it
// with GNSS position aiding (from the end of the pause: no run bridges 5 s) and the drive's
// first heading, which the run's start is not at, then the filter, levelled in the turn,
// reaches full navigation and loses it for good to the receivers' disagreement, and the run's
// end says so and why rather than "Final filter state: 1 (initialising)" alone. (With the
// velocity updates on, nothing is valid: after a levelling that waited, the given heading
// waits for the receivers' velocities to confirm it, and they never do.)
TEST(SimrunnerDriveAfterAGap, ARunThatLosesFullNavigationSaysWhy) {
    const auto dir = fresh_dir("drive_60s_paused");
    generate_60s_drive(dir, [](nlohmann::json& scenario) {
        scenario["recorder"]["pauses"] = {{{"start_s", 20}, {"duration_s", 6}}};
    });
    if (::testing::Test::HasFatalFailure()) return;
    write_text(dir / "settings.json", R"({
        "zeb_input_binary_filename": "drive.bin", "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {
            "Simulation Configuration": {"Output Data Rate Hz": 10},
            "Quenby Filter Configuration": {"Heading Alignment Method": 1, "Initial Heading": 30.0,
                                            "GNSS Position Measurements Enabled": true,
                                            "GNSS Velocity Measurements Enabled": false}}})");

    const auto result = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Final filter state: 1 (initialising)"), std::string::npos)
        << result.out;
    const std::string warning = "Warning: drive.bin: the filter reached full navigation at GPS ";
    const auto at = result.err.find(warning);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
    for (const char* says :
         {"and did not come back (full navigation in ", " outputs, final state 1, initialising)",
          ": the receivers' solutions disagreed with the filter beyond three of their combined "
          "sigmas from then to the end, and its outputs are flagged invalid while they do",
          "; the run started inside the recording, after a gap or a fault of the device's clock, "
          "and \"Initial Heading\" 30° is applied at this start"})
        EXPECT_NE(line.find(says), std::string::npos) << says << "\n" << line;
    // Levelled once the receivers' speed settled and in full navigation 9 s after the start, long
    // before the vehicle stands at the drive's end: a start there would not have helped, and the
    // heading given for another start is what the receivers contradicted.
    EXPECT_EQ(line.find("the run started in motion"), std::string::npos) << line;
}

// Given the 60-s example drive with receiver 1 without a fix from 30 s to its end (its last fix
// at 29.8 s, 5-Hz receivers) and receiver 2's positions 30 m north from 40 s on, when
// brantel_gnss_ins_dev runs it on the dual antenna, then receiver 2 judges the filter from
// 32.3 s (receiver 1 silent 2.5 s), its jump is a disagreement that ends full navigation, and
// the run's end says it was receiver 2's, where "the receivers' solutions" alone left the user
// to look for a fault of receiver 1, which had none to give.
TEST(SimrunnerDriveReceiverSilent, TheEndSaysReceiver2JudgedWhileReceiver1HadNoFix) {
    const auto dir = fresh_dir("drive_60s_receiver_1_silent");
    generate_60s_drive(dir, [](nlohmann::json& scenario) {
        scenario["gnss"]["outages"] = {
            {{"start_s", 30.0}, {"duration_s", 31.0}, {"receiver", 1}}};
        scenario["gnss"]["jumps"] = {
            {{"at_s", 40.0}, {"duration_s", 20.0}, {"offset_ned_m", {30.0, 0.0, 0.0}}}};
    });
    if (::testing::Test::HasFatalFailure()) return;
    write_text(dir / "settings.json", R"({
        "zeb_input_binary_filename": "drive.bin", "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {
            "Simulation Configuration": {"Output Data Rate Hz": 10},
            "Sensor Configuration": {"GNSS Antenna 1": [0.5, -0.6, -1.2],
                                     "GNSS Antenna 2": [-0.8, 0.6, -1.2]},
            "Quenby Filter Configuration": {"Heading Alignment Selector": 3,
                                            "GNSS Position Measurements Enabled": true,
                                            "GNSS Velocity Measurements Enabled": true}}})");

    const auto result = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string warning = "Warning: drive.bin: the filter reached full navigation at GPS ";
    const auto at = result.err.find(warning);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
    // The drive starts at GPS week 2300, 345600 s: GPS 1391385600 s.
    for (const char* says :
         {"but left it at GPS 139138564", "final state 1, initialising): the receivers' solutions "
          "disagreed with the filter beyond three of their combined sigmas from then to the end, "
          "and its outputs are flagged invalid while they do; GNSS receiver 2's positions judged "
          "the filter from GPS 1391385632.3 s to the end, as GNSS receiver 1, the one whose "
          "solutions aid it, gave no fix after GPS 1391385629.8 s"})
        EXPECT_NE(line.find(says), std::string::npos) << says << "\n" << line;
}

// Given the 60-s example drive with its IMU facing backwards and the heading from the GNSS
// course, when it is replayed, then driving off contradicts the heading: no output reaches full
// navigation, and the run's end names the mounting it found rather than "initialising" alone.
TEST(SimrunnerDriveTurnedImu, ARunWhoseHeadingTheDriveContradictsSaysWhy) {
    const auto dir = fresh_dir("drive_60s_turned_imu");
    generate_60s_drive(dir, [](nlohmann::json& scenario) {
        scenario["imu"]["sensor_to_vehicle"] = {{"yaw_deg", 180.0}};
    });
    if (::testing::Test::HasFatalFailure()) return;
    // The same recording with the IMU's velocity increments alone, as some devices record it.
    ZEB_Data increments_only;
    ASSERT_TRUE(increments_only.load_binary_file((dir / "drive.bin").string(), nullptr));
    increments_only.scaled_accel = {};
    increments_only.scaled_gyro = {};
    ASSERT_TRUE(increments_only.save_binary_file((dir / "increments.bin").string(), nullptr));

    for (const std::string recording : {"drive.bin", "increments.bin"}) {
        write_text(dir / "settings.json", R"({
        "zeb_input_binary_filename": ")" + recording +
                                              R"(", "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {
            "Quenby Filter Configuration": {"Heading Alignment Selector": 2,
                                            "GNSS Position Measurements Enabled": true,
                                            "GNSS Velocity Measurements Enabled": true}}})");

        const auto result = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);

        ASSERT_EQ(result.exit_code, 0) << recording << "\n" << result.err;
        EXPECT_NE(result.out.find("Final filter state: 1 (initialising)"), std::string::npos)
            << recording << "\n"
            << result.out;
        // The run finds the IMU turned by its accelerations against the receivers', and says so.
        EXPECT_NE(result.err.find("Warning: " + recording +
                                  ": the filter never reached full navigation (final state 1, "
                                  "initialising): the receivers' solutions disagreed with the "
                                  "filter, and its outputs are flagged invalid while they do; the "
                                  "IMU's accelerations lie 180° off the vehicle's by GNSS "
                                  "receiver 1's velocities (26 pairs of epochs a second apart): "
                                  "an IMU turned in the vehicle, which the settings do not give "
                                  "the build; give the heading and the lever arms in its axes "
                                  "(docs/simrunner.md, \"IMU mounting\")\n"),
                  std::string::npos)
            << recording << "\n"
            << result.err;
    }
}

// Given the same drive replayed through sarnex_1103, which takes a mounting, when the settings
// give none, then the filter withholds every position and the run's end names the mounting it
// found; given the mounting, the run finds nothing to say of it.
TEST(SimrunnerDriveTurnedImu, SarnexWithoutItsMountingIsToldTheMounting) {
    const auto dir = fresh_dir("drive_60s_turned_imu_sarnex");
    generate_60s_drive(dir, [](nlohmann::json& scenario) {
        scenario["imu"]["sensor_to_vehicle"] = {{"yaw_deg", 180.0}};
    });
    if (::testing::Test::HasFatalFailure()) return;
    auto settings = [](const char* mounting) {
        return std::string(R"({
        "zeb_input_binary_filename": "drive.bin", "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {
            "Sensor Configuration": {"GNSS Antenna 1": [0.5, -0.6, -1.2],
                                     "GNSS Antenna 2": [-0.8, 0.6, -1.2])") +
               mounting + R"(},
            "Quenby Filter Configuration": {"GNSS Coupling Tight": 0}}})";
    };
    const std::string mounting_clause = "an IMU turned in the vehicle";

    write_text(dir / "settings.json", settings(""));
    const auto without = run_process(SIMLOAD_PROGRAM, {"sarnex_1103", "settings.json"}, dir);
    write_text(dir / "settings.json",
               settings(R"(, "Sensor2Vehicle Sim": [-1, 0, 0, 0, -1, 0, 0, 0, 1])"));
    const auto with = run_process(SIMLOAD_PROGRAM, {"sarnex_1103", "settings.json"}, dir);

    ASSERT_EQ(without.exit_code, 0) << without.err;
    EXPECT_NE(without.err.find(
                  "Warning: drive.bin: no output of the run holds a valid position; the filter's "
                  "\"full navigation\" stands on no position: the filter flagged none valid, its "
                  "status word carrying the position warning (0x10) in 2286 of its 2286 outputs "
                  "in full navigation; the IMU's accelerations lie 180° off the vehicle's by GNSS "
                  "receiver 1's velocities (26 pairs of epochs a second apart): an IMU turned in "
                  "the vehicle, which the settings do not give the build; set \"Sensor2Vehicle "
                  "Sim\" to the mounting (docs/sarnex.md)\n"),
              std::string::npos)
        << without.err;
    ASSERT_EQ(with.exit_code, 0) << with.err;
    EXPECT_EQ(with.err.find(mounting_clause), std::string::npos) << with.err;
}

// What the console says around "Simulation complete." on a drive with one change, standard output
// and standard error as a log written with `2>&1` holds them: each expected line, word for word,
// on its side of "Simulation complete.".
struct ConsoleCase {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    const char* simulation_configuration;
    std::vector<std::string> before_complete;
    std::vector<std::string> after_complete;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class SimrunnerDriveConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(SimrunnerDriveConsole, SaysWhatTheRunFoundWhereTheDocsSay) {
    const ConsoleCase& c = GetParam();
    const auto dir = fresh_dir(std::string("drive_60s_console_") + c.name);
    generate_60s_drive(dir, c.change);
    if (::testing::Test::HasFatalFailure()) return;
    // The demo's settings for the drive: its first heading given, both GNSS updates on.
    write_text(dir / "settings.json", std::string(R"({
        "zeb_input_binary_filename": "drive.bin", "zeb_output_binary_filename": "out.bin",
        "simulation_settings": {
            "Simulation Configuration": )") +
                                          c.simulation_configuration + R"(,
            "Sensor Configuration": {"GNSS Antenna 1": [0.5, -0.6, -1.2],
                                     "GNSS Antenna 2": [-0.8, 0.6, -1.2]},
            "Quenby Filter Configuration": {"Heading Alignment Method": 1, "Initial Heading": 30.0,
                                            "GNSS Position Measurements Enabled": true,
                                            "GNSS Velocity Measurements Enabled": true}}})");

    const auto result =
        run_process("/bin/sh", {"-c", std::string(SIMRUNNER_PROGRAM) + " settings.json 2>&1"}, dir);

    ASSERT_EQ(result.exit_code, 0) << result.out;
    const std::vector<std::string> lines = console_lines(result.out);
    const auto complete = std::find(lines.begin(), lines.end(), "Simulation complete.");
    ASSERT_NE(complete, lines.end()) << result.out;
    for (const std::string& line : c.before_complete)
        EXPECT_NE(std::find(lines.begin(), complete, line), complete) << line << "\n" << result.out;
    for (const std::string& line : c.after_complete)
        EXPECT_NE(std::find(complete, lines.end(), line), lines.end()) << line << "\n"
                                                                       << result.out;
}

const std::string heading_at_this_start =
    "\"Initial Heading\" 30° is applied at this start, though it was meant for the recording's "
    "(the vehicle's course there is 98° by GNSS receiver 1): leave it out of such a run and take "
    "the heading from a source (\"Heading Alignment Selector\"), or give the heading at this "
    "start";

INSTANTIATE_TEST_SUITE_P(
    Warnings, SimrunnerDriveConsole,
    ::testing::Values(
        // One output a 100 s: the 60-s run has one, taken before the filter could navigate.
        ConsoleCase{"output_rate_too_low_to_show_full_navigation",
                    [](nlohmann::json&) {},
                    R"({"Output Data Rate Hz": 0.01})",
                    {},
                    {"Final filter state: 1 (initialising)",
                     "Warning: drive.bin: the filter was not in full navigation at its 1 output "
                     "(final state 1, initialising), which comes one every 100 s (\"Output Data "
                     "Rate Hz\" 0.01): what the filter reached between outputs is not in the "
                     "output; at 1 Hz or more the run shows it"}},
        // A recorder pause of 6 s in the first turn: the default span starts after it, where the
        // drive's first heading, given, is 68° off the vehicle's.
        ConsoleCase{
            "heading_given_for_the_drive_start_applied_after_a_gap",
            [](nlohmann::json& scenario) {
                scenario["recorder"]["pauses"] = {{{"start_s", 25}, {"duration_s", 6}}};
            },
            R"({"Output Data Rate Hz": 10})",
            {"Warning: drive.bin: the run starts at GPS 1391385631 s (30.99 s into the "
             "recording, week 2300, time of week 345631 s), after a gap of 6.01 s in the "
             "timestamps (from GPS 1391385624.99 s (24.98 s into the recording, week 2300, time "
             "of week 345624.99 s)): without \"Start Time\" a run takes the last stretch without "
             "a gap of 5 s or more, which no run bridges; \"Start Time\": 0 runs from the "
             "beginning; " +
             heading_at_this_start},
            {"Warning: drive.bin: the filter never reached full navigation (final state 1, "
             "initialising): the receivers' solutions disagreed with the filter, and its outputs "
             "are flagged invalid while they do; the run started inside the recording, after a "
             "gap or a fault of the device's clock, and " +
             heading_at_this_start}},
        // Started 2 s into the drive's first acceleration, at walking pace: the levelling waits
        // for the receivers' speed to settle and the run navigates to its end. Levelled at once
        // on the acceleration, it left full navigation at 48.6 s and did not come back, the
        // outputs flagged valid up to 10 deg off in tilt and 13.9 deg in yaw.
        ConsoleCase{"start_while_speeding_up_at_walking_pace",
                    [](nlohmann::json&) {},
                    R"({"Output Data Rate Hz": 10, "Start Time": 1391385612})",
                    {},
                    {"Final filter state: 4 (full navigation)"}},
        // Started 3 s into the braking to a stop that ends the drive: the recording ends before
        // any filter can navigate, which the build names (its status word, marked by the monitors
        // that wait on the heading, read as the receivers' disagreement before), and the
        // acceleration along the track names the start in motion.
        ConsoleCase{"start_while_braking_to_a_stop",
                    [](nlohmann::json&) {},
                    R"({"Output Data Rate Hz": 10, "Start Time": 1391385654})",
                    {},
                    {"Warning: drive.bin: the filter never reached full navigation (final state 1, "
                     "initialising): its own alignment had not yet brought it to full navigation "
                     "with a position, velocity and attitude (the status word shows its monitors' "
                     "marks all the same), and its outputs stay flagged invalid until it does; the "
                     "run started in motion (9.7 "
                     "m/s and braking at 2.3 m/s² by GNSS receiver 1): a filter levelled on a "
                     "moving vehicle's accelerations starts off; start it where the vehicle stands "
                     "(\"Start Time\")"}},
        // Receivers 4.5 times noisier than they claim: flagged after the run, and named as why
        // no position is valid.
        ConsoleCase{
            "receivers_noisier_than_they_claim",
            [](nlohmann::json& scenario) {
                scenario["gnss"]["reported_accuracy"] = {{"horizontal_m", 0.5 / 4.5},
                                                         {"vertical_m", 1.0 / 4.5},
                                                         {"speed_m_s", 0.05 / 4.5}};
            },
            R"({"Output Data Rate Hz": 10})",
            {},
            {"Warning: drive.bin: GNSS receiver 1's positions scatter 4.1 times the accuracy it "
             "claims in height about the filter's track (250 solutions, by the median, about it "
             "and from one solution to the next): the filter weighs them by that accuracy, so its "
             "position sigmas are too small where its positions rest on them; the position "
             "outputs are flagged invalid where the two receivers together see the filter's error "
             "beyond 1.5 of its sigmas or cannot tell it, with the position warning in the status "
             "word",
             "Warning: drive.bin: no output of the run holds a valid position: the filter "
             "flagged 499 valid, and this program flagged them invalid (said above): GNSS "
             "receiver 1's positions scatter 4.1 times the accuracy it claims; GNSS receiver 2's "
             "positions scatter 4.2 times the accuracy it claims"}},
        // The device's clock 0.2 s ahead: the lag is warned about before the run, what it spoils
        // is flagged after it, and the end names that as why no position is valid.
        ConsoleCase{
            "device_clock_ahead",
            [](nlohmann::json& scenario) { scenario["recorder"]["clock_offset_s"] = 0.2; },
            R"({"Output Data Rate Hz": 10})",
            {"Warning: drive.bin: the IMU's turns come 0.212 s after the receivers' course "
             "changes (144 pairs of receiver epochs at speed): the device's time stamps run "
             "0.212 s ahead of the receivers' GPS time, which every build takes them for, so "
             "their headings go degrees off in turns; a receiver's latency does not show so. Set "
             "the device's clock to GPS time (or check the antennas' lever arms in the "
             "settings)"},
            {"Warning: drive.bin: with the device's time stamps 0.212 s ahead of GPS time, the "
             "filter's position, velocity and attitude outputs lie beyond their sigmas in the "
             "turns; they are flagged invalid for the whole run, with the position, velocity and "
             "roll/pitch and heading warnings and the time synchronisation warning in the status "
             "word",
             "Warning: drive.bin: no output of the run holds a valid position: the filter "
             "flagged 461 valid, and this program flagged them invalid (said above): the "
             "device's time stamps run 0.212 s ahead of GPS time"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
