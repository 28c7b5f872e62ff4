/*
 * Turns a JSON scenario into a recorded drive with its truth, replays that recording through the
 * filter program, and measures how far the replayed output lies from the truth. `replay` takes the
 * recording and truth from `generate`, writes a settings file, runs the second program and loads
 * what it wrote. `navigation_errors` then pairs filter samples with truth rows by time, and
 * `worst` reduces the result to one number through a field function. Two static caches, one keyed
 * by scenario text and one by run name, spare repeated program runs. The folders made on the way
 * stay until the test program tears down, because a cached drive's recording is read again by
 * later replays.
 */
#include "scenarios/replayed_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "runner/process_runner.h"

namespace scenario_test {
namespace {

using runner_test::fresh_dir;
using runner_test::read_text;
using runner_test::run_process;
using runner_test::write_text;

constexpr double earth_radius_m = 6378137.0;

// Every folder this test program made, removed when it ends.
class Folders : public ::testing::Environment {
  public:
    static std::filesystem::path make(const std::string& name) {
        const auto dir = fresh_dir("scenario_" + name);
        made().push_back(dir);
        return dir;
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& dir : made()) std::filesystem::remove_all(dir, ignored);
    }

  private:
    static std::vector<std::filesystem::path>& made() {
        static std::vector<std::filesystem::path> dirs;
        return dirs;
    }
};

// Registered during static initialisation, since gtest must know an environment before it runs the
// tests.
[[maybe_unused]] const auto* const folders =
    ::testing::AddGlobalTestEnvironment(new Folders);  // gtest owns it

// Holds the path of the recording, not its contents, so the file has to outlive the first replay.
struct Drive {
    std::filesystem::path recording;
    drivegen::TruthFile truth;
};

// One drive per scenario text: replays of one scenario with other settings share it.
const Drive& generate(const std::string& name, const nlohmann::json& scenario) {
    // A map keeps its elements in place when others are added, so the references handed out stay
    // valid.
    static std::map<std::string, Drive> drives;
    const std::string text = scenario.dump();
    const auto found = drives.find(text);
    if (found != drives.end()) return found->second;

    Drive d;
    // Numbered: two scenarios of one name must not share (and so empty) one folder.
    const auto dir = Folders::make("drive_" + std::to_string(drives.size()) + "_" + name);
    write_text(dir / "scenario.json", text);
    d.recording = dir / "drive.bin";
    const auto truth_path = dir / "truth.csv";
    const auto result = run_process(
        DRIVEGEN_PROGRAM, {"scenario.json", d.recording.string(), truth_path.string()}, dir);
    // EXPECT rather than ASSERT, whose bare return does not compile in a function that returns a
    // value. After a failure the drive is still stored, and later calls with this scenario do not
    // generate it again.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto load = drivegen::read_truth_file(truth_path.string());
    EXPECT_TRUE(load.ok) << load.error;
    d.truth = load.truth;
    return drives.emplace(text, d).first->second;
}

// One continuous time scale across weeks: week 2350 at 300000 s gives 1421580000 s. A double still
// resolves well under a microsecond there.
double gps_seconds(int week, double tow) { return week * 604800.0 + tow; }

// Gives the shortest signed difference: an output of 359 deg against a truth of 1 deg differs by
// 358 deg, which becomes -2 deg.
double wrap(double angle) { return std::remainder(angle, 2.0 * pi); }

}  // namespace

nlohmann::json drive_60s() {
    return nlohmann::json::parse(read_text(std::string(ZEB_SCENARIO_DIR) + "/drive_60s.json"));
}

nlohmann::json dual_antenna_60s() {
    return nlohmann::json::parse(
        read_text(std::string(ZEB_SCENARIO_DIR) + "/dual_antenna_60s.json"));
}

nlohmann::json moving_segments() {
    return nlohmann::json::parse(R"([
        {"type": "static", "duration_s": 10},
        {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 12},
        {"type": "turn", "duration_s": 10, "rate_deg_s": 9},
        {"type": "constant_speed", "duration_s": 5},
        {"type": "turn", "duration_s": 8, "rate_deg_s": -10},
        {"type": "constant_speed", "duration_s": 10},
        {"type": "climb", "duration_s": 10, "height_change_m": 4},
        {"type": "turn", "duration_s": 10, "rate_deg_s": 6}
    ])");
}

nlohmann::json static_drive(double seconds) {
    nlohmann::json s = drive_60s();
    s["name"] = "at rest";
    s["segments"] = nlohmann::json::array({{{"type", "static"}, {"duration_s", seconds}}});
    return s;
}

nlohmann::json gnss_aided() {
    return {{"GNSS Position Measurements Enabled", true},
            {"GNSS Velocity Measurements Enabled", true}};
}

// The scenario must hold a start heading and two antennas with lever arms: `r` is const, so `[]`
// cannot add a missing key.
ReplayedDrive replay(const Replay& r) {
    ReplayedDrive result;
    const Drive& drive = generate(r.name, r.scenario);
    result.truth = drive.truth;

    nlohmann::json filter = {{"Heading Alignment Method", 1},
                             {"Initial Heading", r.scenario["start"]["heading_deg"]}};
    // Applied after the defaults so that a test's own keys win. A configuration given as `{}` is a
    // JSON null, not an object, and `update` would throw on it.
    if (r.filter_configuration.is_object()) filter.update(r.filter_configuration);
    nlohmann::json simulation = {{"Output Data Rate Hz", 10}};
    if (r.simulation_configuration.is_object()) simulation.update(r.simulation_configuration);
    const nlohmann::json settings = {
        {"zeb_input_binary_filename", drive.recording.string()},
        {"zeb_output_binary_filename", "out.bin"},
        {"residual_output_json_filename", "residuals.json"},
        {"debug_output_csv_filename", "debug.csv"},
        {"simulation_settings",
         {{"Simulation Configuration", simulation},
          {"Sensor Configuration",
           {{"GNSS Antenna 1", r.scenario["gnss"]["antennas"][0]["lever_arm_m"]},
            {"GNSS Antenna 2", r.scenario["gnss"]["antennas"][1]["lever_arm_m"]}}},
          {"Quenby Filter Configuration", filter}}}};
    const auto dir = Folders::make("run_" + r.name);
    write_text(dir / "settings.json", settings.dump(2));

    const auto run = run_process(SIMRUNNER_PROGRAM, {"settings.json"}, dir);
    result.exit_code = run.exit_code;
    result.console_error = run.err;
    // After a failed run `out` and `residuals` stay empty, so callers check `exit_code` first.
    if (run.exit_code != 0) return result;
    EXPECT_TRUE(result.out.load_binary_file((dir / "out.bin").string(), nullptr));
    result.residuals = nlohmann::json::parse(read_text(dir / "residuals.json"));
    return result;
}

const ReplayedDrive& replay_once(const Replay& r) {
    static std::map<std::string, ReplayedDrive> runs;
    // Looked up before the emplace, whose argument would otherwise run the whole replay even for a
    // known name.
    const auto found = runs.find(r.name);
    if (found != runs.end()) return found->second;
    return runs.emplace(r.name, replay(r)).first->second;
}

double NavError::horizontal_m() const { return std::hypot(north_m, east_m); }

// Length of the error vector, not a difference of two speeds: errors of 0.03, 0.04 and 0 m/s give
// 0.05.
double NavError::speed_error_m_s() const {
    return std::sqrt(velocity_m_s[0] * velocity_m_s[0] + velocity_m_s[1] * velocity_m_s[1] +
                     velocity_m_s[2] * velocity_m_s[2]);
}

std::vector<NavError> navigation_errors(const ReplayedDrive& drive) {
    std::vector<NavError> errors;
    const auto& rows = drive.truth.rows;
    if (rows.empty()) return errors;
    const double start_s = gps_seconds(rows.front().gps_week, rows.front().time_of_week_s);
    const auto row_at = [&](double t) -> const drivegen::TruthRow* {
        // Truth rows are taken to be 0.01 s apart, so an output 0.2 s after the start looks at row
        // 20; rounding absorbs floating-point residue.
        const double k = std::round((t - start_s) / 0.01);
        if (k < 0.0 || k >= static_cast<double>(rows.size())) return nullptr;
        const auto& row = rows[static_cast<std::size_t>(k)];
        const double row_s = gps_seconds(row.gps_week, row.time_of_week_s);
        // Confirms the guess from the index: an output at 0.204 s also rounds to row 20 but is 4
        // ms off, so it gets no truth and is skipped.
        return std::fabs(row_s - t) < 1e-3 ? &row : nullptr;
    };

    const auto& euler = drive.out.filter_euler_angles.samples;
    const auto& llh = drive.out.filter_position_llh.samples;
    const auto& velocity = drive.out.filter_velocity_ned.samples;
    for (std::size_t i = 0; i < euler.size(); ++i) {
        const double t = euler[i].first;
        const auto* row = row_at(t);
        if (row == nullptr) continue;
        NavError e;
        e.t_s = t - start_s;
        const auto& a = euler[i].second;
        e.attitude_valid = a.valid_flags != 0;
        e.roll = wrap(a.roll - row->roll_deg * deg);
        e.pitch = wrap(a.pitch - row->pitch_deg * deg);
        e.yaw = wrap(a.yaw - row->yaw_deg * deg);
        // Streams are paired by index, and the exact time comparison rejects a pair that is out of
        // step. The position then stays marked invalid while the attitude error is still kept.
        if (i < llh.size() && llh[i].first == t && llh[i].second.valid_flags != 0) {
            const auto& p = llh[i].second;
            e.position_valid = true;
            e.north_m = (p.latitude - row->latitude_deg) * deg * earth_radius_m;
            // Meridians converge, hence the cosine: 1e-5 deg is about 1.11 m north but 0.75 m east
            // at latitude 47.5 deg. The wrap handles a pair on either side of the 180 deg
            // meridian.
            e.east_m = wrap((p.longitude - row->longitude_deg) * deg) * earth_radius_m *
                       std::cos(row->latitude_deg * deg);
            // Down is positive, so the heights are subtracted the other way round: an output 1 m
            // too high gives -1.
            e.down_m = row->height_m - p.ellipsoid_height;
        }
        if (i < velocity.size() && velocity[i].first == t && velocity[i].second.valid_flags != 0) {
            const auto& v = velocity[i].second;
            e.velocity_valid = true;
            e.velocity_m_s[0] = v.north - row->velocity_ned_m_s.x;
            e.velocity_m_s[1] = v.east - row->velocity_ned_m_s.y;
            e.velocity_m_s[2] = v.down - row->velocity_ned_m_s.z;
        }
        errors.push_back(e);
    }
    return errors;
}

double worst(const std::vector<NavError>& errors, double from_s, double to_s,
             double (*field)(const NavError&)) {
    // No absolute value can be negative, so -1 stands apart from a perfect 0. It also passes any
    // upper-limit check, so a test has to check for >= 0 as well.
    double w = -1.0;
    for (const NavError& e : errors) {
        // Half-open, so adjoining windows do not count one output twice.
        if (e.t_s < from_s || e.t_s >= to_s) continue;
        const double v = field(e);
        if (std::isnan(v)) continue;
        w = std::max(w, std::fabs(v));
    }
    return w;
}

double horizontal(const NavError& e) { return e.position_valid ? e.horizontal_m() : NAN; }
double vertical(const NavError& e) { return e.position_valid ? e.down_m : NAN; }
double speed(const NavError& e) { return e.velocity_valid ? e.speed_error_m_s() : NAN; }
double tilt(const NavError& e) {
    return e.attitude_valid ? std::max(std::fabs(e.roll), std::fabs(e.pitch)) : NAN;
}
double yaw(const NavError& e) { return e.attitude_valid ? e.yaw : NAN; }

// Needs at least one truth row; `front` on an empty vector is undefined.
double drive_start_gps_s(const drivegen::TruthFile& truth) {
    const auto& first = truth.rows.front();
    return first.gps_week * 604800.0 + first.time_of_week_s;
}

const nlohmann::json& residual_stream(const nlohmann::json& residuals, int source_id, int type_id) {
    // Static because it is returned by reference. A match is returned as a reference into
    // `residuals`, which must therefore outlive the result.
    static const nlohmann::json none;
    if (!residuals.is_array()) return none;
    for (const auto& entry : residuals) {
        // Returns the first match only; where several entries share both ids, as with one stream
        // per satellite signal, use `residual_streams`.
        if (entry.value("source_id", -1) == source_id && entry.value("type_id", -1) == type_id)
            return entry;
    }
    return none;
}

// Returns copies, so the result does not depend on the lifetime of `residuals`; a null from a
// failed run gives an empty list.
std::vector<nlohmann::json> residual_streams(const nlohmann::json& residuals, int type_id) {
    std::vector<nlohmann::json> found;
    if (!residuals.is_array()) return found;
    for (const auto& entry : residuals) {
        if (entry.value("type_id", -1) == type_id) found.push_back(entry);
    }
    return found;
}

}  // namespace scenario_test
