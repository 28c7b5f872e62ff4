// Given drives generated with raw carrier-phase observations of the primary receiver, when
// simrunner replays them with "Enable Tight Coupling" on, then a delta-range set aids the filter
// at every 0.2-s GNSS epoch, one residual stream per satellite signal under its label, and the
// solution stays on the truth as with loosely coupled aiding. Through a stretch in which the
// receivers track only three satellites and so report no fix, no GNSS update reaches the filter
// at all: the engine needs the receiver's position for the satellite geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scenarios/replayed_drive.h"

namespace scenario_test {
namespace {

constexpr int delta_range = 5;
constexpr int clock_drift = 7;
constexpr double receiver_epoch_s = 0.2;
// Three satellites from 30 s to 40 s, while the vehicle turns.
constexpr double sparse_from_s = 30.0;
constexpr double sparse_to_s = 40.0;

nlohmann::json tightly_coupled(bool on) {
    nlohmann::json f = gnss_aided();
    f["Enable Tight Coupling"] = on;
    return f;
}

nlohmann::json sparse_sky() {
    nlohmann::json s = dual_antenna_60s();
    s["gnss"]["tracking_limits"] =
        nlohmann::json::array({{{"start_s", sparse_from_s},
                                {"duration_s", sparse_to_s - sparse_from_s},
                                {"satellites", 3}}});
    return s;
}

const ReplayedDrive& run_of(bool tight, bool sparse) {
    const std::string name =
        std::string(tight ? "tight" : "loose") + (sparse ? "_sparse" : "_full");
    return replay_once(
        Replay{name, sparse ? sparse_sky() : dual_antenna_60s(), tightly_coupled(tight), {}});
}

// The times (s after the drive start) at which any stream of one update kind logged a record,
// and whether every record of it was active.
struct Logged {
    std::set<double> times_s;
    std::size_t records = 0;
    std::size_t active = 0;
};

Logged logged(const ReplayedDrive& run, int type_id) {
    Logged l;
    const double start_s = drive_start_gps_s(run.truth);
    for (const auto& entry : residual_streams(run.residuals, type_id)) {
        const auto& data = entry["data"];
        for (std::size_t i = 0; i < data["active"].size(); ++i) {
            const double t = data["external_timestamps_ns"][i].get<double>() * 1e-9 - start_s;
            l.times_s.insert(std::round(t / 0.01) * 0.01);
            ++l.records;
            if (data["active"][i].get<int>() != 0) ++l.active;
        }
    }
    return l;
}

std::size_t count_between(const std::set<double>& times, double from_s, double to_s) {
    return static_cast<std::size_t>(std::count_if(
        times.begin(), times.end(), [&](double t) { return t >= from_s && t < to_s; }));
}

// Given the full sky, when tight coupling is on, then every GNSS epoch from the first to the
// last brings a delta-range set that is applied, the GNSS velocity and clock drift are only
// monitored, and the velocity holds the truth far closer than with loose coupling.
TEST(TightCouplingDrive, DeltaRangeSetsAidTheFilterEveryEpoch) {
    const ReplayedDrive& tight = run_of(true, false);
    const ReplayedDrive& loose = run_of(false, false);
    ASSERT_EQ(tight.exit_code, 0) << tight.console_error;
    ASSERT_EQ(loose.exit_code, 0) << loose.console_error;

    const Logged sets = logged(tight, delta_range);
    ASSERT_GT(sets.times_s.size(), 200U);
    EXPECT_EQ(sets.active, sets.records);
    std::size_t gaps = 0;
    for (auto it = std::next(sets.times_s.begin()); it != sets.times_s.end(); ++it)
        if (std::fabs(*it - *std::prev(it) - receiver_epoch_s) > 1e-6) ++gaps;
    EXPECT_EQ(gaps, 0U);
    EXPECT_EQ(logged(tight, gnss_ned_velocity).active, 0U);
    EXPECT_EQ(logged(tight, clock_drift).active, 0U);
    // With tight coupling off the same sets are evaluated but not applied.
    const Logged monitored = logged(loose, delta_range);
    EXPECT_EQ(monitored.records, sets.records);
    EXPECT_EQ(monitored.active, 0U);

    const auto with = navigation_errors(tight);
    const auto without = navigation_errors(loose);
    const double speed_tight = worst(with, 15.0, 60.0, speed);
    const double speed_loose = worst(without, 15.0, 60.0, speed);
    RecordProperty("worst_speed_tight_m_s", std::to_string(speed_tight));
    RecordProperty("worst_speed_loose_m_s", std::to_string(speed_loose));
    RecordProperty("worst_yaw_tight_deg", std::to_string(worst(with, 15.0, 60.0, yaw) / deg));
    ASSERT_GE(speed_tight, 0.0) << "no velocity output";
    // Carrier-phase rates are far finer than the receiver's velocity (0.05 m/s noise).
    EXPECT_LT(speed_tight, 0.05);
    EXPECT_LT(speed_tight, 0.5 * speed_loose);
    EXPECT_LT(worst(with, 15.0, 60.0, horizontal), 1.5);
    EXPECT_LT(worst(with, 15.0, 60.0, yaw), 0.5 * deg);
}

// Given the full sky, when tight coupling is on, then each delta-range stream is one satellite
// signal of the drive: its label names a GPS or Galileo satellite and one of the drive's signals,
// each label once.
TEST(TightCouplingDrive, ResidualStreamsCarryTheSatelliteLabels) {
    const ReplayedDrive& tight = run_of(true, false);
    ASSERT_EQ(tight.exit_code, 0) << tight.console_error;
    const std::set<int> signals = {1, 7, 64, 75};  // GPS L1 C/A, L2 CL, Galileo E1 C, E5b Q
    std::set<std::uint32_t> labels;
    const auto streams = residual_streams(tight.residuals, delta_range);
    ASSERT_GT(streams.size(), 8U);
    for (const auto& entry : streams) {
        EXPECT_EQ(entry.value("source_id", 0), antenna_1);
        const std::uint32_t label = entry.value("subgroup_label", 0U);
        EXPECT_TRUE(labels.insert(label).second) << "label " << label << " twice";
        const int gnss_id = static_cast<int>(label & 0xFF);
        const int signal_id = static_cast<int>((label >> 8) & 0xFF);
        const int satellite_id = static_cast<int>(label >> 16);
        EXPECT_TRUE(gnss_id == 1 || gnss_id == 3) << label;
        EXPECT_EQ(signals.count(signal_id), 1U) << label;
        EXPECT_GT(satellite_id, 0) << label;
        // GPS signals on GPS satellites, Galileo signals on Galileo ones.
        EXPECT_EQ(gnss_id == 1, signal_id < 64) << label;
    }
}

// Given a stretch of three satellites, in which the receivers report no fix, when the drive is
// replayed with tight coupling on or off, then neither loosely coupled updates nor delta ranges
// reach the filter there (the dual-antenna engine has no receiver position to form the
// satellite geometry from), the filter coasts, and once the fix returns both kinds of update
// resume at once and the solution comes back to the truth.
TEST(TightCouplingDrive, ThreeSatelliteStretchWithoutAFixBringsNoGnssUpdate) {
    for (const bool tight : {true, false}) {
        SCOPED_TRACE(tight ? "tight coupling on" : "tight coupling off");
        const ReplayedDrive& run = run_of(tight, true);
        ASSERT_EQ(run.exit_code, 0) << run.console_error;
        const Logged positions = logged(run, gnss_llh_position);
        const Logged sets = logged(run, delta_range);
        EXPECT_EQ(count_between(positions.times_s, sparse_from_s, sparse_to_s), 0U);
        EXPECT_EQ(count_between(logged(run, gnss_ned_velocity).times_s, sparse_from_s, sparse_to_s),
                  0U);
        EXPECT_EQ(count_between(sets.times_s, sparse_from_s + receiver_epoch_s, sparse_to_s), 0U);
        EXPECT_GT(count_between(positions.times_s, sparse_to_s, sparse_to_s + 1.0), 3U);
        EXPECT_GT(count_between(sets.times_s, sparse_to_s + receiver_epoch_s, sparse_to_s + 1.0),
                  3U);

        const auto errors = navigation_errors(run);
        const double coasting = worst(errors, sparse_from_s, sparse_to_s, horizontal);
        const double recovered = worst(errors, sparse_to_s + 10.0, 60.0, horizontal);
        RecordProperty(tight ? "coasting_tight_m" : "coasting_loose_m", std::to_string(coasting));
        RecordProperty(tight ? "recovered_tight_m" : "recovered_loose_m",
                       std::to_string(recovered));
        ASSERT_GE(coasting, 0.0);
        EXPECT_LT(coasting, 5.0);
        EXPECT_LT(recovered, 1.5);
    }
}

}  // namespace
}  // namespace scenario_test
