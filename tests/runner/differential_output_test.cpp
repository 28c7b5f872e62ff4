// The differential output of a generated drive whose device filter output (the drive's truth) is
// missing in stretches: never recorded, ended early, paused, begun late. Through every program
// that runs the build writing differences (simrunner and simload with brantel_gnss_ins_dev), the
// outputs without device output near them hold no valid difference, the run names each such
// stretch, and simrunner_summary calls none of them a difference; the outputs beside them stay
// differences from the truth, small ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "runner/process_runner.h"
#include "support/device_output_cut.h"
#include "zebdata/zeb_data.h"

// Named: the files of this test program are compiled as one.
namespace differential_output_test {

namespace fs = std::filesystem;
using runner_test::fresh_dir;
using runner_test::read_text;
using runner_test::run_process;
using runner_test::write_text;

constexpr double forever = std::numeric_limits<double>::infinity();
constexpr int output_rate_hz = 10;

// A drive of examples/scenarios with the device filter's output at `device_rate_hz`, replayed at
// 10 outputs a second.
struct Drive {
    const char* scenario;
    int device_rate_hz;
    double device_period_s() const { return 1.0 / device_rate_hz; }
};

const Drive drives[] = {{"drive_60s", 10}, {"dual_antenna_60s", 5}};

// The device output left out from `from_s` to `to_s` seconds after its first sample.
struct Cut {
    const char* name;
    double from_s;
    double to_s;
};

const Cut cuts[] = {{"never_recorded", -forever, forever},
                    {"ended_early", 40.0, forever},
                    {"paused", 20.0, 30.0},
                    {"begun_late", -forever, 30.0}};

struct Program {
    const char* name;
    const char* path;
    std::vector<std::string> arguments_before_settings;
};

const Program programs[] = {{"simrunner", SIMRUNNER_PROGRAM, {}},
                            {"simload", SIMLOAD_PROGRAM, {"brantel_gnss_ins_dev"}}};

// The drive recorded once, whole.
struct Recorded {
    fs::path recording;
    nlohmann::json scenario;
    std::vector<double> device_times_s;  // GPS seconds of the device output
};

const Recorded& recorded(const Drive& drive) {
    static std::map<std::string, Recorded> made;
    auto [it, fresh] = made.try_emplace(drive.scenario);
    if (!fresh) return it->second;
    Recorded& r = it->second;
    const fs::path dir = fresh_dir(std::string("differential_drive_") + drive.scenario);
    r.scenario = nlohmann::json::parse(
        read_text(fs::path(ZEB_SCENARIO_DIR) / (std::string(drive.scenario) + ".json")));
    r.scenario["device_filter"] = {{"rate_hz", drive.device_rate_hz}};
    write_text(dir / "scenario.json", r.scenario.dump());
    const auto made_drive =
        run_process(DRIVEGEN_PROGRAM, {"scenario.json", "drive.bin", "truth.csv"}, dir);
    if (made_drive.exit_code != 0) throw std::runtime_error("drivegen: " + made_drive.err);
    r.recording = dir / "drive.bin";
    ZEB_Data whole;
    whole.load_binary_file(r.recording.string(), nullptr);
    for (const auto& [t, sample] : whole.filter_ecef_pos.samples) r.device_times_s.push_back(t);
    return r;
}

std::string settings_for(const nlohmann::json& scenario) {
    const auto& antennas = scenario["gnss"]["antennas"];
    nlohmann::json settings = {{"zeb_input_binary_filename", "in.bin"},
                               {"zeb_output_binary_filename", "out.bin"},
                               {"simulation_settings",
                                {{"Simulation Configuration",
                                  {{"Output Data Rate Hz", output_rate_hz},
                                   {"Enable Differential EKF Data To Output", true}}},
                                 {"Sensor Configuration",
                                  {{"GNSS Antenna 1", antennas[0]["lever_arm_m"]},
                                   {"GNSS Antenna 2", antennas[1]["lever_arm_m"]}}},
                                 {"Quenby Filter Configuration",
                                  {{"Heading Alignment Method", 1},
                                   {"Initial Heading", scenario["start"]["heading_deg"]},
                                   {"GNSS Position Measurements Enabled", true},
                                   {"GNSS Velocity Measurements Enabled", true}}}}}};
    return settings.dump(2);
}

// Whether the cut recording holds a device output within half its period of t: worked out from
// the drive's own rate, not from the spacing the build reads.
bool device_output_near(const std::vector<double>& kept, double t, double period_s) {
    for (const double d : kept)
        if (std::fabs(d - t) <= 0.5 * period_s + 1e-6) return true;
    return false;
}

// The first and last output without device output near them, and how many.
struct Stretch {
    double from_s = 0.0;
    double to_s = 0.0;
    std::size_t outputs = 0;
};

double norm(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The warning that names a stretch without device output, word for word but for its figures: its
// first and last output in GPS seconds and their count. A recording without any device output
// is named as such.
std::optional<Stretch> named_stretch(const std::string& err, bool none_recorded) {
    const std::string place =
        "GPS ([0-9.]+) s \\([0-9.]+ s into the recording, week [0-9]+, "
        "time of week [0-9.]+ s\\)";
    const std::string stretch = "between " + place + " and " + place + " \\(([0-9]+) outputs\\)";
    const std::regex warning(
        none_recorded
            ? "Warning: in\\.bin: the recording holds no device filter output to take differences "
              "from: the differential output holds the simulated values " +
                  stretch + ", not differences, flagged not valid\n"
            : "Warning: in\\.bin: no device filter output in the recording " + stretch +
                  ": the differential output holds the simulated values there, not differences, "
                  "flagged not valid\n");
    std::smatch m;
    if (!std::regex_search(err, m, warning)) return std::nullopt;
    return Stretch{std::stod(m[1]), std::stod(m[2]), std::stoul(m[3])};
}

void PrintTo(const Drive& d, std::ostream* os) { *os << d.scenario; }
void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

using Case = std::tuple<Drive, Cut, Program>;

class DifferentialWithoutDeviceOutput : public ::testing::TestWithParam<Case> {};

TEST_P(DifferentialWithoutDeviceOutput, NoOutputThereIsADifference) {
    const auto& [drive, cut, program] = GetParam();
    const Recorded& whole = recorded(drive);
    const double first = whole.device_times_s.front();
    const fs::path dir = fresh_dir(std::string("differential_") + drive.scenario + "_" + cut.name +
                                   "_" + program.name);
    zeb::test_support::copy_without_device_output(whole.recording, dir / "in.bin",
                                                  {{first + cut.from_s, first + cut.to_s}});
    std::vector<double> kept;
    for (const double t : whole.device_times_s)
        if (t - first < cut.from_s || t - first >= cut.to_s) kept.push_back(t);
    write_text(dir / "settings.json", settings_for(whole.scenario));

    std::vector<std::string> arguments = program.arguments_before_settings;
    arguments.push_back("settings.json");
    const auto run = run_process(program.path, arguments, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    ZEB_Data out;
    ASSERT_TRUE(out.load_binary_file((dir / "out.bin").string(), nullptr));
    Stretch without;
    std::size_t valid_differences = 0;
    double largest_position_m = 0.0;
    double largest_velocity_m_s = 0.0;
    // The outputs before the filter's clock is fitted carry no GPS time of their own in the
    // recording; every output lies on the grid of the output rate, ending at the last one.
    const std::size_t outputs = out.filter_status.size();
    const double last_s = out.filter_status.samples.back().first;
    for (std::size_t i = 0; i < outputs; ++i) {
        const double t = last_s - static_cast<double>(outputs - 1 - i) / output_rate_hz;
        const auto& position = out.filter_ecef_pos.samples.at(i).second;
        const auto& velocity = out.filter_ecef_vel.samples.at(i).second;
        const auto& ned = out.filter_velocity_ned.samples.at(i).second;
        const auto& angles = out.filter_euler_angles.samples.at(i).second;
        if (!device_output_near(kept, t, drive.device_period_s())) {
            if (without.outputs == 0) without.from_s = t;
            without.to_s = t;
            ++without.outputs;
            EXPECT_EQ(
                position.valid_flags | velocity.valid_flags | ned.valid_flags | angles.valid_flags,
                0)
                << "output at GPS " << std::fixed << t << " s holds no difference";
            continue;
        }
        if (position.valid_flags == 0 || velocity.valid_flags == 0) continue;
        ++valid_differences;
        const auto& p = position.position_ecef;
        const auto& v = velocity.velocity_ecef;
        largest_position_m = std::max(largest_position_m, norm(p.x, p.y, p.z));
        largest_velocity_m_s = std::max(largest_velocity_m_s, norm(v.x, v.y, v.z));
    }
    ASSERT_GT(without.outputs, 0U);
    // Beside the stretch the device output is the truth: the filter's own errors remain.
    if (!kept.empty()) {
        EXPECT_GT(valid_differences, 100U);
    }
    EXPECT_LT(largest_position_m, 3.0);
    EXPECT_LT(largest_velocity_m_s, 0.5);

    const std::optional<Stretch> named = named_stretch(run.err, kept.empty());
    ASSERT_TRUE(named) << run.err;
    EXPECT_NEAR(named->from_s, without.from_s, 1e-6) << run.err;
    EXPECT_NEAR(named->to_s, without.to_s, 1e-6) << run.err;
    EXPECT_EQ(named->outputs, without.outputs) << run.err;

    const auto summary = run_process(SIMRUNNER_SUMMARY_PROGRAM, {"out.bin"}, dir);
    if (kept.empty()) {
        EXPECT_EQ(summary.exit_code, 1);
        EXPECT_EQ(summary.out.find(" difference: "), std::string::npos) << summary.out;
        EXPECT_NE(summary.err.find("none of its " + std::to_string(out.filter_status.size()) +
                                   " outputs holds a valid difference"),
                  std::string::npos)
            << summary.err;
        return;
    }
    EXPECT_EQ(summary.exit_code, 0) << summary.err;
    static const std::regex last_position(
        "Last ECEF position difference: [-0-9. ]+ m \\(([0-9.]+) m\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(summary.out, m, last_position)) << summary.out;
    EXPECT_LT(std::stod(m[1]), 3.0) << summary.out;
}

INSTANTIATE_TEST_SUITE_P(Table, DifferentialWithoutDeviceOutput,
                         ::testing::Combine(::testing::ValuesIn(drives), ::testing::ValuesIn(cuts),
                                            ::testing::ValuesIn(programs)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).scenario) + "_" +
                                    std::get<1>(info.param).name + "_" +
                                    std::get<2>(info.param).name;
                         });

}  // namespace differential_output_test
