#pragma once
// A drive made by drivegen from a scenario and replayed by simrunner, with what a test needs to
// judge the run against the drive's truth: the output recording, the residual JSON and the
// navigation errors of every output.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/drivegen/truth_file.h"
#include "zebdata/zeb_data.h"

namespace scenario_test {

constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180.0;

// The example 60-s drive: rest, accelerate, turns, a climb, stop; with biased, scaled and noisy
// IMU increments and noisy GNSS.
nlohmann::json drive_60s();
// The example 60-s drive with two antennas, their raw observations and broadcast ephemerides.
nlohmann::json dual_antenna_60s();
// The same start and sensors, at rest for the whole drive.
nlohmann::json static_drive(double seconds);
// 71 s from rest: accelerate to 12 m/s, turns both ways, steady stretches and a climb. The
// outage drives end it as they need; a 30-s outage fits in its moving middle.
nlohmann::json moving_segments();

// Settings of a replay. "Quenby Filter Configuration" comes from the test; the antenna lever
// arms are those of the scenario and the initial heading the truth's unless the test says so.
struct Replay {
    std::string name;  // names the run's folder; runs of one scenario share its drive
    nlohmann::json scenario;
    nlohmann::json filter_configuration = nlohmann::json::object();
    nlohmann::json simulation_configuration = nlohmann::json::object();
};

struct ReplayedDrive {
    drivegen::TruthFile truth;
    ZEB_Data out;
    nlohmann::json residuals;
    int exit_code = -1;
    std::string console_error;
};

ReplayedDrive replay(const Replay& replay);

// The replay of `replay` made at the first call with its name in this test program; later calls
// with that name share it, so the name must tell apart every run a program makes.
const ReplayedDrive& replay_once(const Replay& replay);

// GNSS and filter settings that enable GNSS position and velocity aiding.
nlohmann::json gnss_aided();

// The navigation error of one filter output against the truth at its time.
struct NavError {
    double t_s = 0.0;  // after the drive start
    bool position_valid = false;
    double north_m = 0.0, east_m = 0.0, down_m = 0.0;
    bool velocity_valid = false;
    double velocity_m_s[3] = {0.0, 0.0, 0.0};  // north, east, down
    bool attitude_valid = false;
    double roll = 0.0, pitch = 0.0, yaw = 0.0;  // rad; yaw wrapped into [−π, π]
    double horizontal_m() const;
    double speed_error_m_s() const;
};

std::vector<NavError> navigation_errors(const ReplayedDrive& drive);

// The largest absolute value of `field` over the outputs with from_s ≤ t < to_s whose part is
// valid; -1 when no output qualifies.
double worst(const std::vector<NavError>& errors, double from_s, double to_s,
             double (*field)(const NavError&));

// Fields for `worst`: NaN where that part of the output is invalid, so that it is passed over.
double horizontal(const NavError& e);
double vertical(const NavError& e);
double speed(const NavError& e);
double tilt(const NavError& e);  // the larger of |roll| and |pitch|
double yaw(const NavError& e);

// GPS seconds of the drive's first truth row.
double drive_start_gps_s(const drivegen::TruthFile& truth);

// The residual streams the drives' tests look up: receiver 1's source id and its update kinds.
constexpr int antenna_1 = 6;
constexpr int gnss_llh_position = 2;
constexpr int gnss_ned_velocity = 4;

// The residual JSON's entry of a stream; null when the run logged none for it.
const nlohmann::json& residual_stream(const nlohmann::json& residuals, int source_id, int type_id);

// Every entry of one update kind, whatever its source or subgroup (satellite label).
std::vector<nlohmann::json> residual_streams(const nlohmann::json& residuals, int type_id);

}  // namespace scenario_test
