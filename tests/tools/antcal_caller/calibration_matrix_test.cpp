// Given the calibration's condition table (each row a short drive of the same generator, the
// base drive with one condition changed: receiver rates, a stop in the middle, a mostly straight
// drive, circles one way only, large arms, a recorder pause, a forward time step, a step back that
// repeats a stamp, places across the antimeridian and far north and south, the GPS week's end, a
// device filter still searching its heading), when antcal_demo_drive records each and
// antcal_caller calibrates it, then the run completes on the whole drive and both lever arms lie
// within 5 cm of the truth across the ground and 10 cm in height. Rows a calibration cannot run by
// its design say why; on drives its guidance advises against, it is judged by what it does by
// design (no result, or arms within three of its own sigmas); rows awaiting a mend made elsewhere
// are reported with their figures. The program ends with the table: drive -> figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "support/case_name.h"

namespace {

using case_name::PrintTo;

using nlohmann::json;

// The bounds of the caller's figure-8 test (across the ground) and of the long drive with one
// receiver (height, which only the body's roll in turns shows).
constexpr double kHorizontalLimit_m = 0.05;
constexpr double kVerticalLimit_m = 0.10;

json base_drive() {
    return json::parse(R"({
  "name": "calibration matrix base drive", "seed": 2411,
  "start": {"latitude_deg": 47.3769, "longitude_deg": 8.5417, "height_m": 410.0,
            "heading_deg": 30.0, "gps_week": 2300, "time_of_week_s": 200000.0},
  "vehicle": {"body_roll_deg_per_m_s2": 2.0},
  "segments": [
    {"type": "static", "duration_s": 32},
    {"type": "accelerate", "duration_s": 4, "target_speed_m_s": 5},
    {"type": "constant_speed", "duration_s": 4},
    {"type": "figure_eight", "duration_s": 24},
    {"type": "figure_eight", "duration_s": 24}],
  "imu": {"gyro_bias_rad_s": [1.0e-4, -0.8e-4, 0.6e-4], "accel_bias_m_s2": [0.02, -0.015, 0.03],
          "gyro_noise_rad_per_sqrt_s": 5.0e-5, "accel_noise_m_s_per_sqrt_s": 1.0e-3},
  "gnss": {"antennas": [{"lever_arm_m": [1.2, -0.5, -1.6]}, {"lever_arm_m": [-0.9, 0.6, -1.5]}],
           "horizontal_noise_m": 0.05, "vertical_noise_m": 0.08, "velocity_noise_m_s": 0.03,
           "satellites": 14, "rate_hz": 2}
})");
}

json segment(const char* type, double duration_s) {
    return {{"type", type}, {"duration_s", duration_s}};
}

struct Row {
    const char* name;
    const char* change;
    json scenario;
    const char* not_by_design = nullptr;  // why the calibration cannot run it
    // What the calibration does by its design on a drive it advises against (docs), judged so:
    // `ending` the run must end with instead of a result, or, without one, both arms within
    // three of their own sigmas instead of the fixed bounds.
    const char* by_design = nullptr;
    const char* ending = nullptr;
    // How far the priors lie from the truth, per arm, when not the usual 20-30 cm.
    json prior_offset_m = nullptr;
    // Options of the run besides the priors, when not the automatic initialisation.
    json options = nullptr;
    // The figure the ending names right after `ending` (an angle in degrees, taken modulo a
    // turn, or a time in seconds), within `shown_within` of this; and more text it must hold.
    double shown = NAN;
    double shown_within = 0.0;
    const char* ending_also = nullptr;
};

json with_rate(double rate_hz) {
    json s = base_drive();
    s["gnss"]["rate_hz"] = rate_hz;
    return s;
}

json with_segments(json segments) {
    json s = base_drive();
    s["segments"] = std::move(segments);
    return s;
}

json with_arms(json arm1, json arm2) {
    json s = base_drive();
    s["gnss"]["antennas"][0]["lever_arm_m"] = std::move(arm1);
    s["gnss"]["antennas"][1]["lever_arm_m"] = std::move(arm2);
    return s;
}

json with_recorder(json recorder) {
    json s = base_drive();
    s["recorder"] = std::move(recorder);
    return s;
}

// The base drive started elsewhere on the globe, heading the given way.
json at_place(double latitude_deg, double longitude_deg, double heading_deg) {
    json s = base_drive();
    s["start"]["latitude_deg"] = latitude_deg;
    s["start"]["longitude_deg"] = longitude_deg;
    s["start"]["heading_deg"] = heading_deg;
    return s;
}

// The base drive started at another GPS time.
json at_time(int gps_week, double time_of_week_s) {
    json s = base_drive();
    s["start"]["gps_week"] = gps_week;
    s["start"]["time_of_week_s"] = time_of_week_s;
    return s;
}

// The base drive, the device filter searching its heading for its first seconds; the run takes
// the device's attitude.
json device_filter(double starts_s, double heading_unknown_s, double heading_deg) {
    json s = base_drive();
    s["start"]["heading_deg"] = heading_deg;
    s["device_filter"] = {{"starts_s", starts_s}, {"heading_unknown_s", heading_unknown_s}};
    return s;
}

const json kDeviceAttitude = {{"init_mode", "device_attitude"}};

// The base drive with its IMU turned in the vehicle by roll and yaw (degrees): the sensor set's
// vectors in the turned IMU's axes.
json imu_turned(double roll_deg, double yaw_deg) {
    json s = base_drive();
    s["imu"]["sensor_to_vehicle"] = {{"roll_deg", roll_deg}, {"yaw_deg", yaw_deg}};
    return s;
}

// The base drive starting with `rest_s` standing still instead of 32 s.
json rest_at_start(double rest_s) {
    json s = base_drive();
    s["segments"][0]["duration_s"] = rest_s;
    return s;
}

constexpr const char* kTurnedByDesign =
    "the calibration takes the IMU's axes as the vehicle's: a run whose drive shows the IMU "
    "turned in the vehicle ends without a result, naming the turn (docs/antcal_caller.md)";
constexpr const char* kTurnedEnding = "IMU turned in the vehicle (straight driving ";
// Within a few degrees of the mounting: the drive shows the turn to a tenth of a degree.
constexpr double kTurnShownWithin_deg = 3.0;

Row turned_row(const char* name, const char* change, double roll_deg, double yaw_deg) {
    Row r{name, change, imu_turned(roll_deg, yaw_deg), nullptr, kTurnedByDesign, kTurnedEnding};
    r.shown = yaw_deg;
    r.shown_within = kTurnShownWithin_deg;
    return r;
}

// The levelling runs once the initialisation has 30 s of IMU data; the rest it finds ends
// where the vehicle's pulling away shows (within a second and a half of the segment's end).
Row short_rest_row(const char* name, const char* change, double rest_s) {
    Row r{name,
          change,
          rest_at_start(rest_s),
          nullptr,
          "the levelling needs the vehicle standing still until the initialisation has 30 s of "
          "IMU data: a shorter rest ends the run naming the rest found and the rest needed "
          "(docs/antcal_caller.md)",
          "Rest too short to level at: "};
    r.shown = rest_s + 0.75;
    r.shown_within = 0.75;
    r.ending_also = ", needs 30.0 s.";
    return r;
}

constexpr const char* kFasterThan4Hz =
    "the calibration's initialisation never passes receivers faster than 4 Hz "
    "(docs/antcal_caller.md); antcal_demo_drive thins them";

std::vector<Row> rows() {
    json turn_right = {{"type", "turn"}, {"duration_s", 19}, {"rate_deg_s", 20}};
    return {
        {"base", "2-Hz receivers, two figures of eight", base_drive()},
        {"receivers_1hz", "receivers at 1 Hz", with_rate(1), nullptr,
         "the calibration updates every half second and ends without a result when most epochs "
         "have no GNSS update (docs/antcal_caller.md)",
         "final state -4: CALIBRATION ERROR: Most epochs had no usable GNSS update, no valid "
         "result; try again."},
        {"receivers_4hz", "receivers at 4 Hz", with_rate(4)},
        {"receivers_5hz", "receivers at 5 Hz", with_rate(5), kFasterThan4Hz},
        {"receivers_10hz", "receivers at 10 Hz", with_rate(10), kFasterThan4Hz},
        {"stop_in_the_middle", "a 20-s stop between the two figures of eight",
         with_segments({segment("static", 32),
                        {{"type", "accelerate"}, {"duration_s", 4}, {"target_speed_m_s", 5}},
                        segment("constant_speed", 4),
                        segment("figure_eight", 24),
                        {{"type", "accelerate"}, {"duration_s", 3}, {"target_speed_m_s", 0}},
                        segment("static", 20),
                        {{"type", "accelerate"}, {"duration_s", 3}, {"target_speed_m_s", 5}},
                        segment("figure_eight", 24)})},
        {"mostly_straight", "50 s straight with two gentle bends",
         with_segments({segment("static", 32),
                        {{"type", "accelerate"}, {"duration_s", 4}, {"target_speed_m_s", 8}},
                        segment("constant_speed", 20),
                        {{"type", "turn"}, {"duration_s", 6}, {"rate_deg_s", 5}},
                        segment("constant_speed", 20),
                        {{"type", "turn"}, {"duration_s", 6}, {"rate_deg_s", -5}},
                        segment("constant_speed", 10)}),
         nullptr,
         "without turns the height of the arms is barely seen: the calibration says so in its "
         "sigmas (docs/antcal_caller.md)"},
        {"circles_one_way", "three right-hand circles, no left turn",
         with_segments({segment("static", 32),
                        {{"type", "accelerate"}, {"duration_s", 4}, {"target_speed_m_s", 5}},
                        segment("constant_speed", 4),
                        turn_right,
                        turn_right,
                        turn_right}),
         nullptr,
         "turns one way only leave the arms less well known than turns both ways, which the "
         "calibration's guidance asks for; its sigmas say so (docs/antcal_caller.md)"},
        {"large_arms", "arms of 2.5-3 m, antenna 2 4.9 m ahead of antenna 1",
         with_arms({-2.2, -0.6, -1.5}, {2.7, -0.4, -1.6})},
        // Priors 4.9 m apart, inside the limit, with the truth 5.6 m apart beyond it: the
        // estimate runs into the limit and is held there.
        {"baseline_over_5m",
         "arms of 2.5-3 m, antenna 2 5.6 m ahead of antenna 1",
         with_arms({-2.6, -0.6, -1.5}, {3.0, -0.4, -1.6}),
         nullptr,
         "the arms are limited to a 5 m baseline: an estimate held at it is no result "
         "(docs/antcal_caller.md)",
         "Lever arms held at the 5 m baseline limit",
         {{0.35, 0.05, 0.05}, {-0.35, -0.05, -0.05}}},
        {"recorder_pause", "the recorder loses every packet from 60 s to 63 s",
         with_recorder({{"pauses", {{{"start_s", 60.0}, {"duration_s", 3.0}}}}}), nullptr,
         "the inertial solution is not carried across IMU data that is missing: the run ends at "
         "the gap (docs/antcal_caller.md)",
         "Gap in the IMU data"},
        {"forward_time_step", "the device's time stamps step 2 s ahead at 60 s",
         with_recorder({{"time_steps", {{{"at_s", 60.0}, {"step_s", 2.0}}}}}), nullptr,
         "time stamps that step forward leave a gap in the IMU data: the run ends at the gap "
         "(docs/antcal_caller.md)",
         "Gap in the IMU data"},
        {"clock_back_one_period", "the device's time stamps step 10 ms back at 60 s: one repeats",
         with_recorder({{"time_steps", {{{"at_s", 60.0}, {"step_s", -0.01}}}}}), nullptr,
         "a recording in which two IMU samples carry one time stamp is refused: the reader "
         "would keep one and the run integrate across the other (docs/antcal_caller.md)",
         "two of its IMU samples carry one time stamp"},
        // Places and times far from the base drive's. Each reaches code of its own: the
        // crossing takes the receivers' longitudes over the wrap while the run starts and
        // calibrates, and it starts 2 m short of the line so that the antennas lie either
        // side of it (1 m each) as the vehicle pulls away, where the start's location is taken
        // from the two receivers' longitudes; along the line the two antennas read longitudes 360
        // degrees apart when the local frame is placed; the far south starts the heading at the
        // +-180-degree wrap, in the western hemisphere; the far north is where the earth's rate and
        // gravity differ most from the base drive's; the week's end wraps the time of week back to
        // 0.
        {"antimeridian_crossing", "heading east across 180 E into 180 W (Fiji, 17 S)",
         at_place(-17.0, 179.99998, 90.0)},
        {"antimeridian_along", "heading north along 180 E/W, an antenna either side of it",
         at_place(-17.0, 180.0, 0.0)},
        {"far_north", "78.2 N 15.6 E (Svalbard), heading due north", at_place(78.2, 15.6, 0.0)},
        {"far_south", "70 S 8 W (Antarctica), heading due south", at_place(-70.0, -8.0, 180.0)},
        {"week_rollover", "the GPS week ends 60 s into the drive (time of week back to 0)",
         at_time(2300, 604740.0)},
        // The first seconds before the device knows a heading, started from the device's
        // attitude. It reports yaw 0 while it searches; a drive heading 120 degrees puts that
        // far from the truth. While driving, the start waits on the device's large yaw
        // uncertainty; starting late, the device's first output has no uncertainty to pair with.
        {"device_heading_while_driving",
         "device attitude; the device filter finds its heading 8 s into the driving (40 s)",
         device_filter(0.0, 40.0, 120.0), nullptr, nullptr, nullptr, nullptr, kDeviceAttitude},
        {"device_filter_starts_late",
         "device attitude; the device filter's output begins at 31 s without a heading, finds "
         "it at 40 s",
         device_filter(31.0, 40.0, 120.0), nullptr, nullptr, nullptr, nullptr, kDeviceAttitude},
        // An IMU turned about the vertical in the vehicle, the priors in the vehicle's axes.
        turned_row("imu_yawed_30", "IMU yawed 30 deg in the vehicle", 0.0, 30.0),
        turned_row("imu_yawed_90", "IMU yawed 90 deg in the vehicle", 0.0, 90.0),
        turned_row("imu_yawed_150", "IMU yawed 150 deg in the vehicle", 0.0, 150.0),
        turned_row("imu_yawed_160", "IMU yawed 160 deg in the vehicle", 0.0, 160.0),
        turned_row("imu_yawed_170", "IMU yawed 170 deg in the vehicle", 0.0, 170.0),
        turned_row("imu_facing_backwards", "IMU yawed 180 deg in the vehicle", 0.0, 180.0),
        turned_row("imu_upside_down_backwards", "IMU rolled 180 deg and yawed 180 deg", 180.0,
                   180.0),
        // Rests at the start shorter than the initialisation's 30 s of IMU data.
        short_rest_row("rest_10s", "10 s standing still at the start", 10.0),
        short_rest_row("rest_15s", "15 s standing still at the start", 15.0),
        short_rest_row("rest_20s", "20 s standing still at the start", 20.0),
        short_rest_row("rest_25s", "25 s standing still at the start", 25.0),
    };
}

// Entries are removed once their mend is merged.
const std::map<std::string, const char*> kAwaitingMend = {

};

struct Arms {
    bool ok = false;
    double drive_time_s = 0.0;  // recording time the calibration used
    double arm[2][3] = {};
    double sigma[2][3] = {};
    std::string output;
};

Arms calibrate(const Row& row, const std::string& folder) {
    Arms result;
    const auto dir = runner_test::fresh_dir(folder);
    runner_test::write_text(dir / "scenario.json", row.scenario.dump(2));
    json options = row.options.is_null() ? json{{"init_mode", "automatic"}} : row.options;
    // Priors some 30 cm off the truth with 0.5-m sigmas, as the demo's options are.
    const json offset = row.prior_offset_m.is_null() ? json{{0.3, -0.2, 0.25}, {-0.25, 0.2, -0.2}}
                                                     : row.prior_offset_m;
    for (int k = 0; k < 2; ++k) {
        json prior = json::array();
        for (int i = 0; i < 3; ++i)
            prior.push_back(row.scenario["gnss"]["antennas"][k]["lever_arm_m"][i].get<double>() +
                            offset[k][i].get<double>());
        options[k == 0 ? "arm1_prior_m" : "arm2_prior_m"] = prior;
        options[k == 0 ? "arm1_prior_sigma_m" : "arm2_prior_sigma_m"] = {0.5, 0.5, 0.5};
    }
    runner_test::write_text(dir / "options.json", options.dump(2));
    const auto made =
        runner_test::run_process(ANTCAL_DEMO_DRIVE_PROGRAM, {"scenario.json", "drive.bin"}, dir);
    if (made.exit_code != 0) {
        result.output = "antcal_demo_drive: " + made.err;
        return result;
    }
    const auto run = runner_test::run_process(
        ANTCAL_CALLER_PROGRAM,
        {"--library", VANTREL_LIBRARY, "--options", "options.json", "drive.bin"}, dir);
    result.output = run.out + run.err;
    if (run.exit_code != 0 ||
        run.out.find("final state 0: CALIBRATION COMPLETE") == std::string::npos)
        return result;
    const size_t drive = run.out.find("\ndrive time ");
    if (drive == std::string::npos ||
        std::sscanf(run.out.c_str() + drive + 12, "%lf", &result.drive_time_s) != 1)
        return result;
    for (int k = 0; k < 2; ++k) {
        const std::string key = "lever arm " + std::to_string(k + 1) + " ";
        const size_t at = run.out.find("\n  " + key);
        if (at == std::string::npos) return result;
        double* a = result.arm[k];
        double* sd = result.sigma[k];
        if (std::sscanf(run.out.c_str() + at + 3 + key.size(), "%lf %lf %lf m sigma %lf %lf %lf",
                        &a[0], &a[1], &a[2], &sd[0], &sd[1], &sd[2]) != 6)
            return result;
    }
    result.ok = true;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}

// The drive's length: its last IMU sample lies one 10-ms step before it.
double drive_length_s(const json& scenario) {
    double length = 0.0;
    for (const json& segment : scenario["segments"]) length += segment["duration_s"].get<double>();
    return length;
}

std::vector<std::pair<std::string, std::string>>& table() {
    static std::vector<std::pair<std::string, std::string>> cells;
    return cells;
}

class TablePrinter : public ::testing::Environment {
  public:
    void TearDown() override {
        if (table().empty()) return;
        std::cout << "\nCalibration matrix (arm 1 across / height, arm 2 across / height: error "
                     "in cm):\n| drive | vantrel |\n|---|---|\n";
        for (const auto& [row, cell] : table()) std::cout << "| " << row << " | " << cell << " |\n";
    }
};

const auto* const printer = ::testing::AddGlobalTestEnvironment(new TablePrinter);

// The figure right after the row's ending: an angle compared modulo a whole turn.
void expect_shown(const Row& row, const std::string& output) {
    const size_t at = output.find(row.ending) + std::strlen(row.ending);
    double shown = NAN;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "%lf", &shown), 1) << output;
    const double off =
        row.ending == kTurnedEnding ? std::remainder(shown - row.shown, 360.0) : shown - row.shown;
    EXPECT_LE(std::fabs(off), row.shown_within)
        << "the ending names " << shown << " where the drive has " << row.shown;
    std::cout << row.name << ": the ending names " << shown << "\n";
}

class CalibrationMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(CalibrationMatrix, BothArmsWithinTheLimits) {
    const Row& row = GetParam();
    if (row.not_by_design) {
        table().push_back({row.name, "n/a"});
        std::cout << row.name << ": not run, " << row.not_by_design << "\n";
        return;
    }
    if (row.ending) {
        const Arms arms = calibrate(row, std::string("calibration_matrix_") + row.name);
        const bool ended = arms.output.find(row.ending) != std::string::npos;
        table().push_back({row.name, ended ? "no result, as designed (device)" : "FAILS"});
        std::cout << row.name << ": judged by what the calibration does: " << row.by_design << "\n";
        EXPECT_FALSE(arms.ok) << "a result where the calibration ends without one";
        EXPECT_TRUE(ended) << "the run must end \"" << row.ending << "\"\n" << arms.output;
        if (ended && !std::isnan(row.shown)) expect_shown(row, arms.output);
        if (row.ending_also) {
            EXPECT_NE(arms.output.find(row.ending_also), std::string::npos)
                << "the ending must hold \"" << row.ending_also << "\"\n"
                << arms.output;
        }
        return;
    }
    const auto mend = kAwaitingMend.find(row.name);
    const char* awaiting = mend == kAwaitingMend.end() ? nullptr : mend->second;
    const Arms arms = calibrate(row, std::string("calibration_matrix_") + row.name);
    if (!arms.ok) {
        table().push_back({row.name, awaiting ? "no result, awaiting mend" : "no result FAILS"});
        if (awaiting)
            std::cout << row.name << ": awaiting mend: " << awaiting << "\n" << arms.output;
        else
            ADD_FAILURE() << "no completed calibration:\n" << arms.output;
        return;
    }
    // A run that reports completion on part of the drive has lost the rest without a word.
    const double length_s = drive_length_s(row.scenario);
    EXPECT_GE(arms.drive_time_s, length_s - 0.02) << "the calibration used only part of the drive";
    double across[2], height[2];
    bool kept = arms.drive_time_s >= length_s - 0.02;
    for (int k = 0; k < 2; ++k) {
        const json& truth = row.scenario["gnss"]["antennas"][k]["lever_arm_m"];
        double e[3];
        for (int i = 0; i < 3; ++i) e[i] = arms.arm[k][i] - truth[i].get<double>();
        across[k] = std::hypot(e[0], e[1]);
        height[k] = std::fabs(e[2]);
        if (row.by_design) {
            for (int i = 0; i < 3; ++i) {
                kept = kept && std::fabs(e[i]) <= 3.0 * arms.sigma[k][i];
                EXPECT_LE(std::fabs(e[i]), 3.0 * arms.sigma[k][i])
                    << "arm " << k + 1 << " axis " << i << ": beyond three of its own sigmas";
            }
        } else {
            kept = kept && across[k] <= kHorizontalLimit_m && height[k] <= kVerticalLimit_m;
        }
    }
    char cell[96];
    std::snprintf(cell, sizeof cell, "%.1f/%.1f, %.1f/%.1f%s%s", 100 * across[0], 100 * height[0],
                  100 * across[1], 100 * height[1], row.by_design ? " within 3 sigma (device)" : "",
                  kept       ? ""
                  : awaiting ? " awaiting mend"
                             : " FAILS");
    table().push_back({row.name, cell});
    std::cout << row.name << ": " << cell << "\n";
    if (awaiting) {
        std::cout << "  awaiting mend: " << awaiting
                  << (kept ? " (keeps the limits now: remove the entry)" : "") << "\n";
        return;
    }
    if (row.by_design) {
        std::cout << "  judged by what the calibration does: " << row.by_design << "\n";
        return;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_LE(across[k], kHorizontalLimit_m) << "arm " << k + 1 << " across the ground, m";
        EXPECT_LE(height[k], kVerticalLimit_m) << "arm " << k + 1 << " height, m";
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, CalibrationMatrix, ::testing::ValuesIn(rows()),
                         case_name::ByName());

}  // namespace
