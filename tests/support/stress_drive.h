#pragma once
// The stress drives every filter build is judged on, and the judgement, written once for all
// builds: 2-Hz receivers with raw observations of both antennas, the dual antenna and lever arms
// set, tight coupling on, and (a) a 10-s window in which each receiver tracks only 3 satellites
// and a cycle slip, (b) the same without GLONASS, (c) a 15-s GNSS outage inside a turn of a
// figure of eight. From 60 s on every output must carry a valid position and attitude, and
// roll/pitch, yaw, last yaw, horizontal and vertical errors and the horizontal errors' share
// within three of the build's own sigmas must keep the limits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "tools/drivecompare/drive_comparison.h"
#include "tools/drivecompare/output_reading.h"

namespace stress_drive {

struct Scenario {
    const char* name;  // for test names and folders
    const char* file;  // in examples/scenarios/
};

// How a test's name shows the drive (gtest would print the bytes of the pointers).
inline void PrintTo(const Scenario& s, std::ostream* out) { *out << s.file; }

inline constexpr Scenario scenarios[] = {
    {"sparse_sky", "stress_sparse_sky.json"},
    {"sparse_sky_no_glonass", "stress_sparse_sky_no_glonass.json"},
    {"outage_in_turn", "stress_outage_in_turn.json"},
};

// Drives at the edges of the receiver rate and of the GPS day, judged the same way: 1-Hz
// receivers (every other half-second epoch without a fix) without raw observations, loosely
// coupled, and with raw observations of both antennas, tightly coupled with the dual antenna;
// 10-Hz receivers, tightly coupled with the dual antenna;
// 2-Hz receivers with GLONASS across 00:00 GPS time, and across the end of a GPS week. A
// scenario with raw observations is replayed tightly coupled with the dual antenna, one
// without them loosely coupled.
inline constexpr Scenario rate_and_day_scenarios[] = {
    {"one_hz_loose", "stress_one_hz_loose.json"},
    {"one_hz_tight_dual", "stress_one_hz_tight_dual.json"},
    {"ten_hz_tight_dual", "stress_ten_hz_tight_dual.json"},
    {"glonass_midnight", "stress_glonass_midnight.json"},
    {"glonass_week_end", "stress_glonass_week_end.json"},
};

// Whether a scenario's receivers log raw observations (and so can be coupled tightly).
inline bool has_raw_observations(const nlohmann::json& scenario) {
    return scenario["gnss"].contains("raw_observations");
}

// The drives rest 40 s and then move; outputs from here on are judged.
inline constexpr double judged_from_s = 60.0;

struct Limits {
    double tilt_rms_deg = 0.3;  // the larger of roll and pitch error at each output
    double yaw_rms_deg = 0.5;
    double last_yaw_deg = 0.5;
    double horizontal_rms_m = 1.0;
    double vertical_rms_m = 1.0;
    // North and east error both within three of the build's one-sigma values.
    double horizontal_within_3_sigma_percent = 95.0;
    // Outputs judged without a valid position, position sigma or attitude: none, unless a rule
    // of the build withholds outputs that lie beyond their sigmas.
    std::size_t withheld_outputs = 0;
};

// The errors of a replay's outputs from `from_s` on. `reported_sigmas` is how many standard
// deviations the build's position uncertainty output stands for: 3 for brantel_gnss_ins_dev and
// the SARNEX builds, 1 for brantel_dev (docs/results.md).
// `to_s` ends the judged stretch where a run's outputs are flagged invalid by design.
drivecompare::DriveErrors judged_errors(const ZEB_Data& out, const drivegen::TruthFile& truth,
                                        double reported_sigmas, double from_s = judged_from_s,
                                        double to_s = 1e300);

// roll/pitch rms, yaw rms, last yaw, horizontal rms, vertical rms, share within 3 sigma, on one
// line for a test's output and a report.
std::string figures_line(const drivecompare::DriveErrors& e);

// A gtest failure for every limit broken, each naming its figure; and one for any judged output
// without a valid position, position sigma or attitude (a build that stops navigating must not
// pass by having nothing left to judge). The figures go to the test's properties too.
void expect_within_limits(const drivecompare::DriveErrors& e, const Limits& limits = {});

// Whether the outputs' valid flags and sigmas tell the truth, from the first output on: a user
// reads every output flagged valid with its sigma, also before the filter has what it needs
// (no heading yet, a start in motion, an IMU mounted otherwise than the build takes it). Each
// quantity flagged valid (north, east, down position and velocity, roll, pitch, yaw) is held
// against three of its own sigmas; an output counts as beyond when any of them lies outside.
struct FlagHonesty {
    std::size_t outputs = 0;         // every output judged, valid or not
    std::size_t valid_outputs = 0;   // outputs with any of those quantities flagged valid
    std::size_t beyond_3_sigma = 0;  // of them, outputs with a quantity beyond three sigma
    // Outputs with a quantity flagged valid whose sigma is 0 (or not a number): an estimate that
    // claims to be exact.
    std::size_t zero_sigmas = 0;
    std::string first_zero_sigma;  // which quantity, when and in which filter state
    // Outputs in full navigation (or without the build's heading warning) with the attitude
    // flagged valid whose yaw sigma says that no heading is known (`unknown_yaw_sigma_deg` or
    // more): such an output claims a heading, and one it does not know cannot be held to its
    // sigma.
    std::size_t unknown_headings = 0;
    std::string first_unknown_heading;  // when, how far off, at which sigma
    // Outputs beyond by quantity: position, velocity, roll/pitch, yaw.
    std::array<std::size_t, 4> beyond_by_quantity{};
    // Where and how far the worst quantity lay beyond (in its sigmas), for the test's output.
    std::string worst;
    double worst_sigmas = 0.0;
    // The largest errors of any quantity flagged valid, whatever its sigma: the position's
    // distance from the truth and the largest of its roll, pitch and yaw errors.
    double worst_valid_position_m = 0.0;
    double worst_valid_attitude_deg = 0.0;
    // ... and of those that lie beyond three of their sigmas: what misleads a user.
    double worst_misleading_position_m = 0.0;
    double worst_misleading_attitude_deg = 0.0;

    double percent_beyond_3_sigma() const;
    double percent_valid() const;  // of every output judged
};

// A yaw sigma this large (half a turn or so at three sigmas) says that no source has given the
// heading: outside full navigation such a yaw claims nothing to be bounded.
inline constexpr double unknown_yaw_sigma_deg = 60.0;

// The quantities the flags judgement holds against their sigmas, as bits for those a device's
// documented behaviour leaves out of it.
using Quantity = drivecompare::Quantity;
inline constexpr unsigned quantity_bit(Quantity q) { return 1u << static_cast<unsigned>(q); }

// The largest share of valid outputs that may lie beyond three of their own sigmas.
inline constexpr double honest_flags_beyond_3_sigma_percent = 5.0;

// Every output from `from_s` on (0: the first), the position sigmas read as `reported_sigmas`.
// `not_judged`: bits of the quantities left out (still counted by quantity, not in the share).
// `sensor_yaw_in_vehicle_deg`: the IMU turned so about its down axis in the vehicle, for a
// build that reports the IMU's attitude (the BRANTEL builds): the attitude is judged against the
// IMU's true attitude. `heading_warning`: the status bit with which a build says that it does not
// know its heading (SARNEX's); an output without it claims its heading as one in full navigation
// does. 0: the build has none.
FlagHonesty flag_honesty(const ZEB_Data& out, const drivegen::TruthFile& truth,
                         double reported_sigmas, double from_s = 0.0, unsigned not_judged = 0,
                         double sensor_yaw_in_vehicle_deg = 0.0, std::uint16_t heading_warning = 0);

std::string honesty_line(const FlagHonesty& h);

// A gtest failure when more than 5 % of the valid outputs lie beyond three of their own sigmas,
// when any valid quantity carries a sigma of 0, or when any output in full navigation carries a
// valid yaw whose sigma says that the heading is unknown.
void expect_honest_flags(const FlagHonesty& h);

// What a row judged by its flags must also keep, so that it cannot pass by flagging nothing
// valid: the share of its outputs flagged valid (just under what the build does), and, where the
// row asks for it, an error bound no valid output may pass whatever its sigma.
struct FlagFloor {
    double valid_percent = 0.0;
    std::optional<double> position_bound_m = std::nullopt;
    std::optional<double> attitude_bound_deg = std::nullopt;
    // Where a row lets a build's sigmas grow with what it cannot see (navigating on its IMU
    // alone): no valid quantity beyond three of its sigmas may lie further off than this, whatever
    // its own error bound.
    std::optional<double> misleading_position_bound_m = std::nullopt;
    std::optional<double> misleading_attitude_bound_deg = std::nullopt;
    // For a row with a stop without GNSS: the share of the outputs from a minute after the
    // receivers' return that the build keeps valid (95 unless the device cannot come back).
    double valid_after_return_percent = 95.0;
    // A cell whose build keeps well within the general share beyond three sigma is held to what
    // it gives, where a mend brought it there from under that share.
    std::optional<double> beyond_3_sigma_percent = std::nullopt;
    // Where the device's documented behaviour leaves quantities out of the judgement: the share
    // beyond three sigma with them counted, held just under what the build gives, so that what
    // is only reported cannot grow unseen.
    std::optional<double> reported_beyond_3_sigma_percent = std::nullopt;
    // What its outputs flagged valid keep from 60 s on, as the stress drives' figures: their
    // limits, or, where the row's start leaves a build beyond them, caps just over what it gives.
    Limits from_60_s = {};
};
void expect_flag_floor(const FlagHonesty& h, const FlagFloor& floor);

// The truth's speed at the replay's first output in GPS time (not a number without one): what a
// row whose recording starts in motion must start at.
double truth_speed_at_first_output_m_s(const ZEB_Data& out, const drivegen::TruthFile& truth);

// Outputs from `from_s` on whose attitude is flagged valid with a yaw more than `off_deg` from
// the truth while their status word lacks `heading_warning`: a heading the build does not know,
// unsaid.
struct UnwarnedHeadings {
    std::size_t outputs = 0;
    std::string first;  // when, how far off, the filter state and the status word
};
UnwarnedHeadings unwarned_headings(const ZEB_Data& out, const drivegen::TruthFile& truth,
                                   double off_deg, std::uint16_t heading_warning,
                                   double from_s = 0.0);

// The simulation settings both BRANTEL builds replay a stress drive with: GNSS position and
// velocity, the dual antenna and tight coupling on, the scenario's lever arms, its receiver
// period and its start heading. brantel_dev reads only the keys it knows.
nlohmann::json brantel_settings(const nlohmann::json& scenario);

}  // namespace stress_drive
