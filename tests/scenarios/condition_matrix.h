#pragma once
// The condition matrix: short drives, each the base drive with one or two conditions changed,
// and the filter builds that replay them. Which cells a build cannot run by its own design, and
// why, lives here beside the table; the test judges the rest with the stress drives' judge.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/stress_drive.h"

namespace condition_matrix {

enum class Build { brantel_gnss_ins_dev, brantel_dev, sarnex_1103, sarnex_1102 };
inline constexpr Build builds[] = {Build::brantel_gnss_ins_dev, Build::brantel_dev,
                                   Build::sarnex_1103, Build::sarnex_1102};
const char* build_name(Build b);

enum class Aiding { none, odometer, pressure, magnetometer };

struct Condition {
    const char* name;    // a row of the table and a test name
    const char* change;  // what differs from the base drive, for a reader of the table
    nlohmann::json scenario;
    bool tight_coupling = true;
    bool dual_antenna = true;
    Aiding aiding = Aiding::none;
    // Run under the sanitizers too: rows that take code paths of their own, which the stress
    // drives (run there whole) do not.
    bool in_sanitizer_cut = false;
    // Where the judged stretch starts: the stress drives' start, or the end of a long outage,
    // across which no filter can keep the limits on an IMU alone; the judge is the same.
    double judged_from_s = 60.0;
    // Where a run flags its outputs invalid by design (after a gap too long to bridge with
    // valid outputs): judged up to there, and no output from there on may be valid. 0: nowhere.
    double outputs_invalid_from_s = 0.0;
    // A drive no build may be run on: the runner refuses it, and its error holds this text.
    const char* refused_with = nullptr;
    // A drive every build runs with a warning that holds this text, judged by the warning (the
    // run's figures printed beside it): the runner cannot mend what the recording holds. With
    // `judged_by_flags`, by the flags the warning says the run set too.
    const char* warned_with = nullptr;
    // The builds whose runs must give that warning, where it is one build's own; empty: every
    // build's. The others are judged as the row would be without it.
    std::vector<Build> warned_builds = {};
    // Judged from the first output on by whether the valid flags and sigmas tell the truth
    // (stress_drive::flag_honesty) instead of by the stress limits from `judged_from_s`: the rows
    // in which the filter starts without something it needs (a heading, a rest, an IMU mounted
    // as it takes it).
    bool judged_by_flags = false;
    // Whether the settings give the start heading (BRANTEL "Initial Heading", SARNEX the
    // dual-antenna selector); without it each build finds the heading from its GNSS sources.
    bool heading_given = true;
    // An IMU turned so far about its down axis in the vehicle, run by the BRANTEL builds (which
    // take the IMU's axes as the vehicle's) with the lever arms in the IMU's axes, as their docs
    // advise: their attitude is judged as the IMU's. 0: as mounted in the base drive.
    double imu_yaw_in_vehicle_deg = 0.0;
    // Keys laid over a build's settings (a JSON merge patch), for the rows that need more.
    std::vector<std::pair<Build, nlohmann::json>> settings_patches = {};
    // The row's premise, checked on each build's replay: the truth at its first output moves at
    // least this fast (a recording that starts in motion). 0: none.
    double first_output_speed_m_s = 0.0;
    // ... and no receiver gives a solution with a fix before this many seconds into the drive,
    // some after (a start without GNSS). 0: none.
    double no_fix_until_s = 0.0;
    // ... and the recording's IMU samples come at this rate (Hz). 0: none.
    int imu_rate_hz = 0;
    // For a row judged by its flags: where its floor's share of valid outputs is counted from
    // (s into the drive), the end of the first minute of forward driving after a start in
    // reverse; every other bound holds from the first output. 0: from the first output.
    double valid_share_from_s = 0.0;
    // For a row judged by its flags: when the receivers come back after a stop without them
    // (s into the drive). From a minute after it the build must be navigating again, its
    // outputs flagged valid (the floor's `valid_after_return_percent` of them). 0: none.
    double receivers_back_at_s = 0.0;
    // For a row judged by its flags or by `valid_position_limit_m`: what each build that runs
    // it must keep besides (the share of outputs flagged valid, error bounds). A build without
    // an entry fails, so that no such row passes by flagging nothing valid.
    std::vector<std::pair<Build, stress_drive::FlagFloor>> flag_floors = {};
    // Judged from `judged_from_s` by whether any output flagged valid lies further than this
    // off (m, across the ground) instead of by the stress limits: the rows whose receivers
    // mislead the filter, after which a build may flag its outputs invalid but must not hold a
    // valid position far off. 0: not judged so.
    double valid_position_limit_m = 0.0;
    // The row whose drive, replayed by the same build, sets this row's bound on the horizontal
    // rms from 60 s: at most twice that row's. A receiver rate that needs no setting must
    // navigate about as well as the rate the build's engine is made for. nullptr: none.
    const char* horizontal_rms_within_twice_of = nullptr;
};

// The floor a row judged by its flags sets for `build`, or none.
const stress_drive::FlagFloor* flag_floor(const Condition& c, Build build);

// The base drive: 96 s, 40 s at rest, then 8 m/s with a figure of eight; 2-Hz receivers with
// raw observations of both antennas (GPS, Galileo, GLONASS), the stress drives' IMU errors.
nlohmann::json base_drive();

const std::vector<Condition>& conditions();
// The row of that name (a test fails without one).
const Condition* condition_named(const std::string& name);

// The rows judged from their first output (`judged_by_flags`): a start in a garage without GNSS,
// a recording that starts in motion, an IMU turned in the vehicle with and without its
// transform (the heading from the course, or given), and a MEMS-grade IMU.
std::vector<Condition> first_output_rows();

// SARNEX's sigmas against what it knows of its heading: an IMU turned a quarter turn without its
// transform.
std::vector<Condition> sarnex_sigma_rows();

// A boat at 2-6 m/s rolling to 9 deg and pitching to 4 deg in an 8-s sea, run by every build.
std::vector<Condition> boat_rows();

// Why `build` cannot run the condition by its own design (the documented reason), or "" when
// it runs it.
std::string not_by_design(const Condition& c, Build build);

// The settings a build replays the condition with.
nlohmann::json settings(const Condition& c, Build build);

// How many standard deviations the build's recorded position uncertainty stands for.
double reported_sigmas(Build build);

// A cell that fails for a fault being mended elsewhere: reported with its figures, not failed,
// but held to what it must not get worse at while it waits.
struct AwaitedMend {
    const char* condition;
    Build build;
    const char* reason;
    // Valid outputs beyond three of their own sigmas: at most today's count.
    std::size_t most_beyond_3_sigma = 0;
    // No valid position or attitude further off than this (m, deg).
    double position_bound_m = 3.0;
    double attitude_bound_deg = 2.0;
};
// Entries are removed once their mend is merged.
extern const std::vector<AwaitedMend> kAwaitingMend;
const AwaitedMend* awaited_mend(const std::string& condition, Build build);

// A cell in which the build does, by its documented design, something the judge would count
// against it (outputs it marks invalid while it comes back): judged by the same limits from
// where the device's documented behaviour has ended.
struct DeviceBehaviour {
    const char* condition;
    Build build;
    double judged_from_s;
    const char* behaviour;  // what the device does, and where its docs say so
    // The build's position sigmas rest on the accuracy the receivers claim, so their coverage
    // says how honest the receivers are, not the build: it is judged against this floor, just
    // under what the build gives today, so that a further loss shows; every other limit holds.
    std::optional<double> within_3_sigma_floor_percent = std::nullopt;
    // For a row judged by its flags: the quantities (stress_drive::quantity_bit) whose sigmas the
    // device's documented behaviour leaves too small; they are reported, not judged.
    unsigned quantities_not_judged = 0;
};
extern const std::vector<DeviceBehaviour> kJudgedByDevice;
const DeviceBehaviour* device_behaviour(const std::string& condition, Build build);

}  // namespace condition_matrix
