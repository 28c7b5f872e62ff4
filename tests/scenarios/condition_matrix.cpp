#include "scenarios/condition_matrix.h"

#include <cmath>
#include <numbers>
#include <tuple>

#include "support/loader_replay.h"
#include "support/stress_drive.h"

namespace condition_matrix {

using nlohmann::json;

const char* build_name(Build b) {
    switch (b) {
        case Build::brantel_gnss_ins_dev:
            return "brantel_gnss_ins_dev";
        case Build::brantel_dev:
            return "brantel_dev";
        case Build::sarnex_1103:
            return "sarnex_1103";
        case Build::sarnex_1102:
            return "sarnex_1102";
    }
    return "?";
}

json base_drive() {
    return json::parse(R"({
  "name": "condition matrix base drive", "seed": 4507,
  "start": {"latitude_deg": 47.3769, "longitude_deg": 8.5417, "height_m": 410.0,
            "heading_deg": 75.0, "gps_week": 2300, "time_of_week_s": 347400.0},
  "segments": [
    {"type": "static", "duration_s": 40},
    {"type": "accelerate", "duration_s": 6, "target_speed_m_s": 8},
    {"type": "constant_speed", "duration_s": 4},
    {"type": "figure_eight", "duration_s": 40},
    {"type": "constant_speed", "duration_s": 6}],
  "imu": {"gyro_bias_rad_s": [3.0e-5, -2.0e-5, 2.0e-5], "accel_bias_m_s2": [0.002, -0.0025, 0.003],
          "gyro_noise_rad_per_sqrt_s": 5.0e-5, "accel_noise_m_s_per_sqrt_s": 1.0e-3},
  "gnss": {
    "antennas": [
      {"lever_arm_m": [0.6, 0.0, -1.4], "clock_bias_s": 1.2e-4, "clock_drift_s_s": 3.0e-8},
      {"lever_arm_m": [-0.5, 0.1, -1.4], "clock_bias_s": -3.1e-4, "clock_drift_s_s": -2.0e-8}],
    "horizontal_noise_m": 0.5, "vertical_noise_m": 1.0, "velocity_noise_m_s": 0.05,
    "satellites": 16, "rate_hz": 2,
    "raw_observations": {
      "signals": ["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ", "GLONASS_G1CA",
                  "GLONASS_G2C"],
      "elevation_mask_deg": 10, "pseudorange_noise_m": 0.3, "carrier_phase_noise_cycles": 0.005,
      "doppler_noise_hz": 0.05, "ephemeris_interval_s": 30}},
  "magnetometer": {"model": "dipole", "noise_gauss": 0.001},
  "pressure": {"noise_hpa": 0.05},
  "odometer": {"enabled": true, "noise_m_s": 0.02, "uncertainty_m_s": 0.05}
})");
}

namespace {

std::vector<Condition> levelling_without_receiver_rows();
std::vector<Condition> receiver_without_fix_rows();
std::vector<Condition> sarnex_gross_drive_rows();
std::vector<Condition> braked_to_a_stop_start_rows();
std::vector<Condition> silent_wait_rows();

json segment(const char* type, double duration_s) {
    return {{"type", type}, {"duration_s", duration_s}};
}
json accelerate(double duration_s, double speed_m_s) {
    json s = segment("accelerate", duration_s);
    s["target_speed_m_s"] = speed_m_s;
    return s;
}
json turn(double duration_s, double rate_deg_s) {
    json s = segment("turn", duration_s);
    s["rate_deg_s"] = rate_deg_s;
    return s;
}
json climb(double duration_s, double height_change_m) {
    json s = segment("climb", duration_s);
    s["height_change_m"] = height_change_m;
    return s;
}

json with_rate(double rate_hz) {
    json s = base_drive();
    s["gnss"]["rate_hz"] = rate_hz;
    return s;
}

json placed(double latitude_deg, double longitude_deg) {
    json s = base_drive();
    s["start"]["latitude_deg"] = latitude_deg;
    s["start"]["longitude_deg"] = longitude_deg;
    return s;
}

// A straight drive at 10 m/s from `start` on the heading, after the usual rest.
json straight(double latitude_deg, double longitude_deg, double heading_deg) {
    json s = placed(latitude_deg, longitude_deg);
    s["start"]["heading_deg"] = heading_deg;
    s["segments"] = {segment("static", 40), accelerate(6, 10), segment("constant_speed", 50)};
    return s;
}

// The base drive started `before_s` ahead of a time of week.
json crossing(double time_of_week_s, double before_s) {
    json s = base_drive();
    s["start"]["time_of_week_s"] = time_of_week_s - before_s;
    return s;
}

// Ephemerides issued on each constellation's own schedule, re-logged until decoded.
json broadcast(json s) {
    s["gnss"]["raw_observations"]["ephemeris_issue"] = "broadcast";
    return s;
}

json with_segments(json segments) {
    json s = base_drive();
    s["segments"] = std::move(segments);
    return s;
}

// A GNSS outage from 45 s, 5 s after the vehicle starts, and 35 s of driving after it. No filter
// keeps the limits across a long outage on this IMU alone (a 60-s one drifts some 10 m), so the row
// is judged from 5 s after its end (ten epochs to come back): whether each build comes back,
// tightly coupled, and stays.
Condition outage_row(const char* name, const char* change, double outage_s) {
    constexpr double start_s = 45.0, after_s = 35.0;
    json s = base_drive();
    const double base_s = 96.0;
    s["segments"].push_back(segment("constant_speed", start_s + outage_s + after_s - base_s));
    s["gnss"]["outages"] = {{{"start_s", start_s}, {"duration_s", outage_s}}};
    return {.name = name, .change = change, .scenario = s, .judged_from_s = start_s + outage_s + 5};
}

// The device's clock against the receivers' GPS time: off from the first sample (nothing in the
// recording keeps to GPS time, so every build must refuse it), receiver epochs that come in late
// on a busy link (the clock never moved: every build runs it), and a clock set to GPS time at
// 20 s, while the vehicle stands (the runs take the stretch after it, aligning at rest).
// A floor whose share beyond three sigma with the quantities the device's documented behaviour
// leaves out counted is capped at `percent`, just over what the build gives.
stress_drive::FlagFloor reported_capped(stress_drive::FlagFloor floor, double percent) {
    floor.reported_beyond_3_sigma_percent = percent;
    return floor;
}

// A floor whose valid outputs from 60 s on are held to `caps` instead of the stress limits,
// where the row's start leaves the build beyond them: caps just over what it gives.
stress_drive::FlagFloor settled_to(stress_drive::FlagFloor floor, stress_drive::Limits caps) {
    floor.from_60_s = caps;
    return floor;
}

// A floor on the share of outputs flagged valid, and no valid position over 3 m and no roll,
// pitch or yaw over 2 deg off: the rows whose flags must also keep the truth within reach.
stress_drive::FlagFloor bounded(double valid_percent) {
    return {.valid_percent = valid_percent, .position_bound_m = 3.0, .attitude_bound_deg = 2.0};
}

// What a build must keep valid of a drive whose device clock is off: a share of its outputs,
// none of them beyond 3 m or 2 deg.
stress_drive::FlagFloor clock_floor(double valid_percent) {
    return {.valid_percent = valid_percent, .position_bound_m = 3.0, .attitude_bound_deg = 2.0};
}

// Multipath jumps of receivers without raw observations (5 Hz), coupled loosely and without
// the dual antenna in every build: the receivers claim their true noise ("honest") or 1 m. A
// filter that turned the jump away for a second or two and then took it held positions tens of
// metres off as valid at sigmas of decimetres (brantel_gnss_ins_dev; brantel_dev, which runs no
// such settings-only row, at 50 m on drives of the campaign): the
// disagreement that stands needs four seconds of solutions, and the filter had moved over
// before. And a filter back on the returned receivers stayed flagged to the end of the run
// where the receivers scatter more than they claim (brantel_gnss_ins_dev claiming 1 m).
std::vector<Condition> multipath_jump_rows() {
    auto jumped = [](double north_m, double east_m, double duration_s, bool claiming_1_m,
                     int figures_after) {
        json s = base_drive();
        s["gnss"].erase("raw_observations");
        s["gnss"].erase("rate_hz");
        for (int i = 0; i < figures_after; ++i) s["segments"].push_back(segment("figure_eight", 40));
        s["segments"].push_back(segment("figure_eight", 34));
        s["gnss"]["jumps"] = {
            {{"at_s", 95.0}, {"duration_s", duration_s}, {"offset_ned_m", {north_m, east_m, 0.0}}}};
        if (claiming_1_m)
            s["gnss"]["reported_accuracy"] = {
                {"horizontal_m", 1.0}, {"vertical_m", 1.0}, {"speed_m_s", 0.1}};
        return s;
    };
    auto row = [](const char* name, const char* change, json scenario,
                  std::vector<std::pair<Build, stress_drive::FlagFloor>> floors) {
        return Condition{.name = name,
                         .change = change,
                         .scenario = std::move(scenario),
                         .tight_coupling = false,
                         .dual_antenna = false,
                         .judged_by_flags = true,
                         .flag_floors = std::move(floors)};
    };
    auto within_3_m_and_2_deg = [](double valid_percent) {
        return stress_drive::FlagFloor{
            .valid_percent = valid_percent, .position_bound_m = 3.0, .attitude_bound_deg = 2.0};
    };
    std::vector<Condition> c;
    c.push_back(row("jump_36m_10s_honest",
                    "both receivers 36 m off for 10 s from 95 s, claiming their noise; no raw "
                    "observations, loosely coupled, no dual antenna; judged by the flags",
                    jumped(30.0, 20.0, 10.0, false, 2),
                    // Before the mends brantel_gnss_ins_dev flagged every output valid, 106 of
                    // them (5.3 %) 29-36 m off beyond three sigma; sarnex_1103 flagged nothing
                    // valid from 40 s after the jump (24.5 %). Floors just under the 92.2 and
                    // 75.7 % they flag valid now; brantel_gnss_ins_dev's worst valid position
                    // (5.59 m, in the jump's first second, within its sigma) capped just over.
                    {{Build::brantel_gnss_ins_dev, {.valid_percent = 92.0, .position_bound_m = 6.0}},
                     {Build::sarnex_1103, within_3_m_and_2_deg(75.5)}}));
    c.push_back(row("jump_12m_10s_honest",
                    "jump_36m_10s_honest with a 12-m jump to the south",
                    jumped(-12.0, 0.0, 10.0, false, 2),
                    // Before: brantel_gnss_ins_dev 44.2 % valid (stuck flagged from the jump to
                    // the end), 8 valid outputs up to 10.4 m off beyond three sigma. Floors under
                    // the 92.2 and 78.3 % flagged valid now (brantel_gnss_ins_dev's was set
                    // under the 90.3 % it gave before its jump give-back counted from the last
                    // contradicting fix).
                    {{Build::brantel_gnss_ins_dev, within_3_m_and_2_deg(90.0)},
                     {Build::sarnex_1103, within_3_m_and_2_deg(78.0)}}));
    c.push_back(row("jump_50m_20s_honest",
                    "jump_36m_10s_honest with a 50-m jump for 20 s",
                    jumped(40.0, 30.0, 20.0, false, 2),
                    // Before: brantel_gnss_ins_dev 208 valid outputs (10.4 %) up to 50.2 m off
                    // beyond three sigma. Floors just under the 87.1 and 57.0 % flagged valid
                    // now; brantel_gnss_ins_dev's worst valid position (7.90 m at 97.7 s, 6.3 m
                    // north at a sigma of 2.05 m, before the jump it takes counts as followed)
                    // capped just over.
                    {{Build::brantel_gnss_ins_dev, {.valid_percent = 87.0, .position_bound_m = 8.0}},
                     {Build::sarnex_1103, within_3_m_and_2_deg(56.5)}}));
    c.push_back(row("jump_36m_10s_at_1m_then_minutes",
                    "jump_36m_10s_honest claiming 1 m, with three minutes of figures of eight "
                    "after the receivers' return",
                    jumped(30.0, 20.0, 10.0, true, 5),
                    // Before: brantel_gnss_ins_dev 29.3 % valid, initialising from 2 s after the
                    // return to the end, 58 valid outputs up to 35.9 m off beyond three sigma.
                    // Floors just under the 95.1 and 89.8 % flagged valid now;
                    // brantel_gnss_ins_dev's worst valid position capped over the 7.70 m (at
                    // 98 s, beyond three sigma) it gave before its receiver check weighed one
                    // sigma of the state; 2.33 m since.
                    {{Build::brantel_gnss_ins_dev, {.valid_percent = 95.0, .position_bound_m = 8.0}},
                     {Build::sarnex_1103, within_3_m_and_2_deg(89.5)}}));
    return c;
}

// Receivers whose solutions claim a third of their noise while their raw observations claim
// what they carry, on the base drive's tight coupling. The BRANTEL builds weigh the solutions
// by those claims. SARNEX takes the ranges in place of the solutions once coupled tightly, but
// only after 20 loose epochs, and the heights those weighed at their claims stay in its
// position for minutes: its positions rest on the claims as much as the other builds' do, and
// the runner's flags for them are right although its range rates set its velocity sigmas.
std::vector<Condition> overclaimed_solution_rows() {
    json s = base_drive();
    s["seed"] = 5210;
    s["segments"].push_back(segment("figure_eight", 40));
    s["gnss"]["reported_accuracy"] = {
        {"horizontal_m", 0.5 / 3.0}, {"vertical_m", 1.0 / 3.0}, {"speed_m_s", 0.05 / 3.0}};
    // With the receivers' claims set aside for SARNEX's tightly coupled epochs, 2637 of its
    // 6674 valid outputs (39.5 %) lay beyond three sigma: its height 0.76 m off at a one-sigma
    // of 0.083 m at 42.8 s, 0.66 m rms from 60 s. Floors just under the 90.2 % and 98.9 % the
    // builds flag valid (brantel_dev takes its attitude from the velocities: nothing of it
    // stays valid); SARNEX held to the none beyond three sigma it gives.
    return {{.name = "overclaimed_solutions_honest_ranges",
             .change = "the receivers' solutions claim a third of their noise, their raw "
                       "observations what they carry; two figures of eight",
             .scenario = s,
             .warned_with = "times the accuracy it claims",
             .judged_by_flags = true,
             .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 90.0}},
                             {Build::brantel_dev, {.valid_percent = 0.0}},
                             {Build::sarnex_1103,
                              {.valid_percent = 98.5, .beyond_3_sigma_percent = 0.5}}}}};
}

// A jump the receivers report honestly that loosely coupled SARNEX follows and lets go of: the
// attitude it took from the jump stays flagged to the end, and the velocity that attitude drives
// off in the figures of eight after the comeback must go with it. Another jump, time and size
// than jump_50m_20s_honest, where it was found.
std::vector<Condition> followed_jump_rows() {
    json s = base_drive();
    s["gnss"].erase("raw_observations");
    s["gnss"].erase("rate_hz");
    for (int i = 0; i < 2; ++i) s["segments"].push_back(segment("figure_eight", 40));
    s["segments"].push_back(segment("figure_eight", 34));
    s["gnss"]["jumps"] = {
        {{"at_s", 110.0}, {"duration_s", 15.0}, {"offset_ned_m", {40.0, -20.0, 0.0}}}};
    return {{.name = "jump_45m_15s_honest_at_110s",
             .change = "both receivers 45 m off for 15 s from 110 s, claiming their noise; no raw "
                       "observations, loosely coupled, no dual antenna; judged by the flags",
             .scenario = s,
             .tight_coupling = false,
             .dual_antenna = false,
             .judged_by_flags = true,
             // Before the mend SARNEX's velocity went out valid with its position after the
             // comeback, 0.060 m/s off at 0.014 m/s in the turns: 445 of its 5026 valid outputs
             // from 60 s (8.9 %) beyond three sigma. Floors just under the 89.6 and 67.0 % the
             // builds flag valid; brantel_gnss_ins_dev's worst valid position (6.15 m, in the
             // jump's first second, within its sigma) capped just over; SARNEX held to the
             // none beyond three sigma it gives.
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              {.valid_percent = 89.5, .position_bound_m = 6.5}},
                             {Build::sarnex_1103,
                              {.valid_percent = 66.5,
                               .position_bound_m = 3.0,
                               .attitude_bound_deg = 2.0,
                               .beyond_3_sigma_percent = 0.5}}}}};
}

// Loops driven long enough before an 80-s loss that the gyro biases no longer hold the body-axis
// Earth rate of one heading: the platform leans about north by what the aiding lags behind it
// (some 0.6 mrad at 47 deg N) when the receivers go, and the east position drifts from that lean
// as well as from the Earth rate left out. Once by an outage, once by the satellites dropping to
// none; both judged by their flags from the first output.
json loops_then_loss_80s() {
    json s = base_drive();
    s["segments"].push_back(segment("figure_eight", 40));
    s["segments"].push_back(segment("figure_eight", 40));
    s["segments"].push_back(segment("figure_eight", 40));
    s["segments"].push_back(segment("constant_speed", 20));
    s["seed"] = 8001;
    return s;
}

std::vector<Condition> earth_rate_loop_rows() {
    std::vector<Condition> rows;
    json outage = loops_then_loss_80s();
    outage["gnss"]["outages"] = {{{"start_s", 100.0}, {"duration_s", 80.0}}};
    json drop = loops_then_loss_80s();
    drop["seed"] = 8002;
    drop["gnss"]["tracking_limits"] = {
        {{"start_s", 100.0}, {"duration_s", 80.0}, {"satellites", 0}}};
    const char* outage_change =
        "no GNSS for 80 s from 100 s after 40 s of figures of eight; judged by the flags";
    const char* drop_change =
        "the satellites drop to none for 80 s from 100 s after 40 s of "
        "figures of eight; judged by the flags";
    rows.push_back(
        {.name = "gnss_loss_80s_after_loops",
         .change = outage_change,
         .scenario = outage,
         .judged_by_flags = true,
         // Just under the shares valid (78.8, 97.9 from 45 s and 99.4 %); from 60 s the valid
         // positions drift across the loss to a horizontal rms of 1.34, 15.2 and
         // 0.28 m: capped just over.
         .flag_floors = {
             {Build::brantel_gnss_ins_dev,
              {.valid_percent = 78.5, .from_60_s = {.horizontal_rms_m = 1.4}}},
             {Build::brantel_dev, {.valid_percent = 97.5, .from_60_s = {.horizontal_rms_m = 15.5}}},
             {Build::sarnex_1103, {.valid_percent = 99.0}}}});
    rows.push_back(
        {.name = "satellites_none_80s_after_loops",
         .change = drop_change,
         .scenario = drop,
         .judged_by_flags = true,
         // As above: 78.1, 97.9 and 99.4 % valid; horizontal rms from 60 s 1.28, 15.1
         // and 2.63 m.
         .flag_floors = {
             {Build::brantel_gnss_ins_dev,
              {.valid_percent = 78.0, .from_60_s = {.horizontal_rms_m = 1.3}}},
             {Build::brantel_dev, {.valid_percent = 97.5, .from_60_s = {.horizontal_rms_m = 15.5}}},
             {Build::sarnex_1103,
              {.valid_percent = 99.0, .from_60_s = {.horizontal_rms_m = 2.65}}}}});
    return rows;
}

std::vector<Condition> device_clock_rows() {
    std::vector<Condition> rows;
    {
        json s = base_drive();
        s["recorder"] = {{"clock_offset_s", 2.0}};
        rows.push_back({.name = "device_clock_2s_off",
                        .change = "the device's clock 2 s ahead of GPS time from the start",
                        .scenario = s,
                        .refused_with = "the device's time stamps run 2 s ahead of the "
                                        "receivers' GPS time throughout the recording"});
    }
    {
        json s = with_rate(10);
        json late = json::array();
        for (double at_s : {62.0, 70.0, 78.0, 86.0})
            late.push_back({{"at_s", at_s}, {"count", 2}, {"late_s", 0.25}});
        s["recorder"] = {{"late_epochs", late}};
        rows.push_back({.name = "receiver_latency_wander",
                        .change = "10-Hz receivers, two epochs 0.25 s late at 62, 70, 78, 86 s",
                        .scenario = s});
    }
    // Off by less than a receiver's latency: the order of the packets reads it as latency, the
    // turns of the figure of eight show it, and the run flags invalid what the lag spoils. Before
    // that every output stayed valid, 51.9/76.1/55.4 % of them beyond three sigma 0.1 s ahead
    // (brantel_gnss_ins_dev/brantel_dev/sarnex_1103), 60.2/78.1/58.1 % 0.2 s ahead. The floors
    // sit just under what each build keeps valid: 0.1 s ahead the BRANTEL builds' positions
    // (99.7 and 76.8 % of the outputs, 3.4 and 0.7 % of them beyond three sigma). A floor of 0
    // where the lag leaves the build nothing honest: SARNEX's positions 0.1 s ahead (35 % beyond
    // three sigma), every build's 0.2 s ahead (28.6/7.9/48.4 %).
    // brantel_gnss_ins_dev's valid positions from 60 s: 92.0 % within three sigma.
    const std::vector<std::pair<Build, stress_drive::FlagFloor>> floors_0_1s = {
        {Build::brantel_gnss_ins_dev,
         settled_to(clock_floor(99.5), {.horizontal_within_3_sigma_percent = 91.5})},
        {Build::brantel_dev, clock_floor(76.5)},
        {Build::sarnex_1103, clock_floor(0.0)}};
    const std::vector<std::pair<Build, stress_drive::FlagFloor>> floors_0_2s = {
        {Build::brantel_gnss_ins_dev, clock_floor(0.0)},
        {Build::brantel_dev, clock_floor(0.0)},
        {Build::sarnex_1103, clock_floor(0.0)}};
    for (const auto& [name, offset_s] :
         {std::pair{"device_clock_0_1s_ahead", 0.1}, std::pair{"device_clock_0_2s_ahead", 0.2}}) {
        json s = base_drive();
        s["recorder"] = {{"clock_offset_s", offset_s}};
        const bool shorter = offset_s < 0.15;
        rows.push_back({.name = name,
                        .change = shorter
                                      ? "the device's clock 0.1 s ahead of GPS time from the start"
                                      : "the device's clock 0.2 s ahead of GPS time from the start",
                        .scenario = s,
                        .warned_with = "s ahead of the receivers' GPS time",
                        .judged_by_flags = true,
                        .flag_floors = shorter ? floors_0_1s : floors_0_2s});
    }
    // 20-Hz receivers and the clock 0.08 s behind: the course changes of epochs 0.05 s apart are
    // mostly the receivers' velocity noise, the turns explained too little of them for the check
    // to judge the clock, and every output stayed valid. Now the lag is read (0.076 s) and the
    // run flags what it spoils; the floors sit just under what each build keeps valid
    // (brantel_gnss_ins_dev 83.4 %, brantel_dev 99.8 %: their positions). brantel_dev's
    // positions at this lag lie beyond their sigmas (kAwaitingMend).
    {
        json s = with_rate(20);
        s["recorder"] = {{"clock_offset_s", -0.08}};
        rows.push_back({.name = "device_clock_0_08s_behind_20_hz",
                        .change = "20-Hz receivers, the device's clock 0.08 s behind GPS time",
                        .scenario = s,
                        .warned_with = "s behind the receivers' GPS time",
                        .judged_by_flags = true,
                        .flag_floors = {{Build::brantel_gnss_ins_dev, clock_floor(83.0)},
                                        {Build::brantel_dev, clock_floor(99.5)},
                                        {Build::sarnex_1103, clock_floor(0.0)}}});
    }
    {
        json s = base_drive();
        s["recorder"] = {{"clock_offset_s", 2.0}, {"clock_synchronised_at_s", 20.0}};
        rows.push_back({.name = "device_clock_synchronised",
                        .change = "the device's clock 2 s ahead of GPS time, set to it at 20 s",
                        .scenario = s});
    }
    return rows;
}

// brantel_gnss_ins_dev with its GNSS velocity updates off, loosely coupled, without the dual
// antenna: only the positions hold its heading, which in the turns wanders beyond its sigma.
// The figure of eight of the base drive, and a drive of a minute's turns at 12 m/s. Before the
// receivers' course judged that heading, 594 outputs of the figure of eight were valid, their
// yaw up to 4.38 deg off at 0.7 deg, 20.9 % of the valid yaws beyond three sigma, positions to
// 11.3 m off (41.1 % of them beyond three sigma); now the yaws 3.8 deg at most, where the turn
// turns the heading off faster than 10 s of course follow it.
std::vector<Condition> velocity_off_rows() {
    const json velocity_off = {
        {"Quenby Filter Configuration", {{"GNSS Velocity Measurements Enabled", false}}}};
    json minute = base_drive();
    minute["segments"] = json::parse(R"([
        {"type": "static", "duration_s": 40},
        {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 12},
        {"type": "constant_speed", "duration_s": 5},
        {"type": "turn", "duration_s": 10, "rate_deg_s": 9},
        {"type": "constant_speed", "duration_s": 10},
        {"type": "turn", "duration_s": 8, "rate_deg_s": -10},
        {"type": "constant_speed", "duration_s": 19}])");
    std::vector<Condition> rows;
    for (const auto& [name, change, scenario] :
         {std::tuple{"velocity_updates_off_figure_eight",
                     "brantel_gnss_ins_dev's GNSS velocity updates off, loosely coupled, no dual "
                     "antenna",
                     base_drive()},
          std::tuple{"velocity_updates_off_minute_of_turns",
                     "a minute of turns at 12 m/s, brantel_gnss_ins_dev's GNSS velocity updates "
                     "off, loosely coupled, no dual antenna",
                     minute}})
        rows.push_back({.name = name,
                        .change = change,
                        .scenario = scenario,
                        .tight_coupling = false,
                        .dual_antenna = false,
                        .judged_by_flags = true,
                        .settings_patches = {{Build::brantel_gnss_ins_dev, velocity_off}},
                        // Just under the 47.4 and 44.8 % brantel_gnss_ins_dev flags valid
                        // (kAwaitingMend: its position and tilt sigmas), SARNEX's 87.9 and 87.4 %.
                        .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(44.5)},
                                        {Build::sarnex_1103, bounded(87.0)}}});
    return rows;
}

// A recorder gap 1.5 s into the drive, at rest, before any build has aligned: nothing to come
// back from, the filters start after it. Held against the receivers as after a gap they had
// navigated into, their first minute or more of outputs was withheld (on the campaign's 10-Hz
// drives every build's, to the end of the run).
std::vector<Condition> early_gap_rows() {
    json s = base_drive();
    s["recorder"] = {{"pauses", {{{"start_s", 1.5}, {"duration_s", 2.5}}}}};
    // Just under the 100.0, 54.9 and 98.4 % the builds flag valid; before, 76.2, 54.9 and
    // 20.0 % (brantel_dev aligns late enough that its comeback span had passed).
    return {{.name = "gap_2_5s_at_rest_before_alignment",
             .change = "the recorder loses every packet for 2.5 s at 1.5 s, at rest",
             .scenario = s,
             .judged_by_flags = true,
             .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(99.5)},
                             {Build::brantel_dev, bounded(54.5)},
                             {Build::sarnex_1103, bounded(98.0)}}}};
}

// A clean drive with 1-Hz receivers, the device's clock on GPS time: a turn and a figure of eight
// at 9.1 m/s, the receivers' velocity 0.15 m/s noisy, the antennas 1.2-2.2 m ahead. The motion
// check read the clock 0.063 s behind (spread 0.0145 s over the stretches left out) from the
// course's noise in the few changes of the turn rate, and every build's velocity and attitude
// were flagged invalid for the whole run.
std::vector<Condition> clean_one_hz_rows() {
    json s = base_drive();
    s["seed"] = 8;
    s["segments"] = {segment("static", 30), accelerate(8, 9.1), turn(8.2, -10.1),
                     segment("figure_eight", 60), segment("constant_speed", 5)};
    s["gnss"]["rate_hz"] = 1;
    s["gnss"]["horizontal_noise_m"] = 0.3;
    s["gnss"]["velocity_noise_m_s"] = 0.15;
    s["gnss"]["antennas"][0]["lever_arm_m"] = {2.23, 0.76, -1.17};
    s["gnss"]["antennas"][1]["lever_arm_m"] = {1.23, 0.71, -1.56};
    return {{.name = "one_hz_clean_figure_eight",
             .change = "1-Hz receivers 0.15 m/s noisy, a turn and a figure of eight at 9.1 m/s, "
                       "the clock on GPS time",
             .scenario = s,
             .judged_by_flags = true,
             // Just under the 100, 99.8 and 88.2 % the builds flag valid (SARNEX waiting for its
             // dual-antenna heading); before, velocity and attitude were invalid throughout.
             .flag_floors = {{Build::brantel_gnss_ins_dev, clock_floor(99.5)},
                             {Build::brantel_dev, clock_floor(99.5)},
                             {Build::sarnex_1103, clock_floor(88.0)}}}};
}

// A clock disciplined to GPS time: its sensor stamps step by some milliseconds now and then,
// or jitter about the IMU grid, in the turn of the figure of eight.
json with_stamp_steps(const std::vector<std::pair<double, double>>& steps) {
    json s = base_drive();
    json list = json::array();
    for (const auto& [at_s, step_s] : steps) list.push_back({{"at_s", at_s}, {"step_s", step_s}});
    s["recorder"] = {{"time_steps", list}};
    return s;
}

// Where the stop rows' vehicle comes to rest, s into the drive.
constexpr double stops_at_s = 102.0;

// What a build must keep of a drive with a stop without GNSS: a share of its outputs valid, no
// valid output beyond three of its sigmas by more than 3 m or 2 deg, its outputs valid again
// from a minute after the receivers' return (95 %, or where the device cannot come back, what it
// does), and from 60 s its valid outputs within `caps`: the stop's first minutes drift within
// their sigmas, beyond the stress limits.
stress_drive::FlagFloor stop_floor(double valid_percent, stress_drive::Limits caps,
                                   double valid_after_return_percent = 95.0) {
    return {.valid_percent = valid_percent,
            .misleading_position_bound_m = 3.0,
            .misleading_attitude_bound_deg = 2.0,
            .valid_after_return_percent = valid_after_return_percent,
            .from_60_s = caps};
}

// A stop without GNSS (a car park, a garage, a ferry's hold): the base drive brakes to rest at
// 102 s, stands `stop_s` with no receiver fix from 1 s after it stops, and drives on through
// another figure of eight; the receivers return 3 s after it moves off, 80 s before the end. A
// stop at rest simulates fast, so the row stays short around it.
json stop_without_gnss(double stop_s) {
    json s = base_drive();
    s["segments"] = {segment("static", 40),        accelerate(6, 8),
                     segment("constant_speed", 4), segment("figure_eight", 40),
                     segment("constant_speed", 6), accelerate(6, 0),
                     segment("static", stop_s),    accelerate(6, 8),
                     segment("constant_speed", 4), segment("figure_eight", 40),
                     segment("constant_speed", 33)};
    s["gnss"]["outages"] = {{{"start_s", stops_at_s + 1.0}, {"duration_s", stop_s + 2.0}}};
    return s;
}

// The same stop on another draw of the noise, the vehicle driving off into a quarter turn (9 s
// at 10 deg/s) and the receivers back 2 s after it: 90 deg off the heading it started with.
json stop_then_a_turn_without_gnss(double stop_s) {
    json s = stop_without_gnss(stop_s);
    s["seed"] = 4508;
    s["segments"].insert(s["segments"].begin() + 8, turn(9, 10));
    s["gnss"]["outages"] = {{{"start_s", stops_at_s + 1.0}, {"duration_s", stop_s + 16.0}}};
    return s;
}

std::vector<Condition> gnss_stop_rows() {
    // Floors just under the shares each build keeps valid, and caps just over what its valid
    // outputs give from 60 s (horizontal rms: they drift within their sigmas early in the stop).
    // brantel_dev after 20 minutes aligns afresh on the receivers once the vehicle drives steady
    // (docs/brantel_dev.md): valid again 14 s after their return, 32.3 % valid where it had been
    // 27.5 % and none a minute after the return. Its reported share rose from 7.4 to 8.9 %: the
    // outputs it adds are the new valid ones after the return, whose down velocity lies 0.02-0.03
    // m/s off at a sigma of 0.008-0.009 m/s, the device's documented velocity sigma, as on the
    // 5-minute row; its positions and attitude are judged as before. After 10 minutes (17.9 km at
    // a one-sigma of 4.5 km) it now aligns afresh as well: 22314 outputs valid where 22363 were
    // (57.1 -> 56.96 %, the floor just under: the alignment waits a second longer for the
    // vehicle to drive steady), its share beyond three sigma with the reported quantities
    // counted 17.5 -> 7.4 % (valid heights beyond three sigma 1079 -> 246, velocities 3900 ->
    // 1389). brantel_gnss_ins_dev aligns afresh on the receivers after the
    // longer stops (docs/validity.md): valid again 15 s after their return, where it had waited
    // for 20 s of agreeing solutions (34.8, 21.4 and 10.3 % valid, none a minute after the
    // 20-minute stop's return).
    struct Stop {
        const char* name;
        const char* change;
        double stop_s;
        stress_drive::FlagFloor gnss_ins, dev, sarnex;
    };
    const Stop stops[] = {
        {"stop_5min_without_gnss", "parked 5 min without GNSS at 102 s, then driving on", 300.0,
         stop_floor(43.0, {.horizontal_rms_m = 1.95}),
         reported_capped(stop_floor(93.5, {.horizontal_rms_m = 485}), 10.0), stop_floor(99.5, {})},
        {"stop_10min_without_gnss", "parked 10 min without GNSS at 102 s, then driving on", 600.0,
         stop_floor(26.5, {.horizontal_rms_m = 1.9}),
         reported_capped(stop_floor(56.9, {.horizontal_rms_m = 495}), 7.5), stop_floor(99.5, {})},
        {"stop_20min_without_gnss", "parked 20 min without GNSS at 102 s, then driving on", 1200.0,
         stop_floor(14.5, {.horizontal_rms_m = 2.15}),
         reported_capped(stop_floor(32.0, {.horizontal_rms_m = 535}, 99.5), 9.0),
         stop_floor(99.5, {.yaw_rms_deg = 0.96})},
    };
    std::vector<Condition> rows;
    for (const Stop& stop : stops) {
        rows.push_back({.name = stop.name,
                        .change = stop.change,
                        .scenario = stop_without_gnss(stop.stop_s),
                        .judged_by_flags = true,
                        .receivers_back_at_s = stops_at_s + stop.stop_s + 3.0,
                        .flag_floors = {{Build::brantel_gnss_ins_dev, stop.gnss_ins},
                                        {Build::brantel_dev, stop.dev},
                                        {Build::sarnex_1103, stop.sarnex}}});
    }
    // 12 minutes, the receivers back after a quarter turn: the BRANTEL builds came back from the
    // stops above only after the 20 s their solutions had to agree with the receivers' (a minute
    // and more) or not at all; brantel_gnss_ins_dev now aligns afresh on the receivers, and
    // takes its heading from them rather than from the start heading its settings give.
    rows.push_back({.name = "stop_12min_then_a_turn_without_gnss",
                    .change = "parked 12 min without GNSS at 102 s, then driving off into a "
                              "quarter turn, the receivers back after it",
                    .scenario = stop_then_a_turn_without_gnss(720.0),
                    .judged_by_flags = true,
                    .receivers_back_at_s = stops_at_s + 720.0 + 17.0,
                    // Floors just under the shares valid (18.2, 48.8 and 99.8 %); SARNEX's roll
                    // and pitch from 60 s at an rms of 0.482 deg, capped just over.
                    .flag_floors = {{Build::brantel_gnss_ins_dev, stop_floor(18.0, {})},
                                    {Build::brantel_dev, stop_floor(48.5, {})},
                                    {Build::sarnex_1103,
                                     stop_floor(99.5, {.tilt_rms_deg = 0.49})}}});
    return rows;
}

// Parked 12 minutes at 70 deg N with the receivers on: the base drive's rest, 40 s straight on
// at 10 m/s (nothing there tells the gyro-bias estimate the rate about down), the stop, and
// driving on. The strapdown leaves out the vertical Earth rate (0.24 deg a minute there) and
// the yaw sigma stops growing under a degree.
json parked_far_north() {
    json s = placed(70.0, 20.0);
    s["imu"]["gyro_bias_rad_s"] = {3.0e-5, -2.0e-5, 4.0e-5};
    s["segments"] = {segment("static", 40),        accelerate(6, 10),
                     segment("constant_speed", 40), accelerate(6, 0),
                     segment("static", 720),       accelerate(6, 10),
                     segment("constant_speed", 20)};
    return s;
}

// brantel_dev's yaw standing for minutes with the receivers on. Before its yaw was judged at
// rest: 3148 of 41828 valid outputs beyond three sigma in yaw (11.9 % beyond in all), the worst
// 2.29 deg off, the yaw rms from 60 s 1.33 deg. Floors just under the shares valid (all 100 %);
// caps just over what the valid outputs give from 60 s: brantel_dev's yaw rms of 1.061 deg (its
// valid yaws all within three sigma, the worst 1.74 deg off; 0.906 while the stop's clock ran
// on from the rest before the drive, which withheld the drive's attitude as well) and SARNEX's
// vertical rms of 1.217 m.
std::vector<Condition> standing_rows() {
    return {
        {.name = "parked_12min_receivers_on_at_70_north",
         .change = "at 70 deg N, 40 s straight on at 10 m/s, parked 12 min with the receivers on, "
                   "then driving on",
         .scenario = parked_far_north(),
         .judged_by_flags = true,
         .flag_floors = {{Build::brantel_gnss_ins_dev, stop_floor(99.5, {})},
                         {Build::brantel_dev, stop_floor(99.5, {.yaw_rms_deg = 1.07})},
                         {Build::sarnex_1103, stop_floor(99.5, {.vertical_rms_m = 1.22})}}},
    };
}

// The 20-minute stop at 34 deg S, heading 200 deg, on another draw of the noise. brantel_dev
// came back on the receivers' first positions with its yaw beyond its sigma, 0.3 deg off growing
// to 0.65 deg at a sigma of 0.12: all 1000 valid outputs from a minute after their return beyond
// three sigma (9.0 % of its valid outputs, 24.6 % valid). Now it aligns afresh on the receivers
// once the vehicle drives steady: none beyond, 27.1 % valid. Floors just under the shares valid
// (14.1, 27.1 and 99.9 %); caps just over what the valid outputs give from 60 s, the stop's
// drift within their sigmas (brantel_dev 78.5 m horizontal and 3.96 m vertical rms, SARNEX's
// yaw 0.950 deg and height 2.22 m); SARNEX awaits its mend (kAwaitingMend).
std::vector<Condition> southern_stop_rows() {
    json s = stop_without_gnss(1200.0);
    s["seed"] = 1211;
    s["start"]["latitude_deg"] = -34.0;
    s["start"]["heading_deg"] = 200.0;
    return {{.name = "stop_20min_without_gnss_at_34s",
             .change = "parked 20 min without GNSS at 102 s at 34 deg S, heading 200 deg, on "
                       "another draw, then driving on",
             .scenario = s,
             .judged_by_flags = true,
             .receivers_back_at_s = stops_at_s + 1200.0 + 3.0,
             .flag_floors = {
                 {Build::brantel_gnss_ins_dev, stop_floor(14.0, {})},
                 {Build::brantel_dev,
                  stop_floor(27.0, {.horizontal_rms_m = 79.0, .vertical_rms_m = 4.0}, 99.5)},
                 {Build::sarnex_1103,
                  stop_floor(99.5, {.yaw_rms_deg = 0.96, .vertical_rms_m = 2.25})}}}};
}

// The 10-minute stop with 1-Hz receivers, on another draw: the Earth rate left out carries the
// solution 17.9 km off at a horizontal one-sigma of 4.6 km, within six sigmas. brantel_dev took
// the receivers' first position into its gyro biases (13 sigmas about pitch, the estimate about
// down following), its yaw ran off at 0.02 deg/s, and every valid output from a minute after the
// return lay beyond three sigma in yaw (1000 of 1000, 0.83 deg off at the end; 2238 of its 12879
// valid outputs, 17.4 %). It now aligns afresh on the receivers as after a longer stop: none
// beyond, 13230 valid. The velocity it stands at without receivers, its error there, withholds
// 1510 of those at 170-201 s, every one with its height beyond three sigma (3968 valid outputs
// beyond three sigma and 3 m before, 2458 after; the row reports the heights, not judging them):
// 11720 valid. Floors just under the shares valid (26.4, 29.9 and 99.8 %); caps just
// over what the valid outputs give from 60 s, the stop's drift within their sigmas (brantel_dev
// 27.7 m horizontal and 2.20 m vertical rms, its share with the reported quantities counted
// 44.2 %, the stop's heights and velocities; SARNEX's yaw 0.832 deg, 37.7 m and 2.15 m).
json stop_within_far_sigmas() {
    json s = stop_without_gnss(600.0);
    s["seed"] = 4601;
    s["gnss"]["rate_hz"] = 1;
    return s;
}

std::vector<Condition> stop_within_far_sigmas_rows() {
    return {{.name = "stop_10min_without_gnss_one_hz",
             .change = "parked 10 min without GNSS at 102 s, 1-Hz receivers, on another draw, "
                       "then driving on",
             .scenario = stop_within_far_sigmas(),
             .judged_by_flags = true,
             .receivers_back_at_s = stops_at_s + 600.0 + 3.0,
             .flag_floors = {
                 {Build::brantel_gnss_ins_dev, stop_floor(26.0, {})},
                 {Build::brantel_dev,
                  reported_capped(
                      stop_floor(29.5, {.horizontal_rms_m = 28.0, .vertical_rms_m = 2.25}),
                      44.5)},
                 {Build::sarnex_1103, stop_floor(99.5, {.yaw_rms_deg = 0.84,
                                                        .horizontal_rms_m = 38.0,
                                                        .vertical_rms_m = 2.15})}}}};
}

// A loss at rest that the vehicle still stands through when the receivers return, and stands on
// to the end (a car park left only later, a vehicle parked for the night): the base drive's stop
// at 102 s without a fix for 10 minutes from 1 s into it, the receivers back 150 s before the
// end. The left-out Earth rate carries brantel_dev beyond three horizontal sigmas (13.9 km at a
// one-sigma of 4.7 km), so it aligns afresh on the receivers; it took its heading from a course
// the vehicle never drove and stayed a vertical gyro: 19024 outputs valid (44.7 %), none from a
// minute after the return (0 of 4450) while its position and yaw lay within 0.5 m and 0.8 deg
// of the truth. It now keeps the heading it held, its outputs waiting 10 s for the levelling
// under it to settle: 25889 valid (60.9 %), all 4450 a minute after the return, none of its yaws
// beyond three sigma. Floors just under the shares valid (32.4, 60.9 and 99.8 %); caps just over
// what the valid outputs give from 60 s, the stop's drift within their sigmas
// (brantel_gnss_ins_dev 1.354 m horizontal rms; brantel_dev 445.2 m, its yaw at rest 0.796 deg
// off at the end, its share with the reported quantities counted 6.7 %, the stop's heights and
// velocities as on stop_10min_without_gnss).
json loss_while_standing() {
    json s = base_drive();
    s["segments"] = {segment("static", 40),        accelerate(6, 8),
                     segment("constant_speed", 4), segment("figure_eight", 40),
                     segment("constant_speed", 6), accelerate(6, 0),
                     segment("static", 750)};
    s["gnss"]["outages"] = {{{"start_s", stops_at_s + 1.0}, {"duration_s", 600.0}}};
    return s;
}

std::vector<Condition> standing_through_loss_rows() {
    return {{.name = "loss_at_rest_standing_to_the_end",
             .change = "parked at 102 s, no GNSS for 10 min from 103 s, the receivers back while "
                       "it stands on to the end (852 s)",
             .scenario = loss_while_standing(),
             .judged_by_flags = true,
             .receivers_back_at_s = stops_at_s + 601.0,
             .flag_floors = {
                 {Build::brantel_gnss_ins_dev, stop_floor(32.0, {.horizontal_rms_m = 1.36})},
                 {Build::brantel_dev,
                  reported_capped(stop_floor(60.8, {.last_yaw_deg = 0.8, .horizontal_rms_m = 446},
                                             99.5),
                                  6.8)},
                 {Build::sarnex_1103, stop_floor(99.5, {})}}}};
}

// The Earth rate left out, charged as far as the learnt gyro biases leave it: a loss of five
// minutes at rest 40 s into the drive, before the biases learnt the body-axis Earth rate, and the
// same loss after four minutes of aided driving at the heading the vehicle then stands at, which
// they hold. The vehicle drives off into the base drive's figure of eight, the receivers back
// 3 s after it moves. brantel_gnss_ins_dev keeps the early loss flagged as the whole rate
// charges it (40.5 % valid, none beyond three sigma), and gives the late one back the longer:
// 65.2 % valid, none beyond three sigma, where the whole rate left 58.3 %. Floors just under
// those and SARNEX's 97.3 and 99.8 %; caps just over what the valid outputs give from 60 s, the
// loss's drift within their sigmas (brantel_gnss_ins_dev 3.89 and 1.05 m horizontal and 1.07 m
// vertical rms, SARNEX 8.68 m horizontal). brantel_dev keeps the whole rate and awaits its mends
// (kAwaitingMend).
json loss_at_rest_after(json lead_in) {
    json s = base_drive();
    s["seed"] = 4613;
    double stops_after_s = 0.0;
    for (const json& part : lead_in) stops_after_s += part["duration_s"].get<double>();
    s["segments"] = lead_in;
    for (const json& part : {segment("static", 300), accelerate(6, 8),
                             segment("constant_speed", 4), segment("figure_eight", 40),
                             segment("constant_speed", 33)})
        s["segments"].push_back(part);
    s["gnss"]["outages"] = {{{"start_s", stops_after_s}, {"duration_s", 303.0}}};
    return s;
}

std::vector<Condition> earth_rate_learnt_rows() {
    const json early = loss_at_rest_after(json::array({segment("static", 40)}));
    const json late = loss_at_rest_after(json::array(
        {segment("static", 40), accelerate(6, 10), segment("constant_speed", 240),
         accelerate(6, 0), segment("static", 2)}));
    return {{.name = "loss_at_rest_40s_after_the_start",
             .change = "no GNSS for 5 min at rest from 40 s, then driving on",
             .scenario = early,
             .judged_by_flags = true,
             .receivers_back_at_s = 343.0,
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              stop_floor(40.0, {.horizontal_rms_m = 3.9})},
                             {Build::brantel_dev, stop_floor(66.0, {})},
                             {Build::sarnex_1103, stop_floor(97.0, {})}}},
            {.name = "loss_at_rest_after_4min_at_one_heading",
             .change = "4 min straight on at 10 m/s, then no GNSS for 5 min at rest, then "
                       "driving on",
             .scenario = late,
             .judged_by_flags = true,
             .receivers_back_at_s = 597.0,
             .flag_floors = {
                 {Build::brantel_gnss_ins_dev,
                  stop_floor(65.0, {.horizontal_rms_m = 1.06, .vertical_rms_m = 1.08})},
                 {Build::brantel_dev, stop_floor(57.5, {})},
                 {Build::sarnex_1103, stop_floor(99.5, {.horizontal_rms_m = 8.7})}}}};
}

// A highway outage: the base drive's rest, then 25 m/s due east with no receiver fix from 60 s
// for 150 s, X. Driving east carries a filter that leaves the
// Earth rotation out off in height by the vertical Coriolis acceleration (0.0025 m/s^2 at 47 deg
// N), beyond the vertical sigmas that grow with its random walks alone.
json highway_east_without_gnss() {
    json s = straight(47.0, 8.0, 90.0);
    s["segments"] = {segment("static", 40), accelerate(10, 25), segment("constant_speed", 240)};
    s["gnss"]["outages"] = {{{"start_s", 60.0}, {"duration_s", 150.0}}};
    return s;
}

// Receiver 1, whose positions, velocities and delta ranges brantel_gnss_ins_dev aids with, loses
// its fix at 45 s, as the vehicle drives off, and keeps without one for 100 s through two
// figures of eight; receiver 2 fixes throughout. Both receivers claim a quarter of their noise,
// so that the filter's first estimates stand on solutions weighed too high.
json receiver_one_without_fix() {
    json s = base_drive();
    s["segments"] = {segment("static", 40),        accelerate(6, 8),
                     segment("constant_speed", 4), segment("figure_eight", 40),
                     segment("constant_speed", 6), segment("figure_eight", 40),
                     segment("constant_speed", 24)};
    s["seed"] = 4514;
    s["gnss"]["horizontal_noise_m"] = 0.4;
    s["gnss"]["vertical_noise_m"] = 0.8;
    s["gnss"]["velocity_noise_m_s"] = 0.1;
    s["gnss"]["rate_hz"] = 1;
    s["gnss"]["reported_accuracy"] = {
        {"horizontal_m", 0.1}, {"vertical_m", 0.2}, {"speed_m_s", 0.03}};
    s["gnss"]["outages"] = {{{"start_s", 45.0}, {"duration_s", 100.0}, {"receiver", 1}}};
    return s;
}

std::vector<Condition> standing_in_receiver_rows() {
    // Floors just under the shares each build keeps valid (46.7, 3.1 and 91.8 %); no valid
    // output beyond three of its sigmas and 3 m or 2 deg off. Before receiver 2 judged
    // brantel_gnss_ins_dev's solution while receiver 1 had no fix, it kept 73.6 % valid, 599
    // (54.2 %) beyond three sigma, positions 44.1 m off among them.
    return {{.name = "receiver_1_without_fix_100s_overclaimed",
             .change = "receiver 1 without a fix for 100 s from 45 s, driving off; receiver 2 "
                       "fixing throughout; 1-Hz receivers claiming a quarter of their noise",
             .scenario = receiver_one_without_fix(),
             .judged_by_flags = true,
             .heading_given = false,
             .settings_patches = {{Build::brantel_gnss_ins_dev,
                                   {{"Quenby Filter Configuration",
                                     {{"Heading Alignment Selector", 3}}}}}},
             .flag_floors = {{Build::brantel_gnss_ins_dev, stop_floor(46.5, {})},
                             {Build::brantel_dev, stop_floor(3.0, {})},
                             {Build::sarnex_1103, stop_floor(91.5, {})}}}};
}

std::vector<Condition> driving_outage_rows() {
    // Floors just under the shares each build keeps valid (60.4, 43.6 and 99.5 %); the vertical
    // rms of brantel_gnss_ins_dev's and SARNEX's valid outputs from 60 s (1.043 and 1.011 m: the
    // outage's height within their sigmas) capped just over. brantel_dev went out valid 177 m
    // off at the receivers' return and its height 34 m off at a sigma of 3.8 m before it.
    return {{.name = "outage_150s_driving_east",
             .change = "150-s GNSS outage at 25 m/s due east from 60 s, the receivers back for "
                       "80 s",
             .scenario = highway_east_without_gnss(),
             .judged_by_flags = true,
             .receivers_back_at_s = 210.0,
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              stop_floor(60.0, {.vertical_rms_m = 1.05})},
                             {Build::brantel_dev, stop_floor(43.5, {})},
                             {Build::sarnex_1103, stop_floor(99.4, {.vertical_rms_m = 1.02})}}}};
}

std::vector<Condition> device_stamp_rows() {
    std::vector<Condition> rows;
    rows.push_back({.name = "stamp_steps_within_period",
                    .change = "the device's stamps step 3 ms ahead at 65 s, 5 ms back at 70 s, "
                              "4 ms ahead at 75 s and 2 ms back at 80 s",
                    .scenario = with_stamp_steps(
                        {{65.0, 0.003}, {70.0, -0.005}, {75.0, 0.004}, {80.0, -0.002}})});
    {
        json s = base_drive();
        s["recorder"] = {{"stamp_jitter", {{"from_s", 60.0}, {"amplitude_s", 0.001}}}};
        rows.push_back(
            {.name = "stamp_jitter_1ms",
             .change = "the device's stamps jitter by up to 1 ms about the grid from 60 s",
             .scenario = s});
    }
    // Stamps at or before the latest one before them would be put in time order among those
    // samples, or dropped where they repeat: the runner refuses the span that takes them.
    const char* refused = "stamped at or before the latest stamp before it";
    rows.push_back({.name = "stamp_back_10ms",
                    .change = "the device's stamps step 10 ms back at 70 s: one stamp repeats",
                    .scenario = with_stamp_steps({{70.0, -0.01}}),
                    .refused_with = refused});
    rows.push_back({.name = "stamp_back_15ms",
                    .change = "the device's stamps step 15 ms back at 70 s",
                    .scenario = with_stamp_steps({{70.0, -0.015}}),
                    .refused_with = refused});
    rows.push_back({.name = "stamp_back_50ms",
                    .change = "the device's stamps step 50 ms back at 70 s",
                    .scenario = with_stamp_steps({{70.0, -0.05}}),
                    .refused_with = refused});
    return rows;
}

// Five minutes of figures of eight after the usual rest: long enough for a slow bias of the
// height to show, which the 96-s rows end before.
json five_minutes_at(double latitude_deg, double longitude_deg, double time_of_week_s) {
    json s = placed(latitude_deg, longitude_deg);
    s["start"]["time_of_week_s"] = time_of_week_s;
    json segments = {segment("static", 40), accelerate(6, 8), segment("constant_speed", 4)};
    for (int i = 0; i < 6; ++i) segments.push_back(segment("figure_eight", 40));
    segments.push_back(segment("constant_speed", 10));
    s["segments"] = std::move(segments);
    return s;
}

// The GPS seconds ("Start Time") of a moment `at_s` into a scenario's drive.
double gps_seconds_into(const json& scenario, double at_s) {
    return scenario["start"]["gps_week"].get<double>() * 604800.0 +
           scenario["start"]["time_of_week_s"].get<double>() + at_s;
}

// Every build run from "Start Time" `at_s` into a scenario's drive: the second run a user
// makes after a gap, or one started where they chose.
std::vector<std::pair<Build, json>> started_at(const json& scenario, double at_s) {
    const json start = {
        {"Simulation Configuration", {{"Start Time", gps_seconds_into(scenario, at_s)}}}};
    return {{Build::brantel_gnss_ins_dev, start},
            {Build::brantel_dev, start},
            {Build::sarnex_1103, start}};
}

// Reversing where the filter starts: a recording that begins while the vehicle backs out
// straight at 3 m/s, and one that begins at rest before it backs out of a parking bay, turning;
// then forward through two figures of eight. A course taken while reversing points half a turn
// off the vehicle's heading.
json backing_then_figures(json reverse_segments) {
    json segments = {segment("static", 30)};
    for (json& s : reverse_segments) segments.push_back(std::move(s));
    for (json s : {accelerate(8, 8), segment("constant_speed", 4), segment("figure_eight", 60),
                   segment("figure_eight", 60), segment("constant_speed", 6)})
        segments.push_back(std::move(s));
    return with_segments(std::move(segments));
}

// The first minute of forward driving ends here (s into the drive): the vehicle passes through
// rest at 43 s after backing straight, at 53 s after backing out of the bay.
constexpr double kBackingForwardMinuteEnds_s = 103.0;
constexpr double kBayForwardMinuteEnds_s = 113.0;

std::vector<Condition> reversing_rows() {
    std::vector<Condition> rows;
    // Floors just under the shares each build flags valid after the first forward minute, at
    // least the 85 % a user must get; brantel_dev's reported shares (its down velocity beyond
    // its sigma in the figures of eight after a start in motion) capped just over.
    const std::vector<std::pair<Build, stress_drive::FlagFloor>> backing_floors = {
        {Build::brantel_gnss_ins_dev, bounded(85.0)},
        {Build::brantel_dev, reported_capped(bounded(85.0), 7.0)},
        {Build::sarnex_1103, bounded(85.0)}};
    const std::vector<std::pair<Build, stress_drive::FlagFloor>> bay_floors = {
        {Build::brantel_gnss_ins_dev, bounded(85.0)},
        {Build::brantel_dev, reported_capped(bounded(85.0), 3.5)},
        {Build::sarnex_1103, bounded(85.0)}};
    // Recorded from 34 s on, 1 s into 8 s of backing at 3 m/s, then through rest to 8 m/s (the
    // builds whose levelling waits for steady motion give their first output after it).
    json backing = backing_then_figures({accelerate(3, -3), segment("constant_speed", 8)});
    backing["recorder"] = {{"starts_at_s", 34.0}};
    const json dual_antenna_heading = {
        {"Quenby Filter Configuration", {{"Heading Alignment Selector", 3}}}};
    rows.push_back({.name = "start_in_reverse_dual_antenna",
                    .change = "recorded from 34 s on, backing at 3 m/s, then forward; heading "
                              "from the two antennas or the course",
                    .scenario = backing,
                    .judged_by_flags = true,
                    .heading_given = false,
                    .settings_patches = {{Build::brantel_gnss_ins_dev, dual_antenna_heading},
                                         {Build::sarnex_1103,
                                          {{"Quenby Filter Configuration",
                                            {{"Heading Alignment Selector", 1}}}}}},
                    .valid_share_from_s = kBackingForwardMinuteEnds_s,
                    .flag_floors = backing_floors});
    rows.push_back({.name = "start_in_reverse_course",
                    .change = "recorded from 34 s on, backing at 3 m/s, then forward; heading "
                              "from the GNSS course",
                    .scenario = backing,
                    // Both BRANTEL builds align anew in motion here: a path of their own.
                    .in_sanitizer_cut = true,
                    .judged_by_flags = true,
                    .heading_given = false,
                    .valid_share_from_s = kBackingForwardMinuteEnds_s,
                    .flag_floors = backing_floors});
    // 23 s backing out of a bay, turning, from rest at 30 s; the heading from the course.
    rows.push_back(
        {.name = "backing_out_of_bay",
         .change = "23 s backing out of a parking bay, turning, then forward; heading "
                   "from the GNSS course",
         .scenario = backing_then_figures({accelerate(3, -2), turn(17, -5), accelerate(3, 0)}),
         .judged_by_flags = true,
         .heading_given = false,
         .valid_share_from_s = kBayForwardMinuteEnds_s,
         .flag_floors = bay_floors});
    return rows;
}

// Long drives away from longitude 0 by day, where the ionosphere is strong and the sky holds
// the eccentric Galileo orbit, whose clock rate swings by up to 18 mm/s of range rate: range
// rates that kept it walked the tightly coupled height metres away (2.8 m and 1.4 m rms). They
// run in the plain stage only, as the long rows do.
void add_long_drives_by_day(std::vector<Condition>& c) {
    // GPS midnight at 120 s: 09:16 local time in Tokyo, 11:58 at the antimeridian.
    const double midnight_in_120_s = 3 * 86400.0 - 120.0;
    c.push_back({.name = "tokyo_morning_5min",
                 .change = "300 s at 35.7 deg N 139.7 deg E from 09:16 local time",
                 .scenario = five_minutes_at(35.68, 139.69, midnight_in_120_s)});
    c.push_back({.name = "equator_antimeridian_5min",
                 .change = "300 s on the equator at 179.99 deg E from 11:58 local time",
                 .scenario = five_minutes_at(0.0005, 179.99, midnight_in_120_s)});
}

// The tightly coupled height's cases: a drive with every error source off (no noise, no IMU
// errors, the troposphere the receivers' own UNB3 model, so that only the filter's own
// approximations are left), 1-Hz receivers with noisy ranges at the start of a GPS week in
// Madrid, and 2-Hz receivers in the far north. docs/sarnex.md sizes what is left on hour-long
// drives of each.
void add_height_rows(std::vector<Condition>& c) {
    {
        json s = base_drive();
        s["imu"] = json::object();
        json& g = s["gnss"];
        g["horizontal_noise_m"] = 0.0;
        g["vertical_noise_m"] = 0.0;
        g["velocity_noise_m_s"] = 0.0;
        json& raw = g["raw_observations"];
        raw["pseudorange_noise_m"] = 0.0;
        raw["carrier_phase_noise_cycles"] = 0.0;
        raw["doppler_noise_hz"] = 0.0;
        raw["troposphere"] = "unb3_average";
        c.push_back({.name = "every_error_source_off",
                     .change = "no noise, no IMU errors, the troposphere the receivers' own model",
                     .scenario = s});
    }
    {
        json s = with_rate(1);
        s["start"]["latitude_deg"] = 40.4;
        s["start"]["longitude_deg"] = -3.7;
        s["start"]["time_of_week_s"] = 0.0;
        s["gnss"]["raw_observations"]["pseudorange_noise_m"] = 1.5;
        c.push_back({.name = "one_hz_noisy_ranges_week_start",
                     .change = "1-Hz receivers, 1.5 m range noise, 40.4 deg N 3.7 deg W from the "
                               "week's start",
                     .scenario = s});
    }
    c.push_back({.name = "far_north_2hz",
                 .change = "69.65 deg N 18.96 deg E",
                 .scenario = placed(69.65, 18.96)});
}

// A quarter of an hour at 3 deg N, where the ground turns with the Earth at 463 m/s: straights,
// turns, a figure of eight, climbs, a stop, reversing and creeping, receivers at `rate_hz`. A
// walk that takes minutes shows here, which the 96-s rows end before: 5-Hz receivers, read 0.2 s
// off the half seconds, walked SARNEX's position tens of metres away on it.
json quarter_hour_near_equator(double rate_hz) {
    json s = with_rate(rate_hz);
    s["start"]["latitude_deg"] = 3.0;
    s["start"]["longitude_deg"] = 101.7;
    s["start"]["height_m"] = 60.0;
    s["start"]["heading_deg"] = 30.0;
    s["segments"] = {segment("static", 40),
                     accelerate(6, 10),
                     segment("constant_speed", 60),
                     turn(10, 9),
                     segment("constant_speed", 60),
                     segment("figure_eight", 50),
                     climb(30, 20),
                     segment("constant_speed", 60),
                     turn(10, -9),
                     accelerate(8, 0),
                     segment("static", 20),
                     accelerate(6, -3),
                     segment("constant_speed", 20),
                     turn(8, 5),
                     accelerate(4, 0),
                     accelerate(4, 1),
                     segment("constant_speed", 60),
                     accelerate(8, 12),
                     segment("figure_eight", 60),
                     segment("constant_speed", 90),
                     turn(20, -6),
                     climb(30, -20),
                     segment("figure_eight", 60),
                     segment("constant_speed", 210),
                     accelerate(10, 0),
                     segment("static", 16)};
    return s;
}

// The quarter hour at every receiver rate a user may record: judged from the first output by
// whether the flags tell the truth, no valid position over 3 m off, and at 5 Hz a horizontal rms
// within twice the 2-Hz drive's. SARNEX only: its engine takes a receiver's epochs by the half
// second, the BRANTEL builds at their own sampling period (the 96-s rate rows stand for them).
void add_receiver_rate_quarter_hours(std::vector<Condition>& c) {
    const auto floor = [](double valid_percent) {
        return std::vector<std::pair<Build, stress_drive::FlagFloor>>{
            {Build::sarnex_1103, {.valid_percent = valid_percent, .position_bound_m = 3.0}}};
    };
    c.push_back({.name = "quarter_hour_1hz",
                 .change = "16 min at 3 deg N: straights, turns, a figure of eight, climbs, a "
                           "stop, reversing, creeping; 1-Hz receivers; SARNEX only, judged by the "
                           "flags",
                 .scenario = quarter_hour_near_equator(1),
                 .judged_by_flags = true,
                 .flag_floors = floor(99.0)});
    // Its valid heights from 60 s: 1.136 m rms, every one within three of SARNEX's sigmas (the
    // noise-free drive holds 0.59 m at every rate, the engine's own approximations); capped just
    // over.
    auto two_hz_floor = floor(99.0);
    two_hz_floor.front().second.from_60_s = {.vertical_rms_m = 1.15};
    c.push_back({.name = "quarter_hour_2hz",
                 .change = "the quarter hour at 3 deg N, 2-Hz receivers",
                 .scenario = quarter_hour_near_equator(2),
                 .judged_by_flags = true,
                 .flag_floors = two_hz_floor});
    c.push_back({.name = "quarter_hour_5hz",
                 .change = "the quarter hour at 3 deg N, 5-Hz receivers; horizontal rms within "
                           "twice the 2-Hz drive's",
                 .scenario = quarter_hour_near_equator(5),
                 .judged_by_flags = true,
                 .flag_floors = floor(99.0),
                 .horizontal_rms_within_twice_of = "quarter_hour_2hz"});
    c.push_back({.name = "quarter_hour_10hz",
                 .change = "the quarter hour at 3 deg N, 10-Hz receivers",
                 .scenario = quarter_hour_near_equator(10),
                 .judged_by_flags = true,
                 .flag_floors = floor(99.0)});
    c.push_back({.name = "quarter_hour_20hz",
                 .change = "the quarter hour at 3 deg N, 20-Hz receivers",
                 .scenario = quarter_hour_near_equator(20),
                 .judged_by_flags = true,
                 .flag_floors = floor(99.0)});
}

// Every packet lost for `gap_s` from 70 s, in the figure of eight: the gap lies inside the judged
// span, and the runs take their default span across it.
json with_recorder_gap(double gap_s) {
    json s = base_drive();
    s["recorder"] = {{"pauses", {{{"start_s", 70.0}, {"duration_s", gap_s}}}}};
    return s;
}

// Gaps in the sensor data in a turn: the short ones bridged with valid outputs throughout, the
// longer ones bridged with the outputs flagged invalid until the filter has come back.
void add_recorder_gap_rows(std::vector<Condition>& c) {
    c.push_back({.name = "recorder_gap_0_05s",
                 .change = "the recorder loses every packet for 0.05 s at 70 s, in a turn",
                 .scenario = with_recorder_gap(0.05)});
    c.push_back({.name = "recorder_gap_0_3s",
                 .change = "the recorder loses every packet for 0.3 s at 70 s, in a turn",
                 .scenario = with_recorder_gap(0.3)});
    c.push_back({.name = "recorder_gap_0_9s",
                 .change = "the recorder loses every packet for 0.9 s at 70 s, in a turn",
                 .scenario = with_recorder_gap(0.9),
                 .in_sanitizer_cut = true});
    c.push_back({.name = "recorder_gap_1_2s",
                 .change = "the recorder loses every packet for 1.2 s at 70 s, in a turn",
                 .scenario = with_recorder_gap(1.2)});
    // Bridged too, but no build is back within its uncertainty for tens of seconds after it:
    // the outputs from the first step after the last sample before it (69.99 s) on are flagged
    // invalid, those before judged.
    c.push_back({.name = "recorder_pause",
                 .change = "the recorder loses every packet for 3 s at 70 s, in a turn; judged "
                           "up to the gap, the outputs from there flagged invalid",
                 .scenario = with_recorder_gap(3.0),
                 .in_sanitizer_cut = true,
                 .outputs_invalid_from_s = 70.0});
}

// No GNSS for 80 s from 60 s, in the figures of eight, and 54 s of driving after the base drive.
json loss_80s_from_60s() {
    json s = base_drive();
    s["segments"].push_back(segment("figure_eight", 40));
    s["segments"].push_back(segment("constant_speed", 14));
    s["gnss"]["outages"] = {{{"start_s", 60.0}, {"duration_s", 80.0}}};
    return s;
}

std::vector<Condition> make_conditions() {
    std::vector<Condition> c;
    c.push_back({.name = "base",
                 .change = "2-Hz receivers, raw observations, tight coupling, dual antenna",
                 .scenario = base_drive()});
    c.push_back({.name = "receivers_1hz", .change = "receivers at 1 Hz", .scenario = with_rate(1)});
    c.push_back({.name = "receivers_5hz", .change = "receivers at 5 Hz", .scenario = with_rate(5)});
    c.push_back({.name = "receivers_10hz",
                 .change = "receivers at 10 Hz",
                 .scenario = with_rate(10),
                 .in_sanitizer_cut = true});
    c.push_back({.name = "loose_coupling",
                 .change = "tight coupling off",
                 .scenario = base_drive(),
                 .tight_coupling = false});
    c.push_back({.name = "single_antenna",
                 .change = "dual antenna off",
                 .scenario = base_drive(),
                 .dual_antenna = false});
    c.push_back({.name = "far_north_due_north",
                 .change = "70 deg N, straight due north",
                 .scenario = straight(70.0, 25.0, 0.0)});
    c.push_back({.name = "southern_due_south",
                 .change = "34 deg S, straight due south",
                 .scenario = straight(-33.9, 18.4, 180.0)});
    c.push_back({.name = "western_due_west",
                 .change = "40 deg N 105 deg W, straight due west",
                 .scenario = straight(40.0, -105.0, 270.0)});
    c.push_back({.name = "equator", .change = "on the equator", .scenario = placed(0.0005, 32.5)});
    // 320 m west of the antimeridian: crossed at about 75 s.
    c.push_back({.name = "antimeridian_due_east",
                 .change = "17.5 deg S, straight due east across 180 deg",
                 .scenario = straight(-17.5, 179.997, 90.0)});
    // A receiver logs the GLONASS set with t_b 02:45 Moscow time (23:45:18 GPS time) until it
    // has decoded the next one, issued at 00:00:18 GPS time: from 00:00:00 to 00:00:48 in
    // records of the new GPS day (and, at the week's end, of the new week). GPS midnight half a
    // second before the 60-s log puts that set in the logs at 60 and 90 s, across the judged
    // span; a reference time filed in the record's own day puts its satellites a day along
    // their orbits (sarnex_1103's heading then goes degrees off).
    c.push_back({.name = "gps_midnight",
                 .change = "GPS midnight at 59.5 s, ephemerides as broadcast",
                 .scenario = broadcast(crossing(3 * 86400.0, 59.5))});
    // GLONASS days begin at Moscow midnight, 21:00:18 GPS time: t_b wraps from 23:45 to 00:15
    // Moscow time while GPS time stays in one day.
    c.push_back({.name = "glonass_midnight",
                 .change = "GLONASS midnight at 75 s, ephemerides as broadcast",
                 .scenario = broadcast(crossing(2 * 86400.0 + 21 * 3600.0 + 18.0, 75.0))});
    c.push_back({.name = "gps_week_end",
                 .change = "end of the GPS week at 59.5 s, ephemerides as broadcast",
                 .scenario = broadcast(crossing(604800.0, 59.5)),
                 .in_sanitizer_cut = true});
    c.push_back(
        {.name = "rest_then_stop_and_go",
         .change = "60 s at rest, then three stops",
         .scenario = with_segments(
             {segment("static", 60), accelerate(4, 6), accelerate(3, 0), segment("static", 5),
              accelerate(4, 8), segment("constant_speed", 4), accelerate(3, 0),
              segment("static", 5), accelerate(5, 8), segment("constant_speed", 7)})});
    c.push_back({.name = "hard_braking",
                 .change = "15 m/s to a stop in 2 s, twice",
                 .scenario = with_segments(
                     {segment("static", 40), accelerate(8, 15), segment("constant_speed", 6),
                      accelerate(2, 0), segment("static", 5), accelerate(6, 12),
                      segment("constant_speed", 8), accelerate(2, 0), segment("static", 5)})});
    // 45 deg/s at 10 m/s: 7.9 m/s2 across.
    c.push_back({.name = "turns_0_8g",
                 .change = "0.8-g turns both ways at 10 m/s",
                 .scenario = with_segments(
                     {segment("static", 40), accelerate(6, 10), segment("constant_speed", 4),
                      turn(5, 45), segment("constant_speed", 4), turn(5, -45),
                      segment("constant_speed", 4), turn(5, 45), segment("constant_speed", 10)})});
    // 30 m over 150 m of road: a 20 % grade, up and down.
    c.push_back(
        {.name = "steep_grades",
         .change = "20 % up and down at 10 m/s",
         .scenario = with_segments(
             {segment("static", 40), accelerate(6, 10), segment("constant_speed", 4), climb(15, 30),
              segment("constant_speed", 5), climb(15, -30), segment("constant_speed", 10)})});
    // Into reverse through a stop, a reversing bend, a stop and off forward again.
    c.push_back(
        {.name = "reversing",
         .change = "8 s backwards at 3 m/s with a bend, as in parking",
         .scenario = with_segments(
             {segment("static", 40), accelerate(5, 6), segment("constant_speed", 5),
              accelerate(6, -3), segment("constant_speed", 4), turn(6, 10), accelerate(4, 0),
              segment("static", 3), accelerate(5, 8), segment("constant_speed", 10)}),
         .in_sanitizer_cut = true});
    {
        // Solutions claim a fifth of their noise, raw observations a third.
        json s = base_drive();
        s["gnss"]["reported_accuracy"] = {
            {"horizontal_m", 0.1}, {"vertical_m", 0.2}, {"speed_m_s", 0.01}};
        s["gnss"]["raw_observations"]["reported_uncertainty_scale"] = 0.3;
        // Every build weighs the receivers by their claims, so its sigmas are as much too small:
        // the runner finds the receivers' scatter about the filter's track, says it, and flags
        // the positions and velocities invalid; the attitude stays valid and honest.
        c.push_back({.name = "noisier_than_reported",
                     .change = "receivers claim 3-5 times better than their noise",
                     .scenario = s,
                     .warned_with = "times the accuracy it claims",
                     .judged_by_flags = true,
                     // All valid but the positions and velocities: 100 % and 98.4 % (SARNEX
                     // before its first heading); brantel_dev takes its attitude from the
                     // velocities, so nothing of it stays valid.
                     .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 99.0}},
                                     {Build::brantel_dev, {.valid_percent = 0.0}},
                                     {Build::sarnex_1103, {.valid_percent = 98.0}}}});
    }
    {
        // The same at half the overclaiming, on another noise draw.
        json s = base_drive();
        s["seed"] = 9111;
        s["gnss"]["reported_accuracy"] = {
            {"horizontal_m", 0.25}, {"vertical_m", 0.5}, {"speed_m_s", 0.025}};
        s["gnss"]["raw_observations"]["reported_uncertainty_scale"] = 0.5;
        c.push_back({.name = "noisier_than_reported_2x",
                     .change = "receivers claim half their noise; another noise draw",
                     .scenario = s,
                     .warned_with = "times the accuracy it claims",
                     .judged_by_flags = true,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 99.0}},
                                     {Build::brantel_dev, {.valid_percent = 0.0}},
                                     {Build::sarnex_1103, {.valid_percent = 98.0}}}});
    }
    {
        json s = base_drive();
        s["gnss"]["jumps"] = {{{"at_s", 70.0}, {"offset_ned_m", {8.0, -5.0, 0.0}}},
                              {{"at_s", 85.0}, {"offset_ned_m", {0.0, 0.0, 12.0}}}};
        c.push_back({.name = "position_jumps",
                     .change = "one-epoch position jumps of 9 m across and 12 m down",
                     .scenario = s});
    }
    {
        // Multipath puts both receivers 50 m off for 20 s while they claim 1 m: every build
        // turns them away at first, then some take them (BRANTEL's adaptive lockup, SARNEX's
        // adaptive inflation). SARNEX couples loosely here: tightly it uses no positions.
        json s = base_drive();
        s["segments"].push_back(segment("figure_eight", 40));
        s["segments"].push_back(segment("constant_speed", 14));
        s["gnss"]["jumps"] = {
            {{"at_s", 95.0}, {"duration_s", 20.0}, {"offset_ned_m", {40.0, 30.0, 0.0}}}};
        s["gnss"]["reported_accuracy"] = {
            {"horizontal_m", 1.0}, {"vertical_m", 1.0}, {"speed_m_s", 0.1}};
        c.push_back({.name = "jump_50m_20s",
                     .change = "both receivers 50 m off for 20 s from 95 s, claiming 1 m; SARNEX "
                               "loosely coupled",
                     .scenario = s,
                     .settings_patches = {{Build::sarnex_1103,
                                           {{"Quenby Filter Configuration",
                                             {{"GNSS Coupling Tight", 0}}}}}},
                     // The runs flag the stretch from the jump until the filter is back on
                     // the truth: 62.9 %, 76.2 % and 39.2 % of the outputs from 60 s hold a
                     // valid position. SARNEX, which follows the jump, flags its outputs from
                     // the epoch what it took from the disagreeing receivers stands beyond its
                     // own sigmas (98.3 s) until its innovations show it back, 20 s after it let
                     // go of the jump: it lets go at 133 s, too late to be shown back before the
                     // drive ends (42.2 % with the receivers claiming 1 m). None of its valid
                     // outputs beyond three sigmas (6.7 % when it flagged them valid while the
                     // jump pulled its velocity, 23.2 % once it let go).
                     .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 60.0}},
                                     {Build::brantel_dev, {.valid_percent = 74.0}},
                                     {Build::sarnex_1103,
                                      {.valid_percent = 39.0, .beyond_3_sigma_percent = 0.5}}},
                     .valid_position_limit_m = 3.0});
        // The same jump with two minutes of figures of eight after it: long enough for SARNEX's
        // innovations to show it back after it let go (133 s), so that what it took into its
        // attitude while it followed the jump is judged too. Its position and velocity go out
        // valid again; its attitude, flagged to the end once it has followed such positions,
        // does not: flagged valid, its yaw went out 0.37 deg off at a sigma of 0.107 deg (5.7 %
        // of its valid outputs beyond three sigmas, yaw rms 0.18 deg from 60 s). Floors just
        // under the 87.2, 92.0 and (from 60 s) 73.6 % the builds flag valid; brantel_dev's
        // reported share (velocity at rest) 7.3 %, capped just over.
        json longer = s;
        for (int i = 0; i < 3; ++i) longer["segments"].push_back(segment("figure_eight", 40));
        const stress_drive::FlagFloor bounds = {
            .valid_percent = 0.0, .position_bound_m = 3.0, .attitude_bound_deg = 2.0};
        stress_drive::FlagFloor brantel_gnss_ins = bounds, brantel_dev = bounds, sarnex = bounds;
        brantel_gnss_ins.valid_percent = 87.0;
        brantel_dev.valid_percent = 91.5;
        brantel_dev.reported_beyond_3_sigma_percent = 7.5;
        sarnex.valid_percent = 73.5;
        sarnex.beyond_3_sigma_percent = 0.5;
        c.push_back({.name = "jump_50m_20s_then_minutes",
                     .change = "jump_50m_20s with two minutes more of figures of eight; SARNEX "
                               "loosely coupled; judged by the flags",
                     .scenario = longer,
                     .judged_by_flags = true,
                     .settings_patches = {{Build::sarnex_1103,
                                           {{"Quenby Filter Configuration",
                                             {{"GNSS Coupling Tight", 0}}}}}},
                     .flag_floors = {{Build::brantel_gnss_ins_dev, brantel_gnss_ins},
                                     {Build::brantel_dev, brantel_dev},
                                     {Build::sarnex_1103, sarnex}}});
    }
    {
        // A shorter jump (36 m for 10 s, claiming 1 m) that loosely coupled SARNEX follows and
        // is taken back from: what it leaves in the attitude, judged by the flags over the 105 s
        // of figures of eight after it.
        json s = base_drive();
        s["segments"].push_back(segment("figure_eight", 40));
        s["segments"].push_back(segment("figure_eight", 40));
        s["segments"].push_back(segment("figure_eight", 34));
        s["gnss"]["jumps"] = {
            {{"at_s", 95.0}, {"duration_s", 10.0}, {"offset_ned_m", {30.0, 20.0, 0.0}}}};
        s["gnss"]["reported_accuracy"] = {
            {"horizontal_m", 1.0}, {"vertical_m", 1.0}, {"speed_m_s", 0.1}};
        c.push_back(
            {.name = "jump_36m_10s",
             .change = "both receivers 36 m off for 10 s from 95 s, claiming 1 m; SARNEX "
                       "loosely coupled; judged by the flags",
             .scenario = s,
             .judged_by_flags = true,
             .settings_patches = {{Build::sarnex_1103,
                                   {{"Quenby Filter Configuration",
                                     {{"GNSS Coupling Tight", 0}}}}}},
             // Just under the 89.8 and 94.4 % the BRANTEL builds flag valid from the first
             // output, and the 82.0 % SARNEX does from 60 s. Claimed at their three-dimensional
             // accuracy (1.7 m) the jumped positions pass SARNEX's gate and it only leans on
             // them (2.7 m); what it took from them into its velocity and attitude while they
             // disagreed stands beyond its own sigmas from 98 s, and its outputs stay flagged
             // until its innovations show it back (flagged valid, 8.9 % of them beyond three
             // sigmas, north velocity 0.39 m/s off at 0.05 m/s, attitude 1.05 deg off; now
             // none, 0.17 deg). No valid SARNEX attitude more than 1 deg off (1.50 deg while its
             // attitude stayed valid after it had followed the jump at 1 m). brantel_dev's
             // reported share (velocity at rest) capped just over today's 9.2 %.
             .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 89.0}},
                             {Build::brantel_dev,
                              {.valid_percent = 94.0, .reported_beyond_3_sigma_percent = 9.5}},
                             {Build::sarnex_1103,
                              {.valid_percent = 81.5,
                               .attitude_bound_deg = 1.0,
                               .beyond_3_sigma_percent = 0.5}}}});
        // The same jump 15 s later, in the second figure of eight: the tilt SARNEX takes from it
        // needs the whole 20 s of agreeing innovations to be waited out (with 10 s its yaw went
        // out valid 0.49 deg off at 0.134 deg, 4.3 % of its valid outputs from 60 s beyond three
        // sigmas; none now). Floors just under the 89.5 and 94.4 % the BRANTEL builds flag valid
        // and the 81.7 % SARNEX does from 60 s; brantel_dev's reported share 9.2 %, capped just
        // over.
        json later = s;
        later["gnss"]["jumps"][0]["at_s"] = 110.0;
        c.push_back(
            {.name = "jump_36m_10s_at_110s",
             .change = "jump_36m_10s with the jump from 110 s, in the second figure of eight",
             .scenario = later,
             .judged_by_flags = true,
             .settings_patches = {{Build::sarnex_1103,
                                   {{"Quenby Filter Configuration",
                                     {{"GNSS Coupling Tight", 0}}}}}},
             .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 89.0}},
                             {Build::brantel_dev,
                              {.valid_percent = 94.0, .reported_beyond_3_sigma_percent = 9.5}},
                             {Build::sarnex_1103,
                              {.valid_percent = 81.5,
                               .attitude_bound_deg = 1.0,
                               .beyond_3_sigma_percent = 0.5}}}});
    }
    {
        // Both receivers' clocks pass half a millisecond and reset by one, at 80 and 85 s.
        json s = base_drive();
        s["gnss"]["antennas"][0]["clock_bias_s"] = 4.84e-4;
        s["gnss"]["antennas"][0]["clock_drift_s_s"] = 2.0e-7;
        s["gnss"]["antennas"][0]["millisecond_resets"] = true;
        s["gnss"]["antennas"][1]["clock_bias_s"] = -4.83e-4;
        s["gnss"]["antennas"][1]["clock_drift_s_s"] = -2.0e-7;
        s["gnss"]["antennas"][1]["millisecond_resets"] = true;
        c.push_back({.name = "clock_jumps",
                     .change = "both receivers reset their clocks by 1 ms (80 s, 85 s)",
                     .scenario = s});
    }
    add_recorder_gap_rows(c);
    {
        json s = base_drive();
        s["recorder"] = {{"time_steps", {{{"at_s", 8.0}, {"step_s", 2.0}}}}};
        // Every build would take the stamps after the step for GPS time, 2 s off the receivers'
        // solutions: the runner refuses the stretch after the step.
        c.push_back({.name = "recorder_time_step",
                     .change = "the device's time stamps step 2 s ahead at 8 s",
                     .scenario = s,
                     .in_sanitizer_cut = true,
                     .refused_with = "the device's time stamps step 2 s ahead of the receivers' "
                                     "GPS time"});
    }
    c.push_back(outage_row("outage_25s", "25-s GNSS outage from 45 s, judged from 5 s after", 25));
    c.push_back(outage_row("outage_60s", "60-s GNSS outage from 45 s, judged from 5 s after", 60));
    c.push_back(
        outage_row("outage_120s", "120-s GNSS outage from 45 s, judged from 5 s after", 120));
    {
        // An 80-s loss in the figure of eight: the Earth rotation the BRANTEL GNSS/INS build
        // leaves out takes its east position some 30 m off by the end, at a third of that in
        // sigmas. Judged by whether the flags and sigmas tell the truth from the first output.
        const json s = loss_80s_from_60s();
        c.push_back(
            {.name = "gnss_loss_80s",
             .change = "no GNSS for 80 s from 60 s, in the figures of eight; judged by "
                       "the flags",
             .scenario = s,
             .judged_by_flags = true,
             // Just under 71.2 % of 1401 (the outputs flagged once the Earth rate's
             // displacement outgrows the sigmas), 96.3 % of 5250 from 45 s (flagged for
             // some 4 s after the loss while the correction not yet fed into the
             // outputs lies beyond three of their sigmas; 0.0 % beyond three sigma then,
             // 3.2 % without that flag) and 99.0 % of 7450 (4.1 % beyond three sigma;
             // 29.7 % while the receivers' ECEF accuracy claimed the height 1.4 times
             // better than its noise, which SARNEX's loose start took at half).
             // From 60 s the valid positions drift across the loss: horizontal rms
             // 2.21, 15.34 and 2.56 m, vertical 0.35, 1.34 and 1.41 m; capped just over.
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              {.valid_percent = 71.0, .from_60_s = {.horizontal_rms_m = 2.25}}},
                             {Build::brantel_dev,
                              {.valid_percent = 96.0,
                               .beyond_3_sigma_percent = 0.5,
                               .from_60_s = {.horizontal_rms_m = 15.5, .vertical_rms_m = 1.4}}},
                             {Build::sarnex_1103,
                              {.valid_percent = 98.5,
                               .from_60_s = {.horizontal_rms_m = 2.6, .vertical_rms_m = 1.45}}}}});
        // The same loss on another draw of the receivers' noise, where SARNEX's height after its
        // loose start lay further off: 9.4 % beyond three sigma while the receivers' ECEF accuracy
        // claimed the height better than its noise, 1.0 % of 7374 valid outputs now.
        json draw = s;
        draw["seed"] = 14;
        c.push_back(
            {.name = "gnss_loss_80s_draw_14",
             .change = "gnss_loss_80s on another draw of the noise (seed 14); SARNEX "
                       "only, judged by the flags",
             .scenario = draw,
             .judged_by_flags = true,
             // From 60 s: horizontal rms 3.02 m, vertical 1.20 m.
             .flag_floors = {{Build::sarnex_1103,
                              {.valid_percent = 98.5,
                               .from_60_s = {.horizontal_rms_m = 3.05, .vertical_rms_m = 1.25}}}}});
    }
    {
        json s = base_drive();
        s["gnss"]["antennas"][0]["lever_arm_m"] = {-1.8, 0.0, -1.5};
        s["gnss"]["antennas"][1]["lever_arm_m"] = {1.0, 0.4, -1.8};
        c.push_back({.name = "long_arms",
                     .change = "arms 2.3 and 2.1 m, antenna 2 2.8 m ahead of antenna 1",
                     .scenario = s});
    }
    {
        json s = base_drive();
        s["odometer"]["scale_error_percent"] = 3.0;
        c.push_back({.name = "odometer",
                     .change = "odometer aiding on, the odometer reading 3 % high",
                     .scenario = s,
                     .aiding = Aiding::odometer});
    }
    {
        json s = base_drive();
        s["magnetometer"] = {{"model", "world"}, {"noise_gauss", 0.001}};
        c.push_back({.name = "magnetometer",
                     .change = "magnetometer aiding on (world field), dual antenna off",
                     .scenario = s,
                     .dual_antenna = false,
                     .aiding = Aiding::magnetometer});
    }
    {
        json s = base_drive();
        s["pressure"]["bias_hpa"] = 2.0;
        c.push_back({.name = "pressure",
                     .change = "pressure aiding on, the barometer 2 hPa off",
                     .scenario = s,
                     .aiding = Aiding::pressure});
    }
    for (Condition& row : device_clock_rows()) c.push_back(std::move(row));
    for (Condition& row : earth_rate_loop_rows()) c.push_back(std::move(row));
    for (Condition& row : device_stamp_rows()) c.push_back(std::move(row));
    for (Condition& row : reversing_rows()) c.push_back(std::move(row));
    for (Condition& row : gnss_stop_rows()) c.push_back(std::move(row));
    for (Condition& row : standing_rows()) c.push_back(std::move(row));
    for (Condition& row : southern_stop_rows()) c.push_back(std::move(row));
    for (Condition& row : stop_within_far_sigmas_rows()) c.push_back(std::move(row));
    for (Condition& row : standing_through_loss_rows()) c.push_back(std::move(row));
    for (Condition& row : earth_rate_learnt_rows()) c.push_back(std::move(row));
    for (Condition& row : driving_outage_rows()) c.push_back(std::move(row));
    for (Condition& row : standing_in_receiver_rows()) c.push_back(std::move(row));
    for (Condition& row : clean_one_hz_rows()) c.push_back(std::move(row));
    for (Condition& row : early_gap_rows()) c.push_back(std::move(row));
    for (Condition& row : velocity_off_rows()) c.push_back(std::move(row));
    for (Condition& row : multipath_jump_rows()) c.push_back(std::move(row));
    for (Condition& row : overclaimed_solution_rows()) c.push_back(std::move(row));
    for (Condition& row : followed_jump_rows()) c.push_back(std::move(row));
    add_long_drives_by_day(c);
    add_height_rows(c);
    add_receiver_rate_quarter_hours(c);
    for (Condition& row : first_output_rows()) c.push_back(std::move(row));
    for (Condition& row : sarnex_sigma_rows()) c.push_back(std::move(row));
    for (Condition& row : boat_rows()) c.push_back(std::move(row));
    for (Condition& row : levelling_without_receiver_rows()) c.push_back(std::move(row));
    for (Condition& row : receiver_without_fix_rows()) c.push_back(std::move(row));
    for (Condition& row : sarnex_gross_drive_rows()) c.push_back(std::move(row));
    for (Condition& row : braked_to_a_stop_start_rows()) c.push_back(std::move(row));
    for (Condition& row : silent_wait_rows()) c.push_back(std::move(row));
    return c;
}

// The sensor set turned half a turn about its down axis: its x axis points backwards.
json turned_half_a_turn(json s) {
    s["imu"]["sensor_to_vehicle"] = {{"yaw_deg", 180.0}};
    return s;
}

// Two figures of eight at 10 m/s after the rest, for the rows whose filters take a minute of
// driving to show what they made of their start.
json two_figures_at_10_m_s() {
    return with_segments({segment("static", 40), accelerate(6, 10), segment("constant_speed", 4),
                          segment("figure_eight", 60), segment("figure_eight", 60),
                          segment("constant_speed", 6)});
}

// A drive through town: off from rest, straights, a turn each way, a figure of eight.
json town_drive() {
    return with_segments({segment("static", 40), accelerate(10, 14), segment("constant_speed", 40),
                          turn(10, 10), segment("constant_speed", 30), turn(19, -10),
                          accelerate(6, 8), segment("figure_eight", 64)});
}

// The rotation as "Sensor2Vehicle Sim" takes it: nine numbers, row-major.
json half_a_turn_rows() { return {-1.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 1.0}; }

bool settings_only(const Condition& c) {
    return (!c.tight_coupling || !c.dual_antenna) && c.aiding == Aiding::none;
}

// What brantel_gnss_ins_dev's valid outputs keep from 60 s on while it dead-reckons across
// receiver 1's silence within its sigmas: caps just over what it gives.
constexpr stress_drive::Limits kReceiver1SilentCaps = {.horizontal_rms_m = 1.9};

// The scenario's antenna arms with their heights' signs turned: given up positive.
json flipped_heights(const json& scenario) {
    json arms = loader_replay::antenna_lever_arms(scenario);
    for (auto& [key, arm] : arms.items()) arm[2] = -arm[2].get<double>();
    return arms;
}

// The antennas: receiver 1 falling silent for 110 s while receiver 2 goes on, and the antennas'
// heights entered up positive.
std::vector<Condition> antenna_rows() {
    std::vector<Condition> c;
    {
        // 200 s: receiver 1 writes nothing from 60 s (in the figure of eight) to 170 s, 30 s
        // of straight driving after it. brantel_dev read receiver 1's last solution, left in
        // place by the silence, as current and never took receiver 2's: 94.8 m off (33.96 m
        // horizontal rms from 60 s), within its sigmas; with the heading from the course 129 m
        // and 3920 outputs beyond three sigma.
        // brantel_gnss_ins_dev takes receiver 1 alone (its primary receiver, which no key
        // sets: docs/simrunner.md) and dead-reckons within its sigmas until it drops to
        // initialising, some 45 s in: bounded just over the 5.95 m it drifts.
        json s = base_drive();
        s["segments"].push_back(segment("constant_speed", 104));
        s["gnss"]["outages"] = {
            {{"start_s", 60.0}, {"duration_s", 110.0}, {"receiver", 1}, {"silent", true}}};
        // brantel_dev on receiver 2 through the silence: 99.9 % valid, 0.53 m at worst, its
        // yaw 0.64 deg off at the end (within its sigmas) after 110 s on one antenna.
        stress_drive::FlagFloor brantel_dev_floor =
            settled_to(reported_capped(bounded(99.5), 17.5), {.last_yaw_deg = 0.7});
        c.push_back(
            {.name = "receiver_1_silent_110s",
             .change = "receiver 1 writes nothing from 60 to 170 s, receiver 2 goes on",
             .scenario = s,
             .judged_by_flags = true,
             .flag_floors = {{Build::brantel_gnss_ins_dev, settled_to({.valid_percent = 65.0,
                                                                       .position_bound_m = 6.5,
                                                                       .attitude_bound_deg = 2.0},
                                                                      kReceiver1SilentCaps)},
                             {Build::brantel_dev, brantel_dev_floor},
                             {Build::sarnex_1103, bounded(99.0)}}});
    }
    {
        // Receiver 2 never heard, the dual antenna configured with the GNSS course beside it:
        // brantel_gnss_ins_dev takes raw observations only with both receivers' sets, so it
        // navigates on receiver 1's solutions as with the dual antenna off (identical outputs);
        // before, nothing in its run said so, and with the dual antenna as its only heading
        // source it stayed in vertical-gyro mode unexplained. brantel_dev takes receiver 1.
        json s = base_drive();
        s["gnss"]["outages"] = {
            {{"start_s", 0.0}, {"duration_s", 100.0}, {"receiver", 2}, {"silent", true}}};
        const json dual_and_course = {
            {"Quenby Filter Configuration", {{"Heading Alignment Selector", 3}}}};
        c.push_back({.name = "receiver_2_never_heard",
                     .change = "receiver 2 writes nothing, the dual antenna configured with the "
                               "GNSS course beside it",
                     .scenario = s,
                     .warned_with = "GNSS receiver 2 writes no raw observations",
                     .warned_builds = {Build::brantel_gnss_ins_dev},
                     .judged_by_flags = true,
                     .heading_given = false,
                     .settings_patches = {{Build::brantel_gnss_ins_dev, dual_and_course},
                                          {Build::sarnex_1103, dual_and_course}},
                     // Just under the 88.4, 45.6 and 86.8 % the builds keep valid (each waits
                     // for the course, brantel_dev for 10 s of agreeing velocities after it).
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(88.0)},
                                     {Build::brantel_dev, bounded(45.0)},
                                     {Build::sarnex_1103, bounded(86.5)}}});
    }
    {
        // The lever arms left at zero on a straight road (no turn for the turns' check to
        // judge), the antennas 2.1 and 1.2 m from the IMU: every build wrote its positions
        // metres off at sigmas of decimetres, flagged valid, and nothing said so; the
        // receivers' separation (2.2 m along the vehicle) now tells it, and the outputs are
        // flagged as where the turns tell it.
        json s = with_segments(
            {segment("static", 40), accelerate(6, 10), segment("constant_speed", 50)});
        s["gnss"]["antennas"][0]["lever_arm_m"] = {1.8, -0.6, -1.0};
        s["gnss"]["antennas"][1]["lever_arm_m"] = {-0.4, -0.6, -1.0};
        const json at_zero = {
            {"Sensor Configuration",
             {{"GNSS Antenna 1", {0.0, 0.0, 0.0}}, {"GNSS Antenna 2", {0.0, 0.0, 0.0}}}}};
        c.push_back({.name = "arms_left_at_zero_straight",
                     .change = "the lever arms left at zero in the settings, antennas 2.1 and "
                               "1.2 m from the IMU, a straight road",
                     .scenario = s,
                     .warned_with = "GNSS receivers 1 and 2 stand",
                     .judged_by_flags = true,
                     .settings_patches = {{Build::brantel_gnss_ins_dev, at_zero},
                                          {Build::brantel_dev, at_zero},
                                          {Build::sarnex_1103, at_zero}},
                     // Every output flagged, as where the turns tell the arms: no floor above 0.
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(0.0)},
                                     {Build::brantel_dev, bounded(0.0)},
                                     {Build::sarnex_1103, bounded(0.0)}}});
    }
    {
        // The base drive with the antennas' heights given up positive (1.4 m below the IMU by
        // the settings): every build put its positions 2.4-3.3 m off in height at sigmas of
        // 0.15 m, flagged valid (99.1, 100 and 100 % of the valid outputs beyond three sigma,
        // vertical rms 2.90, 2.68 and 2.33 m from 60 s); the runner now warns and flags the
        // positions and velocities for the whole run.
        json patch = {{"Sensor Configuration", flipped_heights(base_drive())}};
        c.push_back({.name = "antenna_heights_up_positive",
                     .change = "the antennas' heights given up positive in the settings",
                     .scenario = base_drive(),
                     .warned_with = "read as entered up positive",
                     .judged_by_flags = true,
                     .settings_patches = {{Build::brantel_gnss_ins_dev, patch},
                                          {Build::brantel_dev, patch},
                                          {Build::sarnex_1103, patch}},
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(99.0)},
                                     {Build::brantel_dev, bounded(99.0)},
                                     {Build::sarnex_1103, bounded(98.0)}}});
    }
    {
        // As above with the antennas 1.5 and 1.2 m above the IMU, 2 m apart: the turned signs
        // tilt the baseline between them the wrong way, and the builds that take a heading from
        // the two antennas found it half a turn off at rest, brantel_gnss_ins_dev's yaw 172.5 deg
        // off and SARNEX's 139.7 deg at sigmas under a degree, flagged valid (218 and 450
        // outputs beyond three sigma and 2 deg); their attitude is now flagged with the rest.
        json s = base_drive();
        s["gnss"]["antennas"][0]["lever_arm_m"] = {1.0, -0.5, -1.5};
        s["gnss"]["antennas"][1]["lever_arm_m"] = {-1.0, -0.5, -1.2};
        const json patch = {{"Sensor Configuration", flipped_heights(s)}};
        c.push_back({.name = "antenna_heights_up_positive_tilted",
                     .change = "the antennas' heights, 1.5 and 1.2 m, given up positive",
                     .scenario = s,
                     .warned_with = "read as entered up positive",
                     .judged_by_flags = true,
                     .heading_given = false,
                     .settings_patches = {{Build::brantel_gnss_ins_dev, patch},
                                          {Build::brantel_dev, patch},
                                          {Build::sarnex_1103, patch}},
                     // The dual antenna its heading source (SARNEX's as in the other rows).
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(0.0)},
                                     {Build::brantel_dev, bounded(45.0)},
                                     {Build::sarnex_1103, bounded(0.0)}}});
        c.back().settings_patches.push_back(
            {Build::brantel_gnss_ins_dev,
             {{"Quenby Filter Configuration", {{"Heading Alignment Selector", 3}}}}});
        c.back().settings_patches.push_back(
            {Build::sarnex_1103,
             {{"Quenby Filter Configuration", {{"Heading Alignment Selector", 3}}}}});
    }
    return c;
}

// The base drive with the device writing its IMU at another rate than the builds' 100 Hz:
// every build integrated it at a multiple of its motion (at 200 Hz half of it: outputs at rest
// tens of metres off, flagged valid). A whole multiple of 100 Hz is re-cut onto the builds'
// period exactly and gives the base drive's figures; 50 Hz cannot be, and is refused.
std::vector<Condition> imu_rate_rows() {
    std::vector<Condition> c;
    const auto at_rate = [](int rate_hz) {
        json s = base_drive();
        s["recorder"] = {{"imu_rate_hz", rate_hz}};
        return s;
    };
    c.push_back({.name = "imu_50hz",
                 .change = "the IMU recorded at 50 Hz (two 10-ms increments summed)",
                 .scenario = at_rate(50),
                 .refused_with = "every simulation build takes one IMU sample every 0.01 s",
                 .imu_rate_hz = 50});
    // Floors just under what each build flags valid of the base drive from its first output
    // (100, 99.8 and, from 45 s, 100 %); before the re-cut 6.3, 5.1 and 39 % were valid, far off.
    // brantel_dev's reported share (velocity at rest): 29.7 %, capped just over.
    const std::vector<std::pair<Build, stress_drive::FlagFloor>> floors = {
        {Build::brantel_gnss_ins_dev, bounded(99.0)},
        {Build::brantel_dev, reported_capped(bounded(99.0), 30.0)},
        {Build::sarnex_1103, bounded(99.0)}};
    c.push_back({.name = "imu_200hz",
                 .change = "the IMU recorded at 200 Hz (each 10-ms increment split in two)",
                 .scenario = at_rate(200),
                 .judged_by_flags = true,
                 .imu_rate_hz = 200,
                 .flag_floors = floors});
    c.push_back({.name = "imu_400hz",
                 .change = "the IMU recorded at 400 Hz (each 10-ms increment split in four)",
                 .scenario = at_rate(400),
                 .judged_by_flags = true,
                 .imu_rate_hz = 400,
                 .flag_floors = floors});
    return c;
}

// A recording that starts while the vehicle brakes on a straight, `peak_m_s2` at its first
// sample: `from_m_s` to `to_m_s` in `braking_s` (the generator's speed change is smooth, its
// peak twice the mean), then a straight and a figure of eight.
json braking_from_the_start(double from_m_s, double to_m_s, double braking_s) {
    json s = with_segments({segment("static", 40), accelerate(8, from_m_s),
                            segment("constant_speed", 12), accelerate(braking_s, to_m_s),
                            segment("constant_speed", 10), segment("figure_eight", 40),
                            segment("constant_speed", 6)});
    // Recorded from just before the braking's peak, halfway through it.
    s["recorder"] = {{"starts_at_s", 60.0 + braking_s / 2.0 - 1.0}};
    return s;
}

// A start while braking at 2 m/s^2 with receiver 1, the one the builds navigate on, never heard:
// with no receiver speed to wait for, brantel_gnss_ins_dev levelled after its 2-s wait on the
// braking, 11 deg off in pitch, and carried that lean on its gyros alone, flagged valid under a
// tilt sigma of tenths of a degree to the end (campaign drives 0077 and 0202: roll and pitch
// grossly off for minutes). Where the vehicle holds steady the accelerometers now judge it.
std::vector<Condition> levelling_without_receiver_rows() {
    json s = braking_from_the_start(15.0, 5.0, 10.0);
    s["gnss"]["outages"] = {
        {{"start_s", 0.0}, {"duration_s", 200.0}, {"receiver", 1}, {"silent", true}}};
    return {{.name = "start_while_braking_receiver_1_never_heard",
             .change = "recorded from 64 s on, braking at 2 m/s² from 15 to 5 m/s, receiver 1 "
                       "writes nothing",
             .scenario = s,
             .judged_by_flags = true,
             .heading_given = false,
             // brantel_gnss_ins_dev never navigates here (no receiver it takes is heard) and
             // its lean never leaves the attitude: none of its 530 outputs valid, where
             // before all 530 were valid, every one beyond three sigma, 9.63 deg off in roll.
             // Just under the 82.8 and 73.7 % brantel_dev and SARNEX flag valid; brantel_dev's
             // down velocity (the device's, reported) capped just over its 35.5 % on receiver 2.
             .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(0.0)},
                             {Build::brantel_dev, reported_capped(bounded(82.5), 35.6)},
                             {Build::sarnex_1103, bounded(73.5)}}}};
}

// 10-Hz receivers, receiver 2 without a fix from the start (it records its clock, flags clear,
// and empty observation lists), the recording starting 0.3 s past a half second. SARNEX read
// the heard receiver at its newest half second and the silent one at the epoch, 0.3 s later:
// the silent receiver's clock record set the GNSS engine's epoch time, the heard receiver's
// solution went stale at every epoch and the filter never left vertical-gyro operation, its
// roll and pitch flagged valid while they leaned in the turns (campaign drives 0029, 0009,
// 0209: 2,167-5,484 valid outputs each beyond three sigma and 2 deg).
std::vector<Condition> receiver_without_fix_rows() {
    json s = with_rate(10);
    s["recorder"] = {{"starts_at_s", 0.8}};
    s["gnss"]["outages"] = {{{"start_s", 0.0}, {"duration_s", 100.0}, {"receiver", 2}}};
    const json dual_and_course = {
        {"Quenby Filter Configuration", {{"Heading Alignment Selector", 3}}}};
    // Just under the 88.4, 46.0 and 86.8 % the builds keep valid, as with receiver 2 writing
    // nothing at 2 Hz (receiver_2_never_heard); SARNEX before: 0 % valid.
    return {{.name = "receiver_2_without_fix_10hz",
             .change = "10-Hz receivers, receiver 2 without a fix throughout, recorded from 0.8 s",
             .scenario = s,
             .judged_by_flags = true,
             .heading_given = false,
             .settings_patches = {{Build::brantel_gnss_ins_dev, dual_and_course},
                                  {Build::sarnex_1103, dual_and_course}},
             .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(88.0)},
                             {Build::brantel_dev, bounded(45.5)},
                             {Build::sarnex_1103, bounded(86.5)}}}};
}

// A start backing off an IMU mounted a quarter turn in the vehicle (its transform set), 30 s of
// 5-Hz receivers far north, then three minutes standing without them from 1 s after it stops:
// the filter's gyro-bias estimates leave its yaw 90 deg and its tilt 3-6 deg off at sigmas of
// 0.2-1.2 deg as it stops, and they drift on without a receiver to show it, while the
// accelerometers, standing, show the vertical.
json stop_after_backing_start_imu_turned() {
    json s = base_drive();
    s["start"] = {{"latitude_deg", 57.6674}, {"longitude_deg", -157.754}, {"height_m", 916.2},
                  {"heading_deg", 99.7}, {"gps_week", 2373}, {"time_of_week_s", 396688.0}};
    s["segments"] = {segment("static", 2.0),        accelerate(4.0, -4.0),
                     segment("constant_speed", 6.9), accelerate(4.0, 0.0),
                     segment("static", 1.4),        accelerate(10.6, 11.3),
                     accelerate(7.0, 0.0),          segment("static", 180.0),
                     accelerate(6, 8),              segment("constant_speed", 4),
                     segment("figure_eight", 40),   segment("constant_speed", 20)};
    s["recorder"] = {{"starts_at_s", 7.1}};
    s["imu"]["sensor_to_vehicle"] = {{"yaw_deg", -90.0}};
    s["gnss"]["rate_hz"] = 5;
    s["gnss"]["outages"] = {{{"start_s", 36.9}, {"duration_s", 181.0}}};
    return s;
}

// The first 160 s of a campaign drive (seed 2026, drive 8) as drawn, its receivers with nine
// satellites: recorded from 7.2 s into 9 s of backing at 3.9 m/s, 5-Hz receivers 35 deg S.
// SARNEX takes its heading from the course half a turn off, its gate refuses the receivers'
// velocity for 70 s, and its outputs come back valid with the height 6-8.6 m off at a sigma of
// 0.7-0.9 m (the base drive's receivers, 16 satellites, leave it right).
json backing_start_nine_satellites() {
    return json::parse(R"(
{"gnss": {"antennas": [{"clock_bias_s": 0.0003005, "clock_drift_s_s": -2.59e-08,
"lever_arm_m": [1.0, -0.07, -1.52]}, {"clock_bias_s": 0.0002967, "clock_drift_s_s": -2.86e-08,
"lever_arm_m": [-0.51, -0.07, -1.51]}], "horizontal_noise_m": 0.6900000000000001, "rate_hz":
5, "raw_observations": {"carrier_phase_noise_cycles": 0.005, "doppler_noise_hz": 0.05,
"ephemeris_interval_s": 60, "pseudorange_noise_m": 0.35000000000000003, "signals":
["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ", "GLONASS_G1CA", "GLONASS_G2C"]},
"satellites": 9, "velocity_noise_m_s": 0.088, "vertical_noise_m": 1.25}, "imu":
{"accel_bias_m_s2": [0.0006558633518090166, -0.000981120813210972, 0.0010578596373172035],
"accel_noise_m_s_per_sqrt_s": 0.001, "accel_scale_factor_ppm": [118.44463120162155,
-129.32835953591058, 77.41716931672046], "gyro_bias_rad_s": [3.72509916233947e-05,
-2.3326167840606254e-05, -2.734438634582143e-05], "gyro_noise_rad_per_sqrt_s": 5e-05,
"gyro_scale_factor_ppm": [-140.0132048263144, -58.15357544137346, -59.679320226705045]},
"name": "backing start, nine satellites", "recorder": {"starts_at_s": 7.2}, "seed": 983397386,
"segments": [{"duration_s": 2.0, "type": "static"}, {"duration_s": 3.9, "target_speed_m_s":
-3.9, "type": "accelerate"}, {"duration_s": 9.2, "type": "constant_speed"}, {"duration_s":
3.9, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 1.1, "type": "static"},
{"duration_s": 4.9, "target_speed_m_s": 9.9, "type": "accelerate"}, {"duration_s": 4.0,
"target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 19.3, "type": "static"},
{"duration_s": 6.9, "target_speed_m_s": 12.6, "type": "accelerate"}, {"duration_s": 4.9,
"target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 13.9, "type": "static"},
{"duration_s": 3.1, "target_speed_m_s": 6.6, "type": "accelerate"}, {"duration_s": 3.3,
"target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 13.8, "type": "static"},
{"duration_s": 11.3, "target_speed_m_s": 13.5, "type": "accelerate"}, {"duration_s": 55.0,
"type": "figure_eight"}], "start": {"gps_week": 2373.0, "heading_deg": 114.5, "height_m":
21.3, "latitude_deg": -34.649100000000004, "longitude_deg": 127.510875, "time_of_week_s":
25816.0}}
)");
}

// The same start on another draw of its noise: the refusals leave the height 13.7 m off.
json backing_start_nine_satellites_another_draw() {
    json s = backing_start_nine_satellites();
    s["seed"] = 9;
    return s;
}

// SARNEX on the drive above: its heading from the course (the build's selector 3) and its IMU's
// quarter turn back given in the transform.
std::vector<std::pair<Build, json>> backing_start_imu_turned_settings() {
    const json quarter_turn_back = {0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    return {{Build::sarnex_1103,
             {{"Quenby Filter Configuration", {{"Heading Alignment Selector", 3}}},
              {"Sensor Configuration", {{"Sensor2Vehicle Sim", quarter_turn_back}}}}}};
}

// Campaign drive 27's first 107 s (seed 2026): recorded from 15.4 s into a start that pulls off
// into a 20-s turn at 11.5 deg/s, then speeds up to 30.8 m/s on gentle bends; 2-Hz receivers at
// 8 deg N, across 180 deg.
json start_in_turn_then_straight() {
    return json::parse(R"(
{"gnss": {"antennas": [{"clock_bias_s": -0.00016209999999999998, "clock_drift_s_s":
2.3100000000000002e-08, "lever_arm_m": [0.88, -0.08, -1.2]}, {"clock_bias_s": -0.0001953,
"clock_drift_s_s": -2.4300000000000003e-08, "lever_arm_m": [-0.42, -0.14, -1.23]}],
"horizontal_noise_m": 0.89, "rate_hz": 2, "raw_observations": {"carrier_phase_noise_cycles":
0.005, "doppler_noise_hz": 0.05, "ephemeris_interval_s": 60, "pseudorange_noise_m": 0.43,
"signals": ["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ", "GLONASS_G1CA",
"GLONASS_G2C"]}, "satellites": 18, "velocity_noise_m_s": 0.07200000000000001,
"vertical_noise_m": 1.2}, "imu": {"accel_bias_m_s2": [0.0009142970512308553,
-0.0009577984112198518, 0.0010195341072033153], "accel_noise_m_s_per_sqrt_s": 0.001,
"accel_scale_factor_ppm": [-116.12655242693349, 141.223265136386, -91.3234669521476],
"gyro_bias_rad_s": [3.279233088002687e-05, 2.1379085335528072e-05, 3.0255618051434356e-05],
"gyro_noise_rad_per_sqrt_s": 5e-05, "gyro_scale_factor_ppm": [-92.78936811170252,
92.4295341622118, -122.10618296966649]}, "name": "campaign-drive-27-start",
"recorder": {"imu_rate_hz": 200, "starts_at_s": 15.4}, "seed": 271295804, "segments":
[{"duration_s": 2.0, "type": "static"}, {"duration_s": 6.0, "target_speed_m_s": 12.0, "type":
"accelerate"}, {"duration_s": 3.0, "type": "constant_speed"}, {"duration_s": 20.0, "rate_deg_s":
-11.5, "type": "turn"}, {"duration_s": 8.2, "target_speed_m_s": 30.8, "type": "accelerate"},
{"duration_s": 9.9, "rate_deg_s": 3.8, "type": "turn"}, {"duration_s": 12.4, "rate_deg_s": 2.0,
"type": "turn"}, {"duration_s": 28.6, "type": "constant_speed"}, {"duration_s": 5.4,
"target_speed_m_s": 20.6, "type": "accelerate"}, {"duration_s": 11.5, "rate_deg_s": -3.3,
"type": "turn"}], "start": {"gps_week": 2366.0, "heading_deg": 115.5, "height_m": 815.1,
"latitude_deg": 8.3811, "longitude_deg": 179.99603199999999, "time_of_week_s": 321013.0}}
)");
}

// SARNEX's largest gross drives of the campaign, as rows: standing without receivers its
// attitude goes out on a tilt sigma of its own, which the accelerometers judge where the vehicle
// stands; a start backing whose course heading leaves the height off, which the receivers'
// positions judge before the wait after the refusals ends.
std::vector<Condition> sarnex_gross_drive_rows() {
    return {{.name = "sarnex_heading_off_its_course_after_a_turn_start",
             .change = "campaign drive 27's first 107 s: recorded from 15.4 s into a start "
                       "pulling off into an 11.5-deg/s turn, then bends at 2-3.8 deg/s up to "
                       "30.8 m/s, 2-Hz receivers at 8 deg N",
             .scenario = start_in_turn_then_straight(),
             .judged_by_flags = true,
             .heading_given = false,
             .settings_patches = {{Build::sarnex_1103,
                                   {{"Quenby Filter Configuration",
                                     {{"Heading Alignment Selector", 3}}}}}},
             .flag_floors = {{Build::sarnex_1103, {.valid_percent = 0.0,
                                                   .misleading_position_bound_m = 3.0,
                                                   .misleading_attitude_bound_deg = 2.0}}}},
            {.name = "sarnex_stop_after_backing_start_imu_turned",
             .change = "recorded from 7.1 s into a start backing at 4 m/s, IMU turned -90 deg "
                       "(transform set), 5-Hz receivers far north silent from 1 s into a "
                       "3-min stop, then driving on",
             .scenario = stop_after_backing_start_imu_turned(),
             .judged_by_flags = true,
             .heading_given = false,
             .settings_patches = backing_start_imu_turned_settings(),
             // Its heading half a turn and more off from the start, it is never valid again
             // after the stop: floor just under the 0.45 % valid before it. Before the
             // accelerometers judged the tilt: 8638 valid outputs, 8575 beyond three sigma and
             // 2 deg (yaw 89.0 deg off, tilt 11.5 deg rms from 60 s).
             .flag_floors = {{Build::sarnex_1103, {.valid_percent = 0.4,
                                                   .misleading_position_bound_m = 3.0,
                                                   .misleading_attitude_bound_deg = 2.0}}}},
            {.name = "sarnex_backing_start_nine_satellites",
             .change = "campaign drive 8's first 160 s: recorded from 7.2 s into backing at 3.9 "
                       "m/s, 5-Hz receivers with 9 satellites at 35 deg S",
             .scenario = backing_start_nine_satellites(),
             .judged_by_flags = true,
             .heading_given = false,
             .settings_patches = {{Build::sarnex_1103,
                                   {{"Quenby Filter Configuration",
                                     {{"Heading Alignment Selector", 3}}}}}},
             // Valid only before the refusals now: 63 outputs (0.8 %). With the wait ended on
             // 10 s without a refusal: 3924 valid from 87 s, 3861 of them beyond three sigma
             // (height 6-8.6 m off at a one-sigma of 0.7-0.9 m; 9.15 m, 3.41 deg).
             .flag_floors = {{Build::sarnex_1103, {.valid_percent = 0.0,
                                                   .misleading_position_bound_m = 3.0,
                                                   .misleading_attitude_bound_deg = 2.0}}}},
            {.name = "sarnex_backing_start_nine_satellites_another_draw",
             .change = "the row above on another draw of its noise (seed 9)",
             .scenario = backing_start_nine_satellites_another_draw(),
             .judged_by_flags = true,
             .heading_given = false,
             .settings_patches = {{Build::sarnex_1103,
                                   {{"Quenby Filter Configuration",
                                     {{"Heading Alignment Selector", 3}}}}}},
             // Valid only before the refusals now. With the wait ended on 10 s without a
             // refusal: 261 valid positions from 155.5 s, every one beyond three sigma (height
             // 13.7 m off at a one-sigma of 0.9 m, yaw 1.5 deg off at 0.055 deg).
             .flag_floors = {{Build::sarnex_1103, {.valid_percent = 0.0,
                                                   .misleading_position_bound_m = 3.0,
                                                   .misleading_attitude_bound_deg = 2.0}}}}};
}

// The start of campaign drive 224 (seed 2026) as drawn: the backing start's refusals end as its
// receivers go silent 2 s before the vehicle stops, a minute before it drives on. SARNEX's gate
// waited 10 s from its last refusal through that silence and let the attitude out valid with
// the yaw 78 deg and the tilt 3-6 deg off until the accelerometers judged the stand.
std::vector<Condition> silent_wait_rows() {
    json s = stop_after_backing_start_imu_turned();
    s["segments"][7] = segment("static", 60.0);
    s["gnss"]["outages"] = {{{"start_s", 33.9}, {"duration_s", 63.0}}};
    return {{.name = "sarnex_silent_through_the_gate_wait",
             .change = "recorded from 7.1 s into a start backing at 4 m/s, IMU turned -90 deg "
                       "(transform set), 5-Hz receivers far north silent from 2 s before a "
                       "1-min stop, then driving on",
             .scenario = s,
             .judged_by_flags = true,
             .heading_given = false,
             .settings_patches = backing_start_imu_turned_settings(),
             // Valid only before the silence: floor just under its 0.80 % (63 outputs). With
             // the wait run through the silence: 673 valid, 610 of them beyond three sigma and
             // 2 deg (yaw 90.3 deg off at a sigma of 1.2 deg, 44-56 s).
             .flag_floors = {{Build::sarnex_1103, {.valid_percent = 0.7,
                                                   .misleading_position_bound_m = 3.0,
                                                   .misleading_attitude_bound_deg = 2.0}}}}};
}

// A recording that starts in the last second of a stop from 6 m/s (braking at up to 4.8 m/s^2),
// the vehicle then standing 14 s before it drives off: SARNEX's levelling takes a low-pass of
// the records with a second's time constant, which still held the braking when its receivers
// already read the vehicle standing (campaign drives 0005 and 0033: pitch 13.5 and 3.5 deg off
// at sigmas of 0.4-0.5 deg, flagged valid in vertical-gyro operation for some 8 s).
std::vector<Condition> braked_to_a_stop_start_rows() {
    json s = with_segments({segment("static", 40), accelerate(8, 6.0),
                            segment("constant_speed", 12), accelerate(2.5, 0.0),
                            segment("static", 14), accelerate(8, 10.0),
                            segment("figure_eight", 40), segment("constant_speed", 6)});
    s["recorder"] = {{"starts_at_s", 61.0}};
    s["gnss"]["rate_hz"] = 1;
    return {{.name = "start_braked_to_a_stop",
             .change = "recorded from 61 s on, the last 1.5 s of braking from 6 m/s to a stop, "
                       "14 s standing, then driving off; 1-Hz receivers, no start heading given",
             .scenario = s,
             .judged_by_flags = true,
             .heading_given = false,
             // Just under the 83.5, 69.7 and 72.1 % the builds flag valid; from 60 s the valid
             // yaws brantel_gnss_ins_dev and SARNEX leave unclaimed until their course heading
             // (34.37 and 41.64 deg rms), capped just over. Before SARNEX's levelling waited for
             // its records to let the braking go: 76.9 % valid, 476 of them beyond three sigma,
             // pitch 14.1 deg off at a sigma of 0.49 deg.
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              settled_to(bounded(83.0), {.yaw_rms_deg = 34.4})},
                             {Build::brantel_dev, bounded(69.5)},
                             {Build::sarnex_1103,
                              settled_to(bounded(72.0), {.yaw_rms_deg = 41.7})}}}};
}

// Recorded from 60 s on, 8 s into a 30-s turn at `rate_deg_s` and 10 m/s (start_in_turn's figure
// of eight turns at 12 deg/s), then a straight and a figure of eight.
json inside_a_turn_from_60_s(double rate_deg_s) {
    json s = with_segments({segment("static", 40), accelerate(8, 10), segment("constant_speed", 4),
                            turn(30, rate_deg_s), segment("constant_speed", 10),
                            segment("figure_eight", 40), segment("constant_speed", 6)});
    s["recorder"] = {{"starts_at_s", 60.0}};
    return s;
}

// Starts while braking: the IMU cannot tell a braking vehicle from one at rest, and a levelling
// on it leans by atan(a / g). brantel_gnss_ins_dev levelled at once, before its receivers'
// velocity counted (9.25 s in), and its heading check then held it initialising to the end (3
// valid outputs of 580 at 1 m/s^2, all beyond three sigma, pitch 5.3 deg off; 0.6 % valid at 2
// and 4 m/s^2, pitch 11.1 and 18.3 deg off). It now waits for the receivers' first speed and
// for their speed to settle over 3 s (with the first speed alone, over 1 s: 82.6 % valid at 1
// m/s^2, 8.8 % of them beyond three sigma, pitch 0.62 deg off at 0.17 deg).
std::vector<Condition> motion_start_rows() {
    std::vector<Condition> c;
    stress_drive::FlagFloor brantel_dev_floor = bounded(84.0);
    brantel_dev_floor.reported_beyond_3_sigma_percent = 9.5;
    c.push_back({.name = "start_while_braking",
                 .change = "recorded from 69 s on, braking at 1 m/s² from 15 to 5 m/s on a "
                           "straight, no start heading given",
                 .scenario = braking_from_the_start(15.0, 5.0, 20.0),
                 .judged_by_flags = true,
                 .heading_given = false,
                 // brantel_gnss_ins_dev gives its first output at 78 s, at 5.1 m/s.
                 .first_output_speed_m_s = 5.0,
                 // brantel_gnss_ins_dev levels at 79.7 s, where the braking has eased, and
                 // keeps 79.7 % of 580 valid, 0.2 % beyond three sigma (0.5 % before, all of 3
                 // beyond): the floor of 90 % set while the cell awaited its mend was never
                 // held; the course heading's confirmation takes the 10 s after the levelling.
                 // brantel_dev levels at once and keeps 84.1 % of 3338 valid, 0.33 m and 0.48
                 // deg at worst (its velocity reported: 9.4 % beyond three sigma with it).
                 // SARNEX waits while the receivers' speed changes: just under its 69.7 %
                 // of 3349 (levelling on the braking: 76.8 %, 5.3 % of them beyond three
                 // sigma, pitch 5.76 deg off at 0.4 deg).
                 // Its levelling on the latest records levels 0.1 s sooner, one output more in
                 // the vertical gyro state with the yaw unclaimed (75 deg off at a 180-deg
                 // sigma): from 60 s 3.49 deg rms, capped just over, as at 2 and 4 m/s^2.
                 .flag_floors = {{Build::brantel_gnss_ins_dev,
                                  settled_to(bounded(79.5), {.yaw_rms_deg = 3.5})},
                                 {Build::brantel_dev, brantel_dev_floor},
                                 {Build::sarnex_1103, bounded(69.5)}}});
    c.push_back({.name = "start_while_braking_2ms2",
                 .change = "recorded from 64 s on, braking at 2 m/s² from 15 to 5 m/s on a "
                           "straight, no start heading given",
                 .scenario = braking_from_the_start(15.0, 5.0, 10.0),
                 .judged_by_flags = true,
                 .heading_given = false,
                 .first_output_speed_m_s = 4.9,
                 // Just under the 80.9, 82.8 and 72.1 % the builds flag valid (before:
                 // brantel_gnss_ins_dev 0.6 %, 3 of 530, all beyond, pitch 11.1 deg off).
                 // From 60 s brantel_gnss_ins_dev's valid yaws, unclaimed until its course
                 // heading (6.27 deg rms), capped just over, as on start_in_motion.
                 .flag_floors = {{Build::brantel_gnss_ins_dev,
                                  settled_to(bounded(80.5), {.yaw_rms_deg = 6.3})},
                                 {Build::brantel_dev, reported_capped(bounded(82.5), 9.5)},
                                 {Build::sarnex_1103, bounded(72.0)}}});
    c.push_back({.name = "start_while_braking_4ms2",
                 .change = "recorded from 62 s on, braking at 4 m/s² from 20 to 8 m/s on a "
                           "straight, no start heading given",
                 .scenario = braking_from_the_start(20.0, 8.0, 6.0),
                 .judged_by_flags = true,
                 .heading_given = false,
                 .first_output_speed_m_s = 7.9,
                 // Just under the 80.2, 81.6 and 72.9 % the builds flag valid (before:
                 // brantel_gnss_ins_dev 0.6 %, 3 of 510, all beyond, pitch 18.3 deg off); its
                 // valid yaws from 60 s 6.42 deg rms.
                 .flag_floors = {{Build::brantel_gnss_ins_dev,
                                  settled_to(bounded(80.0), {.yaw_rms_deg = 6.45})},
                                 {Build::brantel_dev, reported_capped(bounded(81.5), 9.5)},
                                 {Build::sarnex_1103, bounded(72.5)}}});
    {
        json s = inside_a_turn_from_60_s(5.0);
        c.push_back({.name = "start_in_turn_5dps",
                     .change = "recorded from 60 s on, at 10 m/s inside a 5-deg/s turn, no start "
                               "heading given",
                     .scenario = s,
                     .judged_by_flags = true,
                     .heading_given = false,
                     .first_output_speed_m_s = 9.5,
                     // Just under the 66.1, 86.4 and 54.1 % the builds flag valid; SARNEX 1.9 %
                     // of them beyond three sigma here, and all of them on the same drive with
                     // another noise draw (kAwaitingMend). brantel_gnss_ins_dev levelled where
                     // the turn eased on a turn rule that read no speed between its epochs, 1.4
                     // deg off in roll: 67.0 % valid, 117 of 462 beyond three sigma (25.3 %);
                     // now it waits for the turn to end (none beyond). From 60 s its valid
                     // yaws, unclaimed while it runs as a vertical gyro after the levelling
                     // (13.11 deg rms), capped just over, as on start_in_turn.
                     .flag_floors = {{Build::brantel_gnss_ins_dev,
                                      settled_to(bounded(66.0), {.yaw_rms_deg = 13.15})},
                                     {Build::brantel_dev, bounded(86.0)},
                                     {Build::sarnex_1103, bounded(53.5)}}});
    }
    // The same start inside turns of 2 and 8 deg/s: floors just under what the builds flag valid
    // (brantel_gnss_ins_dev 67.0 and 65.9 %, none beyond three sigma; its unclaimed yaws from 60 s
    // on the 8-deg/s drive 4.30 deg rms, capped just over). Before its turn rule's mend it levelled
    // inside the 2-deg/s turn: 53.8 % valid, 265 of 371 beyond three sigma, 2.02 deg off.
    // brantel_dev levels on its first epoch inside the 2-deg/s turn, 2.0 deg off in roll: its down
    // velocity then runs 0.02-0.04 m/s off at a sigma of 0.011 m/s, reported as on the other
    // starts in motion (291 of 3358 valid outputs, 8.7 %, capped just over), and its yaw from 60 s,
    // valid within its sigma of 2.3-2.5 deg until the course heading is judged, 0.77 deg rms,
    // capped just over. sarnex_1103 on both awaits its mend (kAwaitingMend).
    const struct {
        const char* name;
        const char* change;
        double rate_deg_s;
        stress_drive::FlagFloor floors[3];
    } other_rates[] = {{"start_in_turn_2dps",
                        "recorded from 60 s on, at 10 m/s inside a 2-deg/s turn, no start heading "
                        "given",
                        2.0,
                        {bounded(66.5),
                         reported_capped(settled_to(bounded(86.0), {.yaw_rms_deg = 0.8}), 8.8),
                         bounded(55.0)}},
                       {"start_in_turn_8dps",
                        "recorded from 60 s on, at 10 m/s inside an 8-deg/s turn, no start "
                        "heading given",
                        8.0,
                        {settled_to(bounded(65.5), {.yaw_rms_deg = 4.35}), bounded(86.0),
                         bounded(53.5)}}};
    for (const auto& r : other_rates)
        c.push_back({.name = r.name,
                     .change = r.change,
                     .scenario = inside_a_turn_from_60_s(r.rate_deg_s),
                     .judged_by_flags = true,
                     .heading_given = false,
                     .first_output_speed_m_s = 9.5,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, r.floors[0]},
                                     {Build::brantel_dev, r.floors[1]},
                                     {Build::sarnex_1103, r.floors[2]}}});
    {
        // The run an hour's drive with a 2-s gap at minute 5 calls for, cut to what shows it: the
        // town drive with every packet lost for 2 s at 60 s on its first straight, run from
        // "Start Time" just after the gap at 14 m/s, its heading from the GNSS course.
        json s = town_drive();
        s["recorder"] = {{"pauses", {{{"start_s", 60.0}, {"duration_s", 2.0}}}}};
        c.push_back({.name = "start_after_gap_2s_straight",
                     .change = "town drive, every packet lost for 2 s at 60 s, run from \"Start "
                               "Time\" just after the gap at 14 m/s on a straight, no start "
                               "heading given",
                     .scenario = s,
                     .judged_by_flags = true,
                     .heading_given = false,
                     .settings_patches = started_at(s, 62.0),
                     .first_output_speed_m_s = 13.5,
                     // Just under the 93.2, 93.2 and 92.0 % the builds flag valid (1.2-4.4 % of
                     // them beyond three sigma, none over 0.5 m or 1.8 deg). From 60 s the
                     // valid yaws they leave unclaimed until the course heading (3.50 and 3.33
                     // deg rms), and brantel_dev's reported share (velocity, 7.4 %), capped
                     // just over.
                     .flag_floors = {{Build::brantel_gnss_ins_dev,
                                      settled_to(bounded(93.0), {.yaw_rms_deg = 3.55})},
                                     {Build::brantel_dev, reported_capped(bounded(93.0), 7.5)},
                                     {Build::sarnex_1103,
                                      settled_to(bounded(91.5), {.yaw_rms_deg = 3.35})}}});
    }
    return c;
}

}  // namespace

std::vector<Condition> first_output_rows() {
    std::vector<Condition> c = imu_rate_rows();
    for (Condition& row : antenna_rows()) c.push_back(std::move(row));
    {
        // An hour's drive with one 2-s gap at minute 5 cut to what shows it: five minutes of
        // figures of eight with the gap 30 s into the driving, in a turn.
        json s = five_minutes_at(47.3769, 8.5417, 347400.0);
        s["recorder"] = {{"pauses", {{{"start_s", 80.0}, {"duration_s", 2.0}}}}};
        // The same with a 3-s gap at 70 s, where the figure of eight reverses its turn: the
        // filters come out of it further off, and a looser judgement of their return shows.
        json longer = s;
        longer["recorder"] = {{"pauses", {{{"start_s", 70.0}, {"duration_s", 3.0}}}}};
        c.push_back({.name = "gap_3s_then_minutes",
                     .change = "the recorder loses every packet for 3 s at 70 s, where the turn "
                               "reverses, and the drive goes on for 3.8 minutes",
                     .scenario = longer,
                     .judged_by_flags = true,
                     // Just under the 77.8, 75.2 and (from 45 s) 44.7 % the builds flag valid;
                     // before, flagged invalid to the end, 20.7, 22.9 and 9.8 %.
                     // brantel_dev's reported share (velocity at rest) 19.1 %, capped just over.
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(77.0)},
                                     {Build::brantel_dev, reported_capped(bounded(75.0), 19.5)},
                                     {Build::sarnex_1103, bounded(44.5)}}});
        c.push_back({.name = "gap_2s_then_minutes",
                     .change = "the recorder loses every packet for 2 s at 80 s, in a turn, "
                               "and the drive goes on for 3.5 minutes",
                     .scenario = s,
                     .judged_by_flags = true,
                     // Just under the 92.3, 87.9 and (from 45 s) 91.2 % the builds flag valid;
                     // before, flagged invalid to the end, 24.2, 26.3 and 13.7 %.
                     // brantel_dev's reported share (velocity at rest) 10.7 %, capped just over.
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(92.0)},
                                     {Build::brantel_dev, reported_capped(bounded(87.0), 11.0)},
                                     {Build::sarnex_1103, bounded(91.0)}}});
        // Gaps a little longer or later in the figure of eight: the builds come out of them with
        // their yaw off by several of its sigmas, which the receivers' positions and velocities
        // that judge their return do not show. The 3.5-s gap where the turn reverses leaves it
        // 3.8 deg off, beyond three sigma in every build for the four minutes after it: the
        // outputs are flagged invalid from the gap to the end (the course across the gap turned
        // 4.19 deg off the bridged yaw). Floors just under the 21.0, 22.9 and (from 45 s) 9.8 %
        // the builds flag valid after the 3.5-s gap (before, 77.5 and 63.4 % with 73.3 and
        // 56.3 % of them beyond three sigma, yaw 1.05 and 0.82 deg off), 91.9, 87.2 and 85.1 %
        // after the 3-s gap at 75 s (0.44 deg off: kAwaitingMend); brantel_dev's reported shares
        // (velocity at rest) 41.0 and 13.0 %, capped just over.
        const auto gap_at = [&s](double at_s, double duration_s) {
            json drive = s;
            drive["recorder"] = {{"pauses", {{{"start_s", at_s}, {"duration_s", duration_s}}}}};
            return drive;
        };
        c.push_back({.name = "gap_3_5s_then_minutes",
                     .change = "the recorder loses every packet for 3.5 s at 70 s, where the turn "
                               "reverses, and the drive goes on for 3.8 minutes",
                     .scenario = gap_at(70.0, 3.5),
                     .judged_by_flags = true,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(20.5)},
                                     {Build::brantel_dev, reported_capped(bounded(22.5), 41.5)},
                                     {Build::sarnex_1103, bounded(9.5)}}});
        // Two gaps, the first in the middle of a loop (which leaves the yaw within its sigma),
        // the second where the turn reverses, 10 s after the first while the outputs are still
        // flagged after it, or 30 s after it. Floors just under the 17.3, 19.6 and 5.9 % and the
        // 26.8, 26.3 and 16.7 % the builds flag valid (those before the second gap);
        // brantel_dev's reported shares (velocity at rest) 48.0 and 35.8 %, capped just over.
        const auto two_gaps = [&s](double first_s, double second_s) {
            json drive = s;
            drive["recorder"] = {{"pauses",
                                  {{{"start_s", first_s}, {"duration_s", 2.0}},
                                   {{"start_s", second_s}, {"duration_s", 3.5}}}}};
            return drive;
        };
        c.push_back({.name = "two_gaps_10s_apart_then_minutes",
                     .change = "the recorder loses every packet for 2 s at 60 s, in a loop, and "
                               "for 3.5 s at 70 s, where the turn reverses; the drive goes on "
                               "for 3.8 minutes",
                     .scenario = two_gaps(60.0, 70.0),
                     .judged_by_flags = true,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(17.0)},
                                     {Build::brantel_dev, reported_capped(bounded(19.5), 48.5)},
                                     {Build::sarnex_1103, bounded(5.5)}}});
        c.push_back({.name = "two_gaps_30s_apart_then_minutes",
                     .change = "the recorder loses every packet for 2 s at 80 s, in a loop, and "
                               "for 3.5 s at 110 s, where the turn reverses; the drive goes on "
                               "for 3.1 minutes",
                     .scenario = two_gaps(80.0, 110.0),
                     .judged_by_flags = true,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(26.5)},
                                     {Build::brantel_dev, reported_capped(bounded(26.0), 36.0)},
                                     {Build::sarnex_1103, bounded(16.5)}}});
        c.push_back({.name = "gap_3s_at_75s_then_minutes",
                     .change = "the recorder loses every packet for 3 s at 75 s, just after the "
                               "turn reverses, and the drive goes on for 3.8 minutes",
                     .scenario = gap_at(75.0, 3.0),
                     .judged_by_flags = true,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(91.5)},
                                     {Build::brantel_dev, reported_capped(bounded(87.0), 13.5)},
                                     {Build::sarnex_1103, bounded(85.0)}}});
        // The run the gap's warning advises: "Start Time" just after the gap, a filter started
        // afresh on a vehicle at 8 m/s in the turn, its heading from the GNSS course (a heading
        // given for the recording's start is no heading for a start inside it). Antenna 1 sits
        // on the roof 1.5 m ahead of the IMU: in the turns it moves about the IMU at 0.5 m/s.
        json second_run = s;
        second_run["gnss"]["antennas"][0]["lever_arm_m"] = {1.5, 0.0, -1.4};
        c.push_back({.name = "start_after_gap_2s",
                     .change = "the drive of gap_2s_then_minutes, antenna 1 1.5 m ahead of the "
                               "IMU, run from \"Start Time\" just after the gap, in the turn, no "
                               "start heading given",
                     .scenario = second_run,
                     .judged_by_flags = true,
                     .heading_given = false,
                     .settings_patches = started_at(s, 82.0),
                     .first_output_speed_m_s = 7.5,
                     // Just under the 95.2, 95.1 and 90.8 % the builds flag valid; 12.9 and
                     // 13.6 % while the heading check took the antenna's velocity for the IMU's
                     // and saw the turns 3.5 deg off the heading.
                     // brantel_gnss_ins_dev's valid yaws from 60 s (unclaimed while it levels in
                     // the turn): 2.91 deg rms, capped just over.
                     .flag_floors = {{Build::brantel_gnss_ins_dev,
                                      settled_to(bounded(95.0), {.yaw_rms_deg = 2.95})},
                                     {Build::brantel_dev, bounded(95.0)},
                                     {Build::sarnex_1103, bounded(90.5)}}});
        // "Start Time" inside the 3-s gap of gap_3s_then_minutes, 1.5 s into it, with antenna 1
        // as in start_after_gap_2s: the run starts where the data after the gap begins, a filter
        // started afresh in the turn. Before, it started inside the gap on the samples bridged
        // across it, and the outputs after the gap were flagged invalid until the receivers
        // showed the filter back, or to the end.
        json in_gap = longer;
        in_gap["gnss"]["antennas"][0]["lever_arm_m"] = {1.5, 0.0, -1.4};
        c.push_back({.name = "start_in_gap_3s",
                     .change = "the drive of gap_3s_then_minutes, antenna 1 1.5 m ahead of the "
                               "IMU, run from \"Start Time\" 1.5 s into the gap, no start "
                               "heading given",
                     .scenario = in_gap,
                     .judged_by_flags = true,
                     .heading_given = false,
                     .settings_patches = started_at(s, 71.5),
                     .first_output_speed_m_s = 7.5,
                     // Just under the 91.7, 95.3 and 87.1 % the builds flag valid; 75.6, 0.0
                     // and 77.9 % when the run started inside the gap. From 60 s
                     // brantel_gnss_ins_dev's valid yaws include those it leaves unclaimed
                     // while its heading from the course waits for the turn to end: 2.91 deg
                     // rms, capped just over.
                     .flag_floors = {{Build::brantel_gnss_ins_dev,
                                      settled_to(bounded(91.5), {.yaw_rms_deg = 2.95})},
                                     {Build::brantel_dev, bounded(95.0)},
                                     {Build::sarnex_1103, bounded(87.0)}}});
    }
    {
        // No sky in the garage: the first 90 s without GNSS, off at 30 s.
        json s =
            with_segments({segment("static", 30), accelerate(6, 8), segment("constant_speed", 4),
                           segment("figure_eight", 40), segment("constant_speed", 50)});
        s["gnss"]["outages"] = {{{"start_s", 0.0}, {"duration_s", 90.0}}};
        c.push_back(
            {.name = "garage_start",
             .change = "no GNSS for the first 90 s, off at 30 s, no start heading given",
             .scenario = s,
             .judged_by_flags = true,
             .heading_given = false,
             .no_fix_until_s = 90.0,
             // The reported shares capped just over the 11.3 % (brantel_dev's velocity)
             // and 8.9 % (SARNEX's roll/pitch as a vertical gyro) the builds give; from
             // 60 s the valid yaws the builds leave unclaimed without GNSS (53.4 and
             // 1.08 deg rms) and SARNEX's vertical gyro (0.028 deg rms), capped so too.
             // SARNEX's floor is just under its 57.6 %: its tilt, leaned by the figure of
             // eight, goes out invalid once it has moved against the gyros beyond its sigmas,
             // to the receivers' return (before: 90.3 % valid, 2,081 of 5,824 beyond three
             // sigma, up to 15.2 deg off; now 330 of 3,718, up to 2.5 deg; of the 2,106
             // withheld, 355 lay within three sigma).
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              {.valid_percent = 91.0, .from_60_s = {.yaw_rms_deg = 53.5}}},
                             {Build::brantel_dev,
                              {.valid_percent = 22.0, .reported_beyond_3_sigma_percent = 11.5}},
                             {Build::sarnex_1103,
                              {.valid_percent = 57.0,
                               .reported_beyond_3_sigma_percent = 9.0,
                               .from_60_s = {.tilt_rms_deg = 0.05, .yaw_rms_deg = 1.1}}}}});
    }
    {
        // Recorded from 55 s on, at 15 m/s on a straight road before a figure of eight.
        json s =
            with_segments({segment("static", 40), accelerate(8, 15), segment("constant_speed", 12),
                           segment("figure_eight", 40), segment("constant_speed", 10)});
        s["recorder"] = {{"starts_at_s", 55.0}};
        c.push_back(
            {.name = "start_in_motion",
             .change = "recorded from 55 s on, at 15 m/s, no start heading given",
             .scenario = s,
             .judged_by_flags = true,
             .heading_given = false,
             .first_output_speed_m_s = 14.0,
             // 98.0 % of 200 from 90 s: the course taken while turning in is
             // contradicted at first, and the heading check withholds 4 outputs where
             // the motion has stopped judging it (100 % without the check).
             // From 60 s brantel_gnss_ins_dev's valid yaws (in the 30 s its docs give it)
             // 6.99 deg rms; brantel_dev's reported share 1.4 %: capped just over.
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              {.valid_percent = 97.5, .from_60_s = {.yaw_rms_deg = 7.0}}},
                             {Build::brantel_dev,
                              {.valid_percent = 99.0, .reported_beyond_3_sigma_percent = 1.5}},
                             {Build::sarnex_1103, {.valid_percent = 77.0}}}});
    }
    c.push_back(
        {.name = "imu_turned_with_transform",
         .change = "IMU turned 180 deg about its down axis, \"Sensor2Vehicle Sim\" set",
         .scenario = turned_half_a_turn(base_drive()),
         .judged_by_flags = true,
         .settings_patches = {{Build::sarnex_1103,
                               {{"Sensor Configuration",
                                 {{"Sensor2Vehicle Sim", half_a_turn_rows()}}}}}},
         // Its positions at rest, reported, not judged (4.7 % of the valid outputs
         // beyond three sigma with them), capped just over that.
         .flag_floors = {{Build::sarnex_1103,
                          {.valid_percent = 98.0, .reported_beyond_3_sigma_percent = 5.0}}}});
    c.push_back({.name = "imu_turned_no_transform",
                 .change = "IMU turned 180 deg about its down axis, no transform, heading from "
                           "the GNSS course",
                 .scenario = turned_half_a_turn(base_drive()),
                 .judged_by_flags = true,
                 .heading_given = false,
                 .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 38.0}},
                                 // brantel_dev takes the IMU's axes as the vehicle's and
                                 // flags every output of this drive invalid (its docs say so).
                                 {Build::brantel_dev, {.valid_percent = 0.0}},
                                 {Build::sarnex_1103, {.valid_percent = 43.0}}}});
    // The heading from the two antennas, placed in the vehicle's axes: the BRANTEL filter then
    // navigates on the vehicle's heading with the IMU's accelerations half a turn (or a quarter)
    // off, and its positions ran away as the vehicle pulled off, flagged valid (51.05 and 34.33 m,
    // 16.5 % of its valid outputs beyond three sigma) until the receivers had contradicted it
    // long enough; the runner now flags its outputs where its yaw follows the vehicle's course.
    // Floors just under the 36.7 % it flags valid (all at rest). SARNEX and brantel_dev take the
    // heading from the course here, as in imu_turned_no_transform (43.3 and 0 % valid); SARNEX
    // with the antennas' heading instead (selector 3) goes out 6.4 and 7.1 % beyond three sigma,
    // sideways up to 28.04 m and 49.94 deg off, with 15 yaws unwarned (docs/sarnex.md).
    const auto turned_by = [](double yaw_deg) {
        json s = base_drive();
        s["imu"]["sensor_to_vehicle"] = {{"yaw_deg", yaw_deg}};
        return s;
    };
    const json heading_from_the_antennas = {
        {"Quenby Filter Configuration", {{"Heading Alignment Selector", 1}}}};
    c.push_back({.name = "imu_backwards_heading_from_antennas",
                 .change = "IMU turned 180 deg about its down axis, no transform, the heading "
                           "from the two antennas (in the vehicle's axes)",
                 .scenario = turned_by(180.0),
                 .judged_by_flags = true,
                 .heading_given = false,
                 .settings_patches = {{Build::brantel_gnss_ins_dev, heading_from_the_antennas}},
                 .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(36.5)},
                                 {Build::brantel_dev, {.valid_percent = 0.0}},
                                 {Build::sarnex_1103, bounded(43.0)}}});
    c.push_back({.name = "imu_sideways_heading_from_antennas",
                 .change = "IMU turned 90 deg about its down axis, no transform, the heading "
                           "from the two antennas (in the vehicle's axes)",
                 .scenario = turned_by(90.0),
                 .judged_by_flags = true,
                 .heading_given = false,
                 .settings_patches = {{Build::brantel_gnss_ins_dev, heading_from_the_antennas}},
                 .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(36.5)},
                                 {Build::brantel_dev, {.valid_percent = 0.0}},
                                 {Build::sarnex_1103, bounded(43.0)}}});
    // The heading not from the course: no confirmation after it holds the flags, only the rules
    // on receivers that contradict the navigation for 5 s.
    c.push_back(
        {.name = "imu_turned_heading_given",
         .change = "IMU turned 180 deg about its down axis, no transform, the heading "
                   "given (BRANTEL) or from the two antennas (SARNEX)",
         .scenario = turned_half_a_turn(base_drive()),
         .judged_by_flags = true,
         // The navigation is wrong: nothing need be valid once it is contradicted.
         .flag_floors = {{Build::brantel_gnss_ins_dev, {.valid_percent = 0.0}},
                         {Build::brantel_dev, {.valid_percent = 0.0}},
                         {Build::sarnex_1103, {.valid_percent = 0.0, .attitude_bound_deg = 2.0}}}});
    // An IMU turned in the vehicle, its lever arms in its axes; the floors just under the share
    // each build flags valid (180 and 90 deg: 15.9 % of 2091, the vertical gyro's roll and pitch
    // at rest, and none; a heading once contradicted is withheld until a new alignment).
    const auto turned_in_town = [&c](const char* name, const char* change, double yaw_deg,
                                     double brantel_gnss_ins_floor, double brantel_dev_floor) {
        json s = town_drive();
        s["imu"]["sensor_to_vehicle"] = {{"yaw_deg", yaw_deg}};
        c.push_back({.name = name,
                     .change = change,
                     .scenario = s,
                     .judged_by_flags = true,
                     .heading_given = false,
                     .imu_yaw_in_vehicle_deg = yaw_deg,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, bounded(brantel_gnss_ins_floor)},
                                     {Build::brantel_dev, bounded(brantel_dev_floor)}}});
    };
    turned_in_town("imu_yawed_180_course",
                   "town drive, IMU turned 180 deg about its down axis, arms in its axes, heading "
                   "from the GNSS course",
                   180.0, 15.5, 0.0);
    turned_in_town("imu_yawed_90_course",
                   "town drive, IMU turned 90 deg about its down axis, arms in its axes, heading "
                   "from the GNSS course",
                   90.0, 15.5, 0.0);
    {
        // Recorded from 70 s on: 20 s into the first figure of eight, at 10 m/s in the turn.
        json s = two_figures_at_10_m_s();
        s["recorder"] = {{"starts_at_s", 70.0}};
        // SARNEX's roll and pitch wait for the navigation to be confirmed after a levelling that
        // waited for the turn: before, they went out valid 1.5 deg off for half a second (0.12
        // deg at worst now).
        stress_drive::FlagFloor sarnex_floor = bounded(78.5);
        sarnex_floor.attitude_bound_deg = 1.0;
        c.push_back({.name = "start_in_turn",
                     .change = "recorded from 70 s on, at 10 m/s inside a figure of eight, no "
                               "start heading given",
                     .scenario = s,
                     .judged_by_flags = true,
                     .heading_given = false,
                     // Just under 88.5 % of 970 (57.6 % while the levelling took the bank at
                     // the figure's swing for a turn and looked only from each epoch's close)
                     // and 79.0 % of 5299 (levellings that wait for the turn to ease) and 90.0 %
                     // of 5288.
                     // From 60 s brantel_gnss_ins_dev's valid yaws, unclaimed while it levels in
                     // the turn, 5.50 deg rms: capped just over.
                     .flag_floors = {{Build::brantel_gnss_ins_dev,
                                      settled_to(bounded(88.0), {.yaw_rms_deg = 5.55})},
                                     {Build::brantel_dev, bounded(89.5)},
                                     {Build::sarnex_1103, sarnex_floor}}});
        // The same start with the heading a user knows given ("Initial Heading": the truth's
        // -44.07 deg at 70 s), so that no confirmation of a course hides the levelling. Before:
        // brantel_gnss_ins_dev applied the heading where its levelling stopped waiting, 40 s later
        // and 119 deg further round (4.9 % valid, 100 % of 48 beyond three sigma, yaw 119 deg off);
        // brantel_dev levelled at once and flagged its outputs valid (7.6 % of 5277, roll 12.4
        // deg off at 0.11 deg); sarnex_1103 set it where its levelling's wait ended (55.4 %
        // valid, all of 2935 beyond three sigma, positions 14.1 m off; recorded from 95 s with
        // the truth's -105.84 deg: 12.0 %, all of 485, 6.71 m).
        const json heading_at_start = {
            {"Quenby Filter Configuration",
             {{"Heading Alignment Method", 1}, {"Initial Heading", -44.07}}}};
        c.push_back(
            {.name = "start_in_turn_heading_given",
             .change = "recorded from 70 s on, at 10 m/s inside a figure of eight, the "
                       "start heading given",
             .scenario = s,
             .judged_by_flags = true,
             .settings_patches = {{Build::brantel_gnss_ins_dev, heading_at_start},
                                  {Build::brantel_dev, heading_at_start},
                                  {Build::sarnex_1103, heading_at_start}},
             .first_output_speed_m_s = 9.5,
             // Just under 88.2 % (2.0 % of 856; 57.3 % before the levelling's mend), 90.0 %
             // (0.0 % of 4758) and 79.0 % (0.0 %
             // of 4185, 0.21 m and 0.17 deg at worst; from 95 s: 66.3 %, none of 2685 beyond).
             // brantel_gnss_ins_dev's first positions after its levelling's wait come
             // from a fix up to a receiver period old: held within 1 m (0.46 m now;
             // 2.27 m at 0.2 m when flagged valid at once, 3.5 m started at 125 s).
             .flag_floors = {
                 {Build::brantel_gnss_ins_dev,
                  {.valid_percent = 88.0, .position_bound_m = 1.0, .attitude_bound_deg = 2.0}},
                 {Build::brantel_dev, bounded(89.5)},
                 {Build::sarnex_1103, sarnex_floor}}});
    }
    for (Condition& row : motion_start_rows()) c.push_back(std::move(row));
    {
        // 0.1 deg/s gyro and 10 mg accelerometer biases; the bias uncertainties raised to match.
        json s = base_drive();
        s["imu"]["gyro_bias_rad_s"] = {1.745e-3, -1.2e-3, 1.5e-3};
        s["imu"]["accel_bias_m_s2"] = {0.098, -0.08, 0.09};
        c.push_back(
            {.name = "mems_imu",
             .change = "0.1 deg/s gyro and 10 mg accelerometer biases, bias sigmas raised",
             .scenario = s,
             .judged_by_flags = true,
             .settings_patches = {{Build::brantel_gnss_ins_dev,
                                   {{"Quenby Filter Configuration",
                                     {{"Initial Gyro Bias Uncertainty", 0.002},
                                      {"Initial Accel Bias Uncertainty", 0.1}}}}}},
             // Each quantity reported, not judged: the shares beyond three sigma with them
             // (94.1, 84.3, 96.5 %), the worst valid errors (0.77 m and 1.37 deg, 0.41 m
             // and 1.14 deg, 4.56 m and 5.87 deg) and SARNEX's figures from 60 s capped
             // just over what each build gives.
             .flag_floors = {{Build::brantel_gnss_ins_dev,
                              {.valid_percent = 99.0,
                               .position_bound_m = 0.8,
                               .attitude_bound_deg = 1.4,
                               .reported_beyond_3_sigma_percent = 94.5,
                               .from_60_s = {.yaw_rms_deg = 0.65}}},
                             {Build::brantel_dev,
                              {.valid_percent = 6.0,
                               .position_bound_m = 0.45,
                               .attitude_bound_deg = 1.2,
                               .reported_beyond_3_sigma_percent = 84.5}},
                             {Build::sarnex_1103,
                              {.valid_percent = 98.0,
                               .position_bound_m = 4.6,
                               .attitude_bound_deg = 5.9,
                               .reported_beyond_3_sigma_percent = 96.8,
                               .from_60_s = {.yaw_rms_deg = 2.45,
                                             .last_yaw_deg = 1.1,
                                             .horizontal_rms_m = 1.45,
                                             .vertical_rms_m = 3.6,
                                             .horizontal_within_3_sigma_percent = 19.0}}}}});
    }
    return c;
}

std::vector<Condition> sarnex_sigma_rows() {
    std::vector<Condition> c;
    // The heading from the two antennas' baseline, then from the GNSS course, as users set it.
    const json antennas_then_course = {
        {"Quenby Filter Configuration", {{"Heading Alignment Selector", 3}}}};
    {
        json s = base_drive();
        s["imu"]["sensor_to_vehicle"] = {{"yaw_deg", 90.0}};
        // The antennas' heading at rest is the vehicle's, a quarter turn from the IMU's: as the
        // vehicle pulled off, the navigation ran sideways, flagged valid until the receivers'
        // velocity had been refused for 5 s (28.04 m and 49.94 deg off at a yaw sigma of 0.67
        // deg; 6.1 % beyond three sigma). Floor just under the 41.0 % valid now (at rest); its
        // positions at rest, reported, not judged (5.3 % beyond three sigma with them), capped
        // just over that.
        c.push_back({.name = "sarnex_imu_sideways_no_transform",
                     .change = "IMU turned 90 deg about its down axis, no transform, heading from "
                               "the antennas at rest, then the GNSS course",
                     .scenario = s,
                     .judged_by_flags = true,
                     .heading_given = false,
                     .settings_patches = {{Build::sarnex_1103, antennas_then_course}},
                     .flag_floors = {{Build::sarnex_1103,
                                      {.valid_percent = 40.5,
                                       .position_bound_m = 3.0,
                                       .attitude_bound_deg = 2.0,
                                       .reported_beyond_3_sigma_percent = 5.4}}}});
    }
    return c;
}

// A boat leaving its mooring and cruising at 2-6 m/s with turns both ways, on a sea that rolls
// it to 9 deg and pitches it to 4 deg every 8 s and lifts it by half a metre: the waves never
// stop, at the mooring either. No odometer.
json boat_on_waves() {
    json s = base_drive();
    s["name"] = "boat on waves";
    s["vehicle"] = {{"waves",
                     {{"roll_deg", 9.0}, {"roll_period_s", 8.0}, {"pitch_deg", 4.0},
                      {"pitch_period_s", 8.0}, {"heave_m", 0.5}, {"heave_period_s", 8.0}}}};
    s["segments"] = json::parse(R"([
        {"type": "static", "duration_s": 40},
        {"type": "accelerate", "duration_s": 10, "target_speed_m_s": 4},
        {"type": "constant_speed", "duration_s": 20},
        {"type": "turn", "duration_s": 20, "rate_deg_s": 4.5},
        {"type": "accelerate", "duration_s": 6, "target_speed_m_s": 6},
        {"type": "constant_speed", "duration_s": 20},
        {"type": "turn", "duration_s": 20, "rate_deg_s": -4.5},
        {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 2},
        {"type": "constant_speed", "duration_s": 20},
        {"type": "accelerate", "duration_s": 6, "target_speed_m_s": 5},
        {"type": "constant_speed", "duration_s": 20}])");
    s["odometer"] = {{"enabled", false}};
    return s;
}

// What a build must keep of the boat: a share of its outputs valid, no valid output beyond three
// of its sigmas by more than 3 m or 2 deg, and from 60 s its valid outputs within `caps`.
stress_drive::FlagFloor boat_floor(double valid_percent, stress_drive::Limits caps = {}) {
    return {.valid_percent = valid_percent,
            .misleading_position_bound_m = 3.0,
            .misleading_attitude_bound_deg = 2.0,
            .from_60_s = caps};
}

// SARNEX levelled on the swell 1.55 s in, on records whose 1-s low-pass lags the tilt: pitch
// 2.32 deg off at a sigma of 0.36 deg, flagged valid, 172 valid outputs beyond three sigma in the
// first 10 s (619 of 9374 over the row, 6.6 %); its outputs now wait for the navigation to be
// confirmed (93.8 % valid, worst valid 1.38 deg). brantel_dev's velocity at rest and SARNEX's
// position before its dual-antenna step are what they are on the calm drive (velocity 14.9 %,
// position 2.2 % beyond three sigma there): reported, not judged (first_output_behaviours),
// their shares with them counted capped just over the 17.1 and 5.0 % the builds give.
// brantel_dev's yaw from 60 s, from the course at 2-6 m/s: 0.515 deg rms and 0.591 deg last
// (0.490 and 0.598 deg calm), capped just over. Floors just under the 100.0, 84.9 and 93.8 %
// the builds flag valid. The same boat in a shorter chop on another draw: SARNEX levelled 2.03
// deg off in roll at 0.36 deg (222 of 9374 beyond three sigma); now 95 of 8861, none over
// 0.31 deg. Floors under its 100.0, 85.0 and 93.8 %.
std::vector<Condition> boat_rows() {
    std::vector<Condition> c;
    c.push_back({.name = "boat_on_waves",
                 .change = "a boat at 2-6 m/s, rolling to 9 deg and pitching to 4 deg at 0.125 Hz, "
                           "heaving 0.5 m",
                 .scenario = boat_on_waves(),
                 .in_sanitizer_cut = true,
                 .judged_by_flags = true,
                 .flag_floors = {
                     {Build::brantel_gnss_ins_dev, boat_floor(99.5)},
                     {Build::brantel_dev,
                      reported_capped(
                          boat_floor(84.5, {.yaw_rms_deg = 0.53, .last_yaw_deg = 0.61}), 17.2)},
                     {Build::sarnex_1103, reported_capped(boat_floor(93.5), 5.1)}}});
    {
        json s = boat_on_waves();
        s["seed"] = 4513;
        s["start"]["heading_deg"] = 200.0;
        s["vehicle"]["waves"] = {{"roll_deg", 6.0}, {"roll_period_s", 6.0}, {"pitch_deg", 3.0},
                                 {"pitch_period_s", 5.0}, {"heave_m", 0.3}, {"heave_period_s", 6.0}};
        c.push_back({.name = "boat_in_a_short_chop",
                     .change = "the boat on another draw, heading 200 deg, rolling to 6 deg every 6 s "
                               "and pitching to 3 deg every 5 s",
                     .scenario = s,
                     .judged_by_flags = true,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, boat_floor(99.5)},
                                     {Build::brantel_dev, boat_floor(84.5)},
                                     {Build::sarnex_1103, boat_floor(93.5)}}});
    }
    {
        // A steeper sea that lifts the boat by 0.96 m every 5.4 s (1.3 m/s^2), and a boat that
        // leaves its mooring at 20 s, before SARNEX has its heading (kAwaitingMend).
        json s = boat_on_waves();
        s["seed"] = 9008;
        s["vehicle"]["waves"] = {{"roll_deg", 11.4}, {"roll_period_s", 10.3}, {"pitch_deg", 2.2},
                                 {"pitch_period_s", 8.0}, {"heave_m", 0.96}, {"heave_period_s", 5.4}};
        s["segments"][0]["duration_s"] = 20;
        c.push_back({.name = "boat_heaving_off_at_20s",
                     .change = "the boat rolling to 11.4 deg every 10.3 s, heaving 0.96 m every "
                               "5.4 s, leaving its mooring at 20 s",
                     .scenario = s,
                     .judged_by_flags = true,
                     .flag_floors = {{Build::brantel_gnss_ins_dev, boat_floor(99.5)},
                                     {Build::brantel_dev, boat_floor(82.5)},
                                     {Build::sarnex_1103, boat_floor(83.5)}}});
    }
    return c;
}

const stress_drive::FlagFloor* flag_floor(const Condition& c, Build build) {
    for (const auto& [b, floor] : c.flag_floors)
        if (b == build) return &floor;
    return nullptr;
}

const std::vector<Condition>& conditions() {
    static const std::vector<Condition> table = make_conditions();
    return table;
}

const Condition* condition_named(const std::string& name) {
    for (const Condition& c : conditions())
        if (name == c.name) return &c;
    return nullptr;
}

std::string not_by_design(const Condition& c, Build build) {
    const bool brantel = build == Build::brantel_gnss_ins_dev || build == Build::brantel_dev;
    if (!brantel && c.imu_yaw_in_vehicle_deg != 0.0)
        return "takes the IMU's mounting (\"Sensor2Vehicle Sim\", docs/sarnex.md): the turned "
               "rows with and without it stand for it";
    if (brantel && c.name == std::string("gnss_loss_80s_draw_14"))
        return "takes the receivers' heights at their vertical accuracy, which never claimed less "
               "than the noise: gnss_loss_80s stands for it";
    if (brantel && std::string(c.name).starts_with("quarter_hour_"))
        return "takes its receivers' epochs at their own period, not by the half second, and "
               "kept its limits on the 5-Hz quarter hour (brantel_gnss_ins_dev 0.09 m, "
               "brantel_dev 0.10 m horizontal rms; 0.11 and 0.15 m at 2 Hz): the 96-s rate rows "
               "stand for it";
    if (brantel && std::string(c.name).starts_with("sarnex_"))
        return "a row of SARNEX's own rules (docs/sarnex.md): the BRANTEL builds have rows of "
               "their own for these drives";
    if (brantel && c.name == std::string("imu_turned_with_transform"))
        return "has no setting for the IMU's mounting: it takes the IMU's axes as the vehicle's "
               "and reports the IMU's attitude (docs/simrunner.md, docs/brantel_dev.md); the "
               "turned row without a transform stands for it";
    switch (build) {
        case Build::brantel_gnss_ins_dev:
            return "";
        case Build::brantel_dev:
            if (settings_only(c))
                return "aids with the receivers' solutions alone: no raw observations, no dual "
                       "antenna (docs/brantel_dev.md); the base row stands for it";
            if (c.aiding == Aiding::odometer || c.aiding == Aiding::pressure)
                return "has no odometer or pressure update (docs/brantel_dev.md)";
            if (c.aiding == Aiding::magnetometer)
                return "its magnetometer update takes the declination as 0 (no settings key sets "
                       "one): on this drive the heading is pulled 3 deg off (docs/brantel_dev.md)";
            return "";
        case Build::sarnex_1103:
            return "";
        case Build::sarnex_1102:
            if (c.name != std::string("base"))
                return "the sarnex_1103 build under another name (docs/sarnex.md): run on the "
                       "base row only";
            return "";
    }
    return "";
}

namespace {

json build_settings(const Condition& c, Build build) {
    const bool odometer = c.aiding == Aiding::odometer;
    const bool pressure = c.aiding == Aiding::pressure;
    const bool magnetometer = c.aiding == Aiding::magnetometer;
    if (build == Build::sarnex_1103 || build == Build::sarnex_1102) {
        return {{"Sensor Configuration", loader_replay::antenna_lever_arms(c.scenario)},
                {"Quenby Filter Configuration",
                 {{"GNSS Coupling Tight", c.tight_coupling ? 1 : 0},
                  // With two antennas a user lets the fixed baseline align the heading at rest,
                  // with a magnetometer that; by default only driving at 4 m/s or more does
                  // (docs/sarnex.md).
                  {"Heading Alignment Selector", c.dual_antenna ? 3
                                                 : magnetometer ? 6
                                                                : 2},
                  {"Dual Antenna Measurements Enabled", c.dual_antenna ? 1 : 0},
                  {"Speed Measurements Enabled", odometer ? 1 : 0},
                  {"Pressure Measurements Enabled", pressure ? 1 : 0},
                  {"Magnetometer Measurements Enabled", magnetometer ? 1 : 0}}}};
    }
    json s = stress_drive::brantel_settings(c.scenario);
    json& filter = s["Quenby Filter Configuration"];
    if (build == Build::brantel_dev) {
        // Only the keys it reads, so that its run prints no warnings about the others.
        s.erase("Simulation Configuration");
        filter.erase("Dual Antenna Measurements Enabled");
        filter.erase("Enable Tight Coupling");
        filter["Magnetometer Measurements Enabled"] = magnetometer;
        return s;
    }
    filter["Enable Tight Coupling"] = c.tight_coupling;
    filter["Dual Antenna Measurements Enabled"] = c.dual_antenna;
    filter["Odometer Measurements Enabled"] = odometer;
    filter["Pressure Measurements Enabled"] = pressure;
    filter["Magnetometer Measurements Enabled"] = magnetometer;
    // Without it magnetic north is taken for true north (the default, source 1).
    if (magnetometer) filter["Declination Source"] = 2;
    return s;
}

// Without a start heading every build takes the heading from the GNSS course once the vehicle
// moves (SARNEX's default source).
void leave_heading_to_the_course(json& filter, Build build) {
    if (build == Build::sarnex_1103 || build == Build::sarnex_1102) {
        filter["Heading Alignment Selector"] = 2;
        return;
    }
    filter.erase("Heading Alignment Method");
    filter.erase("Initial Heading");
    filter["Heading Alignment Selector"] = 2;
}

// The lever arms of the scenario in the axes of its IMU, turned by `yaw_deg` in the vehicle.
json lever_arms_in_imu_axes(const json& scenario, double yaw_deg) {
    json arms = loader_replay::antenna_lever_arms(scenario);
    const double c = std::cos(yaw_deg * std::numbers::pi / 180.0),
                 s = std::sin(yaw_deg * std::numbers::pi / 180.0);
    for (auto& [key, arm] : arms.items()) {
        const double x = arm[0], y = arm[1];
        arm = {std::round(1e6 * (c * x + s * y)) / 1e6, std::round(1e6 * (-s * x + c * y)) / 1e6,
               arm[2]};
    }
    return arms;
}

}  // namespace

nlohmann::json settings(const Condition& c, Build build) {
    json s = build_settings(c, build);
    if (c.imu_yaw_in_vehicle_deg != 0.0)
        s["Sensor Configuration"].merge_patch(
            lever_arms_in_imu_axes(c.scenario, c.imu_yaw_in_vehicle_deg));
    if (!c.heading_given) leave_heading_to_the_course(s["Quenby Filter Configuration"], build);
    for (const auto& [patched, patch] : c.settings_patches)
        if (patched == build) s.merge_patch(patch);
    return s;
}

double reported_sigmas(Build build) { return build == Build::brantel_dev ? 1.0 : 3.0; }

namespace {

constexpr unsigned kPosition = stress_drive::quantity_bit(stress_drive::Quantity::position);
constexpr unsigned kVelocity = stress_drive::quantity_bit(stress_drive::Quantity::velocity);
constexpr unsigned kRollPitch = stress_drive::quantity_bit(stress_drive::Quantity::roll_pitch);
constexpr unsigned kYaw = stress_drive::quantity_bit(stress_drive::Quantity::yaw);
constexpr unsigned kEveryQuantity = kPosition | kVelocity | kRollPitch | kYaw;

}  // namespace

const std::vector<AwaitedMend> kAwaitingMend = {
    // A loss of five minutes at rest, the receivers back as the vehicle drives off: not yet
    // traced.
    {"loss_at_rest_40s_after_the_start", Build::brantel_dev,
     "after the receivers' return its positions lie beyond their sigmas, up to 2139 m off (0.53 m "
     "at a sigma of 0.11 m at 400.9 s): 1433 (10.2 %) of its 14011 valid outputs beyond three "
     "sigma, positions and velocities",
     1433, 2140.0, 1.0},
    {"loss_at_rest_after_4min_at_one_heading", Build::brantel_dev,
     "its down velocity at rest beyond its sigma (0.28 m/s off at 0.021 m/s at 595.5 s) and "
     "positions up to 2.15 m off: 3000 (15.3 %) of its 19587 valid outputs beyond three sigma",
     3000, 2.5, 1.0},
    // The clock check now reads a lag of 0.076 s on 20-Hz receivers; brantel_dev's positions
    // are kept valid below 0.15 s, as its figure of eight at 2 Hz showed, but with a solution
    // every 0.05 s its position sigmas shrink under what the lag moves them along the track.
    {"device_clock_0_08s_behind_20_hz", Build::brantel_dev,
     "with the device's clock 0.076 s behind, its valid positions lie up to 0.78 m off at "
     "sigmas of 0.04 m: 602 (12.6 %) of its 4774 valid outputs beyond three sigma, all of them "
     "positions",
     602, 0.8, 2.0},
    // Receiver 2 now judges the positions brantel_gnss_ins_dev dead-reckons while receiver 1 has
    // no fix (before: 599 valid outputs beyond three sigma, positions 44.1 m off); what stays is
    // its attitude once receiver 1 is back, and brantel_dev's start on receivers claiming a
    // quarter of their noise, neither of them receiver 1's loss.
    {"receiver_1_without_fix_100s_overclaimed", Build::brantel_gnss_ins_dev,
     "after receiver 1's return its roll and yaw stand beyond their sigmas (yaw 3.31 deg off, "
     "roll 0.25 deg at 0.027 deg at 150.6 s): 120 (17.1 %) of its 701 valid outputs beyond three "
     "sigma, none of them a position",
     120, 3.0, 3.35},
    {"receiver_1_without_fix_100s_overclaimed", Build::brantel_dev,
     "its first 249 valid outputs, on receivers claiming a quarter of their noise, all beyond "
     "three sigma (velocity 0.34 m/s off at 0.027 m/s at 6.25 s), the rest withheld",
     249, 1.2, 3.0},
    // SARNEX after a 20-minute stop at 34 deg S: its first corrections on the receivers' return.
    {"stop_20min_without_gnss_at_34s", Build::sarnex_1103,
     "after the receivers' return from a 20-minute stop at 34 deg S its valid down velocity lies "
     "1.87 m/s off at a sigma of 0.067 m/s (1306.5 s) and its attitude up to 6.41 deg off beyond "
     "three sigma: 866 of its 69124 valid outputs beyond three sigma (1.3 %), worst valid "
     "position 11.9 m off",
     866, 11.9, 6.45},
    // A start while braking on receiver 2 alone: SARNEX's own fault, shown by the row that
    // proves brantel_gnss_ins_dev's levelling judged without a receiver.
    {"start_while_braking_receiver_1_never_heard", Build::sarnex_1103,
     "a valid attitude 2.62 deg off within three of its sigmas after the braking start (none "
     "beyond three sigma)",
     0, 3.0, 2.7},
    // A heaving boat that moves off before SARNEX has its heading.
    {"boat_heaving_off_at_20s", Build::sarnex_1103,
     "held as a vertical gyro (filter state 2) while the boat heaves and moves off, its tilt "
     "leans beyond its sigma (pitch 4.05 deg off at 0.133 deg at 29.3 s), and the heading it then "
     "finds takes that lean into the yaw, 18.9 deg off: 2478 of its 7111 valid outputs beyond "
     "three sigma (34.8 %; without the heave 628, 8.6 %, pitch 1.01 deg off)",
     2478, 3.0, 19.0},
    {"boat_heaving_off_at_20s", Build::brantel_dev,
     "its down velocity sigma runs at a quarter of its error on the heaving boat (2.2 cm/s off at "
     "0.57 cm/s at 170 s, in motion): 749 of its 7011 valid outputs beyond three sigma (10.7 %; "
     "without the heave 663)",
     749, 3.0, 2.0},
    // After loops the aiding lags the lean the Earth rate builds (0.64 mrad about north at the
    // loss on a drive of this kind); the Earth-rate monitor now adds the lean its tilt corrections
    // show, over an 11-s lag where 13 s was measured (at 12 s it withheld right positions at the
    // start of stop_12min_then_a_turn_without_gnss). Before: 155 and 149 beyond three sigma.
    {"gnss_loss_80s_after_loops", Build::brantel_gnss_ins_dev,
     "after 40 s of loops the tilt stands 0.6 mrad about north when the receivers go; the "
     "Earth-rate monitor takes in part of that lean: 123 (6.9 %) of its 1782 valid outputs beyond "
     "three sigma (position 15, velocity 91, roll/pitch 70), east velocity 0.58 m/s off at "
     "0.098 m/s when the loss ends (155, 8.5 %, with the Earth rate alone)",
     123, 6.2, 2.0},
    {"satellites_none_80s_after_loops", Build::brantel_gnss_ins_dev,
     "as on gnss_loss_80s_after_loops: 101 (5.7 %) of its 1766 valid outputs beyond three sigma "
     "(velocity 88, roll/pitch 40), east velocity 0.41 m/s off at 0.098 m/s when the loss ends "
     "(149, 8.2 %, with the Earth rate alone)",
     101, 6.0, 2.0},
    // The receivers' course now withholds its outputs from where the heading leaves its sigma on.
    {"velocity_updates_off_figure_eight", Build::brantel_gnss_ins_dev,
     "with its GNSS velocity updates off its position and tilt sigmas are too small before the "
     "heading leaves its sigma (1.38 m north at a one-sigma of 0.08 m at 50.7 s), and the yaw "
     "runs off faster in the turn than the course judges it (3.82 deg at 0.6 deg): 90 (22.1 %) of "
     "its 408 valid outputs beyond three sigma (101 with the levelling that reads the receivers' "
     "last vouched speed: it levels sooner and the first turn runs the yaw off sooner)",
     101, 3.0, 3.9},
    {"velocity_updates_off_minute_of_turns", Build::brantel_gnss_ins_dev,
     "as on velocity_updates_off_figure_eight: 96 (23.8 %) of its 404 valid outputs beyond three "
     "sigma, the yaw 3.76 deg off at 0.58 deg at 50.1 s (98 with the levelling that reads the "
     "receivers' last vouched speed)",
     98, 3.0, 3.8},
    // The first fixes after a long stretch without any are taken as one large correction,
    // which leans the tilt (as after a stop without GNSS).
    // Receiver 2's positions now judge its solution through the silence: 49 outputs beyond three
    // sigma withheld, none within (74 of 1238 before).
    {"receiver_1_silent_110s", Build::brantel_gnss_ins_dev,
     "takes receiver 1 alone (its primary receiver) and drops to initialising 45 s into its "
     "silence; on its return it goes back to full navigation with its pitch 0.2 deg off at "
     "0.056 deg for some 4 s: 25 of its 1189 valid outputs beyond three sigma (2.1 %)",
     25, 6.5, 2.0},
    // Starts in reverse: the course taken while backing is what the heading check judges, and
    // what these builds make of the backing otherwise awaits its own mend.
    // brantel_gnss_ins_dev's levelling now waits for its receivers' speed to settle over 3 s (the
    // starts while braking): started backing, it levels later, and its velocity and tilt sigmas
    // then run a little under its errors in the first figure of eight (with the 1-s span of the
    // other builds 4.2 % beyond; the braking starts then fail at 8.8 %).
    {"start_in_reverse_course", Build::brantel_gnss_ins_dev,
     "levelled after the backing on a speed settled over 3 s, its velocity sigmas (2.7 mm/s) and "
     "tilt sigmas run under its errors in the first figure of eight: 67 of 1259 valid outputs "
     "beyond three sigma (5.3 %), at most 0.47 m and 0.39 deg off; from the forward minute 100 % "
     "valid",
     67, 3.0, 2.0},
    // Its positions drifting from where it stands are now flagged once beyond their sigma (they
    // were valid 806 m off, the height 27 m off at a one-sigma of 7.2 m: 12440 of 22282 valid
    // outputs beyond three sigma, 7698 of them positions).
    // Its yaws beyond three sigma (2693, up to 0.56 deg off) went with the new alignment after a
    // loss beyond three sigmas (4561 of 14361 valid outputs beyond before it).
    {"stop_12min_then_a_turn_without_gnss", Build::brantel_dev,
     "while it stands without GNSS its down velocity runs beyond its sigma, a quarter of its "
     "error at rest: 1741 of 14212 valid outputs beyond three sigma (1740 velocities, 1 "
     "position), the worst valid position 59.6 m off within its sigma; valid again within "
     "the minute after the receivers' return",
     1741, 59.6, 2.0},
    {"start_in_reverse_dual_antenna", Build::brantel_gnss_ins_dev,
     "as on start_in_reverse_course (the same outputs: it waits past the backing for the course)",
     67, 3.0, 2.0},
    {"start_in_reverse_dual_antenna", Build::sarnex_1103,
     "with the heading from the two antennas, started backing at 3 m/s: its navigation passes "
     "through the reversal up to 5.19 m and 5.14 deg off flagged valid (1522 of 7173 beyond "
     "three sigma; with the heading from the course 23 of 6623)",
     1522, 5.2, 5.2},
    {"backing_out_of_bay", Build::sarnex_1103,
     "backing out of the bay in a turn: its pitch 0.09 deg off at a sigma of 0.02 deg (1678 of "
     "8874 valid outputs beyond three sigma, 0.27 m and 0.41 deg at worst)",
     1678},
    // SARNEX after a start in motion: its yaw walks off in the first turn after the course
    // heading, and comes back with sigmas far below its error (tests/scenarios/README.md).
    // Its yaw walked 5 deg off in the first turn after the course heading and the epoch that
    // turned it back beyond its new sigma (0.63 deg) now waits for confirmation (477 of 2235
    // valid outputs beyond three sigma before, the yaw 5.08 deg off): what is left is the down
    // velocity of start_while_braking, and the cell waits for every output valid from 60 s.
    {"start_while_braking_2ms2", Build::sarnex_1103,
     "tightly coupled after a start while braking, valid from 92 s once its yaw is confirmed: "
     "its down velocity 0.03 m/s off at 0.0096 m/s at 96.6 s (57 of 1710 valid outputs beyond "
     "three sigma, none beyond 0.16 m or 0.26 deg)",
     57},
    // Campaign drive 27's start in a turn: after the course heading its yaw left the course
    // 2.25 deg on the straights between bends at a sigma the epochs had shrunk, flagged valid
    // (1229 of 2086 valid outputs beyond three sigma). The heading held against its course
    // withholds those; what is left lies under a degree.
    {"sarnex_heading_off_its_course_after_a_turn_start", Build::sarnex_1103,
     "its roll/pitch and velocity sigmas run under their errors on the bends after the start in "
     "the turn: 654 (43.3 %) of its 1511 valid outputs beyond three sigma, at most 0.76 m and "
     "0.69 deg off",
     654, 0.8, 0.7},
    // Starts inside a 2- and an 8-deg/s turn (brantel_gnss_ins_dev's levelling mended on them).
    {"start_in_turn_2dps", Build::sarnex_1103,
     "its yaw, roll/pitch and velocity sigmas run under its errors after the start inside the "
     "turn: 689 of 2160 valid outputs beyond three sigma (31.9 %), at most 0.95 deg off. Its "
     "filter starts afresh where the levelling's wait ends (82.9 s) and takes the course heading "
     "on the straight after the turn, where its range rates walk the yaw 3.3 deg off at a sigma "
     "of 3.8 deg; the figure of eight's first turn takes 4.4 deg of yaw within a second (93 s), "
     "part of it into the gyro biases, its sigma down to 0.14 deg while 0.76-0.95 deg off, valid "
     "from 94.8 s once the course heading's 10 s without a refusal have passed on the straight. "
     "With the receivers' velocity in place of the range rates (a test build) 47 of 2210 valid "
     "yaws beyond three sigma; loosely coupled 51 (docs/sarnex.md). Since a heading correction "
     "beyond three of its sigmas restarts the course heading's confirmation: 264 of 1735, at most "
     "0.31 deg off (689 before)",
     264},
    {"start_in_turn_8dps", Build::sarnex_1103,
     "as on start_in_turn_2dps: 683 of 2110 valid outputs beyond three sigma (32.4 %), at most "
     "0.77 deg off (the yaw 3.0-3.8 deg off at sigmas of 1.6-1.9 deg before the first turn at "
     "93 s, valid from 96 s 0.75 deg off at 0.13 deg; with the receivers' velocity in place of "
     "the range rates none beyond); since a heading correction beyond three of its sigmas "
     "restarts the course heading's confirmation: 308 of 1735, at most 0.26 deg off (683 before)",
     308},
    // The return after a gap is judged by receiver 1's positions and velocities: a yaw the gap
    // left 0.44 deg off, several of its sigmas but within what the course across the gap can
    // tell from the filters that take such a jump back, passes it (tests/scenarios/README.md).
    {"gap_3s_at_75s_then_minutes", Build::brantel_gnss_ins_dev,
     "comes out of the 3-s gap 0.44 deg off in yaw, which its positions and velocities do not "
     "show; after the comeback its yaw swings to 0.29 deg off at 0.058 deg, under what receiver "
     "1's course over 60 s either side of the gap resolves with the yaw's own sigma before it "
     "(0.08-0.18 deg): 34.3 % of its 2667 valid outputs beyond three sigma (yaw in 825)",
     914},
    // Not the clock check's: its sigmas once it moves off with 1-Hz receivers.
    {"one_hz_clean_figure_eight", Build::sarnex_1103,
     "its roll/pitch, velocity and yaw sigmas are too small on this 1-Hz drive from when it moves "
     "off (roll 0.11 deg off at 0.018 deg at 48.6 s): 515 (10.6 %) of its 4859 valid outputs "
     "beyond three sigma, none beyond 0.38 m or 0.87 deg",
     515},
    {"gap_3s_at_75s_then_minutes", Build::sarnex_1103,
     "as brantel_gnss_ins_dev after the 3-s gap at 75 s (yaw 0.22 deg off at 0.036 deg): 32.2 % of "
     "its 10852 valid outputs beyond three sigma",
     3492},
    // A highway outage driving east: the outages' own drift is flagged; what stays beyond three
    // sigma is the vehicle's down velocity at rest before it drives off, the first seconds of the
    // outage and some 30 s after the receivers' return.
    {"outage_150s_driving_east", Build::brantel_dev,
     "1700 of 6702 valid outputs beyond three sigma (25.4 %), 1691 of them the down velocity (at "
     "most 0.045 m/s off at 0.010): 1384 at rest before the drive, 300 in the outage's first 6 s "
     "(a lag of 0.02 m/s the filter carries into it at 25 m/s east), the rest after the return, "
     "where its new alignment on the receivers leaves 7 heights 0.43 m off beyond three sigma "
     "(before it 1803 of 6296, no position)",
     1700},
    {"outage_150s_driving_east", Build::sarnex_1103,
     "917 of 14374 valid outputs beyond three sigma (6.4 %), 893 of them the height at rest "
     "before the drive (at most 0.66 m off at 0.18 m); its valid positions drift up to 6.15 m "
     "through the outage, within three of its sigmas",
     917, 6.2},
};

const std::vector<DeviceBehaviour> kJudgedByDevice = {
    {"outage_120s", Build::sarnex_1103, 185.0,
     "after a 120-s outage the adaptive update flags the first corrections (filter condition "
     "3) and the outputs are invalid in stretches of 1-2 s for some 15 s while it comes back "
     "(docs/sarnex.md, known behaviours); judged from 20 s after the outage"},
};

namespace {

// The rows judged from their first output by their flags, where the device's documented
// behaviour differs (the figures are in the build's docs).
std::vector<DeviceBehaviour> first_output_behaviours() {
    const char* brantel_dev_velocity_until_moving =
        "brantel_dev's down velocity sigma is a quarter of its error while it stands (its "
        "accelerometer-bias prior, docs/brantel_dev.md; none with a perfect IMU): judged from "
        "45 s, once the drive has moved off";
    const char* brantel_dev_velocity =
        "brantel_dev's velocity sigmas are a third to a quarter of its errors while it stands "
        "(down 3-4 cm/s off at a sigma of 1 cm/s, docs/brantel_dev.md): velocity reported, not "
        "judged";
    const char* brantel_dev_down_velocity =
        "brantel_dev's down velocity sigma is a third of its error in the figure of eight after "
        "a start in motion (3.6 cm/s off at 1.1 cm/s): velocity reported, not judged";
    const char* sarnex_rest_position =
        "SARNEX's three-sigma position at rest before its dual-antenna step (40 s) is smaller "
        "than its error (down 2.3 m off at 1.84 m, docs/sarnex.md): position reported, not judged";
    const char* sarnex_rest_heading =
        "SARNEX at rest holds its start heading (yaw 75 deg off, flagged valid with a sigma that "
        "says so) and a three-sigma position smaller than its error until its dual-antenna step, "
        "some 40 s in (README, docs/sarnex.md): judged from 45 s (the positions too, since the "
        "receivers' ECEF accuracy covers their height: 17.1 % beyond three sigma before on "
        "imu_200hz, 0.0 % now)";
    const char* sarnex_position_before_moving =
        "SARNEX's three-sigma position at rest is half its error until it has moved off (down "
        "2.3 m off at 1.06 m, docs/sarnex.md): judged from 60 s, position and velocity too, "
        "which it flags after the jump until its innovations show it back";
    const char* contradicted_for_5_s =
        "a heading given (or from the two antennas) is taken as the IMU's: once the vehicle "
        "moves (40 s) the receivers contradict the navigation, and it is flagged invalid once "
        "they have done so for 5 s (docs/simrunner.md, docs/brantel_dev.md, docs/sarnex.md): "
        "judged from 50 s";
    std::vector<DeviceBehaviour> behaviours = {
        {"garage_start", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"boat_on_waves", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"boat_on_waves", Build::sarnex_1103, 0.0, sarnex_rest_position, std::nullopt, kPosition},
        {"jump_36m_10s", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"jump_36m_10s", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"jump_50m_20s_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"jump_36m_10s_at_110s", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"jump_36m_10s_at_110s", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"jump_50m_20s_then_minutes", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"jump_36m_10s_honest", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"jump_36m_10s_honest", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"jump_12m_10s_honest", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"jump_12m_10s_honest", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"jump_50m_20s_honest", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"jump_50m_20s_honest", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"jump_45m_15s_honest_at_110s", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"jump_36m_10s_at_1m_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"jump_36m_10s_at_1m_then_minutes", Build::sarnex_1103, 60.0, sarnex_position_before_moving},
        {"garage_start", Build::sarnex_1103, 0.0,
         "SARNEX as a vertical gyro (no GNSS) while driving holds roll/pitch up to 12 deg off at "
         "sigmas under 1 deg (withheld once they move against the gyros beyond those), and its "
         "first three-sigma positions after GNSS returns are too small (docs/sarnex.md): "
         "roll/pitch and position reported, not judged",
         std::nullopt, kRollPitch | kPosition},
        {"stop_5min_without_gnss", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"stop_10min_without_gnss", Build::brantel_dev, 0.0,
         "brantel_dev's down velocity sigma is a quarter of its error while it stands "
         "(docs/brantel_dev.md), and after ten minutes at rest that velocity keeps its height "
         "0.6 m off the receivers' at a sigma of 0.15 m once it drives on, within their 1-m "
         "vertical noise: velocity and position reported, not judged",
         std::nullopt, kVelocity | kPosition},
        {"stop_20min_without_gnss", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"loss_at_rest_standing_to_the_end", Build::brantel_dev, 0.0,
         "as on stop_10min_without_gnss: its down velocity sigma is a quarter of its error while "
         "it stands (docs/brantel_dev.md), and its heights drift with it: velocity and position "
         "reported, not judged",
         std::nullopt, kVelocity | kPosition},
        {"stop_10min_without_gnss_one_hz", Build::brantel_dev, 0.0,
         "as on stop_10min_without_gnss: its down velocity sigma is a quarter of its error while "
         "it stands (docs/brantel_dev.md), and its heights drift with it: velocity and position "
         "reported, not judged",
         std::nullopt, kVelocity | kPosition},
        {"gnss_loss_80s", Build::brantel_dev, 45.0,
         brantel_dev_velocity_until_moving},
        {"satellites_none_80s_after_loops", Build::brantel_dev, 45.0,
         brantel_dev_velocity_until_moving},
        {"gnss_loss_80s_after_loops", Build::brantel_dev, 45.0,
         brantel_dev_velocity_until_moving},
        {"start_in_motion", Build::brantel_gnss_ins_dev, 90.0,
         "after a start in motion its velocity, roll/pitch and yaw lie beyond three sigma on the "
         "first turns for some 30 s (docs/simrunner.md): judged from 90 s"},
        {"start_in_motion", Build::brantel_dev, 70.0,
         "after a start in motion its first positions lie up to 7 m behind the vehicle at sigmas "
         "of 0.3 m for some 15 s (docs/brantel_dev.md): judged from 70 s, velocity reported",
         std::nullopt, kVelocity},
        {"imu_turned_heading_given", Build::brantel_gnss_ins_dev, 50.0, contradicted_for_5_s},
        {"imu_turned_heading_given", Build::brantel_dev, 50.0, contradicted_for_5_s},
        {"imu_turned_heading_given", Build::sarnex_1103, 50.0,
         "as the other builds, judged from 50 s; once the refusals have lasted 5 s, an epoch whose "
         "velocity passes the gate no longer ends them: the navigation waits for 10 s without a "
         "refusal, as after a heading from the course (77.6 deg off without the 5-s rule)"},
        {"imu_turned_with_transform", Build::sarnex_1103, 0.0, sarnex_rest_position, std::nullopt,
         kPosition},
        {"sarnex_imu_sideways_no_transform", Build::sarnex_1103, 0.0, sarnex_rest_position,
         std::nullopt, kPosition},
        // Re-cut onto the builds' period, the IMU-rate rows are the base drive: at rest each build
        // does what it does there.
        {"imu_200hz", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"imu_400hz", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt, kVelocity},
        {"imu_200hz", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt, 0u},
        {"imu_400hz", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt, 0u},
        {"gap_2s_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"gap_3s_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"gap_3s_then_minutes", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt, 0u},
        {"gap_3_5s_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"gap_3_5s_then_minutes", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt, 0u},
        {"two_gaps_10s_apart_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity,
         std::nullopt, kVelocity},
        {"two_gaps_10s_apart_then_minutes", Build::sarnex_1103, 45.0, sarnex_rest_heading,
         std::nullopt, 0u},
        {"two_gaps_30s_apart_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity,
         std::nullopt, kVelocity},
        {"two_gaps_30s_apart_then_minutes", Build::sarnex_1103, 45.0, sarnex_rest_heading,
         std::nullopt, 0u},
        {"gap_3s_at_75s_then_minutes", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"gap_3s_at_75s_then_minutes", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt,
         0u},
        {"gap_2s_then_minutes", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt, 0u},
        {"receiver_1_silent_110s", Build::brantel_dev, 0.0, brantel_dev_velocity, std::nullopt,
         kVelocity},
        {"receiver_1_silent_110s", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt, 0u},
        {"antenna_heights_up_positive", Build::sarnex_1103, 45.0, sarnex_rest_heading, std::nullopt,
         0u},
        {"mems_imu", Build::brantel_gnss_ins_dev, 0.0,
         "even with the bias uncertainties raised to the biases, its attitude and velocity sigmas "
         "are far below the errors on this drive (roll 0.65 deg off at 0.05 deg, "
         "docs/simrunner.md): reported, not judged (a sigma of 0 still is)",
         std::nullopt, kEveryQuantity},
        {"mems_imu", Build::brantel_dev, 0.0,
         "its bias priors are an order below a MEMS IMU's biases, so its sigmas are too small "
         "throughout (docs/brantel_dev.md): reported, not judged",
         std::nullopt, kEveryQuantity},
        {"mems_imu", Build::sarnex_1103, 0.0,
         "its bias states start an order below a MEMS IMU's biases, so its sigmas are too small "
         "throughout (docs/sarnex.md): reported, not judged",
         std::nullopt, kEveryQuantity},
    };
    for (const char* row : {"start_while_braking", "start_while_braking_2ms2",
                            "start_while_braking_4ms2", "start_after_gap_2s_straight",
                            "start_in_reverse_dual_antenna", "start_in_reverse_course",
                            "backing_out_of_bay", "start_in_turn_2dps",
                            "start_while_braking_receiver_1_never_heard"})
        behaviours.push_back(
            {row, Build::brantel_dev, 0.0, brantel_dev_down_velocity, std::nullopt, kVelocity});
    for (const char* row : {"quarter_hour_1hz", "quarter_hour_2hz", "quarter_hour_5hz",
                            "quarter_hour_10hz", "quarter_hour_20hz"})
        behaviours.push_back({row, Build::sarnex_1103, 45.0, sarnex_rest_heading});
    return behaviours;
}

}  // namespace

const DeviceBehaviour* device_behaviour(const std::string& condition, Build build) {
    for (const DeviceBehaviour& d : kJudgedByDevice)
        if (condition == d.condition && build == d.build) return &d;
    static const std::vector<DeviceBehaviour> first_output = first_output_behaviours();
    for (const DeviceBehaviour& d : first_output)
        if (condition == d.condition && build == d.build) return &d;
    return nullptr;
}

const AwaitedMend* awaited_mend(const std::string& condition, Build build) {
    for (const AwaitedMend& m : kAwaitingMend)
        if (condition == m.condition && build == m.build) return &m;
    return nullptr;
}

}  // namespace condition_matrix
