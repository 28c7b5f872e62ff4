// Given drives generated with a known truth, biased, scaled and noisy IMU increments and noisy
// GNSS, when simrunner replays them with GNSS position and velocity aiding, then the output
// holds the truth within the GNSS noise, rides out an outage and recovers, and shrugs off a
// single jump; the residual JSON and the aiding summary show what each update did.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <set>

#include "scenarios/replayed_drive.h"
#include "support/case_name.h"

namespace scenario_test {
namespace {

using case_name::PrintTo;

constexpr std::uint8_t received = 0x01;
constexpr std::uint8_t processed = 0x02;
constexpr std::uint8_t rejected = 0x04;

// Two minutes of turns both ways, climbs and stops, so that every bias axis is seen. The filter
// integrates without the Earth's rotation and its gyro biases take that rate in; at 80° north
// the rate lies nearly along the vertical, so it stays one constant in body axes however the
// vehicle turns, and the biases have one value to reach.
nlohmann::json drive_120s() {
    nlohmann::json s = drive_60s();
    s["name"] = "120 s of turns and climbs";
    s["start"]["latitude_deg"] = 80.0;
    s["segments"] = nlohmann::json::parse(R"([
        {"type": "static", "duration_s": 10},
        {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 12},
        {"type": "turn", "duration_s": 10, "rate_deg_s": 9},
        {"type": "climb", "duration_s": 10, "height_change_m": 4},
        {"type": "turn", "duration_s": 10, "rate_deg_s": -10},
        {"type": "constant_speed", "duration_s": 5},
        {"type": "turn", "duration_s": 10, "rate_deg_s": 12},
        {"type": "turn", "duration_s": 10, "rate_deg_s": -12},
        {"type": "climb", "duration_s": 10, "height_change_m": -4},
        {"type": "turn", "duration_s": 10, "rate_deg_s": 9},
        {"type": "constant_speed", "duration_s": 8},
        {"type": "accelerate", "duration_s": 9, "target_speed_m_s": 0},
        {"type": "static", "duration_s": 10}
    ])");
    return s;
}

// 90 s whose middle is steady driving, long enough for a 30-s outage while the vehicle moves.
nlohmann::json drive_90s() {
    nlohmann::json s = drive_60s();
    s["name"] = "90 s with a long middle";
    s["segments"] = moving_segments();
    s["segments"].push_back({{"type", "constant_speed"}, {"duration_s", 10}});
    s["segments"].push_back({{"type", "accelerate"}, {"duration_s", 9}, {"target_speed_m_s", 0}});
    return s;
}

struct GnssNoise {
    double horizontal_m;  // one sigma per axis
    double vertical_m;
    double velocity_m_s;
};

GnssNoise noise_of(const nlohmann::json& scenario) {
    const auto& g = scenario["gnss"];
    return {g["horizontal_noise_m"], g["vertical_noise_m"], g["velocity_noise_m_s"]};
}

const ReplayedDrive& gnss_aided_120s() {
    static const ReplayedDrive run = replay(Replay{"gnss_120s", drive_120s(), gnss_aided(), {}});
    return run;
}

TEST(GnssAidedDrive, PositionStaysWithinTheGnssNoiseWhileVelocityAndAttitudeSettle) {
    const ReplayedDrive& run = gnss_aided_120s();
    ASSERT_EQ(run.exit_code, 0) << run.console_error;
    const auto errors = navigation_errors(run);
    const GnssNoise noise = noise_of(drive_120s());

    // Full navigation starts about 10 s into the drive, at the first fixes after alignment.
    const double h = worst(errors, 12.0, 120.0, horizontal);
    const double v = worst(errors, 12.0, 120.0, vertical);
    RecordProperty("worst_horizontal_m", std::to_string(h));
    RecordProperty("worst_vertical_m", std::to_string(v));
    ASSERT_GE(h, 0.0) << "no valid position output";
    EXPECT_LT(h, 3.0 * noise.horizontal_m);
    EXPECT_LT(v, 3.0 * noise.vertical_m);

    // As the biases are learnt the errors of the last 30 s fall below those of the first 30 s.
    const double speed_late = worst(errors, 90.0, 120.0, speed);
    const double tilt_early = worst(errors, 12.0, 42.0, tilt);
    const double tilt_late = worst(errors, 90.0, 120.0, tilt);
    const double yaw_early = worst(errors, 12.0, 42.0, yaw);
    const double yaw_late = worst(errors, 90.0, 120.0, yaw);
    RecordProperty("tilt_late_deg", std::to_string(tilt_late / deg));
    RecordProperty("yaw_late_deg", std::to_string(yaw_late / deg));
    EXPECT_LT(speed_late, 3.0 * noise.velocity_m_s);
    EXPECT_LT(tilt_late, 0.1 * deg);
    EXPECT_LT(yaw_late, 0.5 * deg);
    EXPECT_LT(tilt_late, 0.5 * tilt_early);
    EXPECT_LT(yaw_late, 0.5 * yaw_early);
}

// The Earth's rotation in the body axes of a vehicle at rest with the given attitude.
std::array<double, 3> earth_rate_in_body(double latitude, double roll, double pitch, double yaw) {
    constexpr double earth_rate = 7.292115e-5;
    const double n = earth_rate * std::cos(latitude);
    const double d = -earth_rate * std::sin(latitude);
    // North-east-down to body: yaw, then pitch, then roll.
    const double x1 = n * std::cos(yaw);
    const double y1 = -n * std::sin(yaw);
    const double x2 = x1 * std::cos(pitch) - d * std::sin(pitch);
    const double z2 = x1 * std::sin(pitch) + d * std::cos(pitch);
    return {x2, y1 * std::cos(roll) + z2 * std::sin(roll),
            -y1 * std::sin(roll) + z2 * std::cos(roll)};
}

TEST(GnssAidedDrive, EstimatedBiasesReachTheInjectedOnesWithinThreeReportedSigmas) {
    const ReplayedDrive& run = gnss_aided_120s();
    ASSERT_EQ(run.exit_code, 0) << run.console_error;
    ASSERT_FALSE(run.out.filter_accel_bias.samples.empty());
    const auto& injected = run.truth.imu;
    const auto& last = run.truth.rows.back();
    const auto earth = earth_rate_in_body(last.latitude_deg * deg, last.roll_deg * deg,
                                          last.pitch_deg * deg, last.yaw_deg * deg);

    const auto& accel = run.out.filter_accel_bias.samples.back().second;
    const auto& accel_sigma = run.out.filter_accel_bias_uncertainty.samples.back().second;
    const auto& gyro = run.out.filter_gyro_bias.samples.back().second;
    const auto& gyro_sigma = run.out.filter_gyro_bias_uncertainty.samples.back().second;
    ASSERT_NE(accel.valid_flags, 0);
    ASSERT_NE(gyro.valid_flags, 0);

    struct Axis {
        const char* name;
        double estimate;
        double sigma;
        double truth;
    };
    const Axis axes[] = {
        {"accel x", accel.bias.x, accel_sigma.bias_uncert.x, injected.accel_bias_m_s2.x},
        {"accel y", accel.bias.y, accel_sigma.bias_uncert.y, injected.accel_bias_m_s2.y},
        {"accel z", accel.bias.z, accel_sigma.bias_uncert.z, injected.accel_bias_m_s2.z},
        {"gyro x", gyro.bias.x, gyro_sigma.bias_uncert.x, injected.gyro_bias_rad_s.x + earth[0]},
        {"gyro y", gyro.bias.y, gyro_sigma.bias_uncert.y, injected.gyro_bias_rad_s.y + earth[1]},
        {"gyro z", gyro.bias.z, gyro_sigma.bias_uncert.z, injected.gyro_bias_rad_s.z + earth[2]},
    };
    for (const Axis& a : axes) {
        EXPECT_GT(a.sigma, 0.0) << a.name;
        // The sigma must have shrunk well below the bias itself, or the check says nothing.
        EXPECT_LT(a.sigma, std::fabs(a.truth)) << a.name;
        EXPECT_NEAR(a.estimate, a.truth, 3.0 * a.sigma) << a.name;
    }
}

// Rows per record of each stream the GNSS drive logs, and whether the stream's factors are
// applied with the settings of that drive.
struct StreamCase {
    int source_id;
    int type_id;
    std::size_t rows;
    bool applied;
};

TEST(GnssAidedDrive, TheResidualJsonHoldsEveryExercisedStreamWithItsFields) {
    const ReplayedDrive& run = gnss_aided_120s();
    ASSERT_EQ(run.exit_code, 0) << run.console_error;
    ASSERT_TRUE(run.residuals.is_array());

    const StreamCase cases[] = {
        {antenna_1, gnss_llh_position, 3, true},
        {antenna_1, gnss_ned_velocity, 3, true},
        {0, 9, 1, false},    // pressure, switched off: monitored
        {0, 10, 1, false},   // magnetometer, switched off: monitored
        {0, 11, 2, false},   // gravity tilt, off in full navigation
        {9, 12, 3, false},   // wheeled-vehicle constraint, switched off
        {10, 12, 3, false},  // odometer, switched off
    };
    const std::set<std::string> entry_keys = {"data", "source_id", "type_id"};
    const char* vectors[] = {"adaptive_residuals", "measurement_errors", "raw_residuals",
                             "whitened_measurement_errors"};
    for (const StreamCase& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source_id) + " type " +
                     std::to_string(c.type_id));
        const nlohmann::json& entry = residual_stream(run.residuals, c.source_id, c.type_id);
        ASSERT_TRUE(entry.is_object());
        std::set<std::string> keys;
        for (const auto& item : entry.items()) keys.insert(item.key());
        EXPECT_EQ(keys, entry_keys);  // subgroup label 0 is left out
        const nlohmann::json& data = entry["data"];
        ASSERT_EQ(data.size(), 7U);
        const std::size_t n = data["active"].size();
        // About five epochs a second over most of the drive.
        EXPECT_GT(n, 100U);
        for (const char* v : vectors) {
            ASSERT_EQ(data[v].size(), n) << v;
            for (const auto& record : data[v]) EXPECT_EQ(record.size(), c.rows) << v;
        }
        ASSERT_EQ(data["internal_timestamps_ns"].size(), n);
        ASSERT_EQ(data["external_timestamps_ns"].size(), n);
        // The records of full navigation, the last among them, are applied as the settings
        // say (gravity tilt runs applied before, while the filter only holds its attitude).
        EXPECT_EQ(data["active"].back().get<int>(), c.applied ? 1 : 0);
        // Internal times advance epoch by epoch; external times are GPS times once the clock
        // model is aligned, within the drive: week 2300, from 345,600 s into it.
        const std::int64_t drive_start_ns = (2300LL * 604800 + 345600) * 1'000'000'000LL;
        const auto last_external = data["external_timestamps_ns"].back().get<std::int64_t>();
        EXPECT_GE(last_external, drive_start_ns);
        EXPECT_LE(last_external, drive_start_ns + 121'000'000'000LL);
        for (std::size_t i = 1; i < n; ++i) {
            EXPECT_GT(data["internal_timestamps_ns"][i].get<std::int64_t>(),
                      data["internal_timestamps_ns"][i - 1].get<std::int64_t>());
            EXPECT_GE(data["external_timestamps_ns"][i].get<std::int64_t>(),
                      data["external_timestamps_ns"][i - 1].get<std::int64_t>());
        }
    }
}

// The summary entries of one source in the output series, in the order written.
std::vector<zeb::data_filter::AidingMeasurementSummary> summaries_of(const ZEB_Data& out,
                                                                     int source) {
    std::vector<zeb::data_filter::AidingMeasurementSummary> entries;
    for (const auto& [time, list] : out.filter_aiding_measurement_summary.samples) {
        for (const auto& e : list) {
            if (e.source == source) entries.push_back(e);
        }
    }
    return entries;
}

TEST(GnssAidedDrive, TheAidingSummaryReachesTheOutputSeriesOncePerEntry) {
    const ReplayedDrive& run = gnss_aided_120s();
    ASSERT_EQ(run.exit_code, 0) << run.console_error;
    // Each entry is written once, in the first output that holds it.
    std::set<double> summary_times;
    for (const auto& sample : run.out.filter_aiding_measurement_summary.samples)
        summary_times.insert(sample.first);
    std::size_t full_navigation = 0;
    std::size_t with_summary = 0;
    for (const auto& [time, status] : run.out.filter_status.samples) {
        if (status.filter_state != 4) continue;
        ++full_navigation;
        with_summary += summary_times.count(time);
    }
    EXPECT_GT(full_navigation, 900U);
    // An output follows each of the receiver's five epochs a second.
    EXPECT_GT(with_summary, 500U);
    const auto entries = summaries_of(run.out, antenna_1);
    // Position and velocity samples of receiver 1, five a second.
    EXPECT_GT(entries.size(), 500U);
    // Written once each, in the order of their updates: a list repeated from an earlier
    // output would step back in time.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        ASSERT_GE(entries[i].time_of_week, entries[i - 1].time_of_week) << "entry " << i;
    }
    for (const auto& e : entries) {
        EXPECT_GE(e.time_of_week, 345600.0F);
        EXPECT_LE(e.time_of_week, 345721.0F);
        EXPECT_EQ(e.indicator & (received | processed), received | processed);
        EXPECT_EQ(e.indicator & rejected, 0) << "at " << e.time_of_week;
    }
}

struct OutageCase {
    const char* name;
    bool recorded;  // the receivers report no fix; otherwise the simulation's outage setting
};

class GnssOutage : public ::testing::TestWithParam<OutageCase> {};

TEST_P(GnssOutage, DriftStaysBoundedAndTheFilterRecovers) {
    nlohmann::json scenario = drive_90s();
    nlohmann::json simulation = nlohmann::json::object();
    if (GetParam().recorded) {
        scenario["gnss"]["outages"] = {{{"start_s", 30.0}, {"duration_s", 30.0}}};
    } else {
        simulation = {{"GNSS Outage Enabled", true},
                      {"GNSS Outage Start Time", 30.0},
                      {"GNSS Outage Stop Time", 60.0}};
    }
    const ReplayedDrive run = replay(
        Replay{std::string("outage_") + GetParam().name, scenario, gnss_aided(), simulation});
    ASSERT_EQ(run.exit_code, 0) << run.console_error;
    const auto errors = navigation_errors(run);
    const GnssNoise noise = noise_of(scenario);

    const double before = worst(errors, 15.0, 30.0, horizontal);
    const double during = worst(errors, 30.0, 60.0, horizontal);
    const double after = worst(errors, 65.0, 90.0, horizontal);
    RecordProperty("drift_m", std::to_string(during));
    EXPECT_LT(before, 3.0 * noise.horizontal_m);
    // Free-inertial at 12 m/s for 30 s with what the filter has learnt: a tenth of a degree of
    // tilt alone gives about 8 m, a few tenths of a degree of heading a few metres more.
    EXPECT_GT(during, 3.0 * noise.horizontal_m) << "the outage did not take the GNSS away";
    EXPECT_LT(during, 20.0);
    EXPECT_LT(worst(errors, 30.0, 60.0, vertical), 3.0 * noise.vertical_m);
    // Five seconds after the fixes return the filter is back within the GNSS noise.
    EXPECT_LT(after, 3.0 * noise.horizontal_m);
    EXPECT_LT(worst(errors, 65.0, 90.0, speed), 3.0 * noise.velocity_m_s);
}

INSTANTIATE_TEST_SUITE_P(Outages, GnssOutage,
                         ::testing::Values(OutageCase{"recorded", true},
                                           OutageCase{"simulated", false}),
                         case_name::ByName());

TEST(GnssJump, AFiftyMetreJumpIsDeWeightedAndShowsInTheResidualJsonAndTheSummary) {
    nlohmann::json scenario = drive_60s();
    scenario["gnss"]["jumps"] = {{{"at_s", 40.0}, {"offset_ned_m", {50.0, 0.0, 0.0}}}};
    const ReplayedDrive run = replay(Replay{"jump", scenario, gnss_aided(), {}});
    ASSERT_EQ(run.exit_code, 0) << run.console_error;
    const auto errors = navigation_errors(run);
    const GnssNoise noise = noise_of(scenario);
    EXPECT_LT(worst(errors, 15.0, 60.0, horizontal), 3.0 * noise.horizontal_m);

    const auto& stream = residual_stream(run.residuals, antenna_1, gnss_llh_position);
    ASSERT_TRUE(stream.is_object());
    const auto& data = stream["data"];
    int jumps = 0;
    for (std::size_t i = 0; i < data["measurement_errors"].size(); ++i) {
        const double north = data["measurement_errors"][i][0];
        if (std::fabs(north) < 10.0 * noise.horizontal_m) continue;
        ++jumps;
        EXPECT_NEAR(north, 50.0, 3.0 * noise.horizontal_m);
        EXPECT_EQ(data["active"][i].get<int>(), 1);
        const double raw = data["raw_residuals"][i][0];
        const double adaptive = data["adaptive_residuals"][i][0];
        // The nominal post-fit residual is large; the adapted weight leaves almost nothing.
        EXPECT_GT(std::fabs(raw), 5.0);
        EXPECT_LT(std::fabs(adaptive), 0.1 * std::fabs(raw));
    }
    EXPECT_EQ(jumps, 1);

    int flagged = 0;
    for (const auto& e : summaries_of(run.out, antenna_1)) {
        if ((e.indicator & rejected) == 0) continue;
        ++flagged;
        EXPECT_NEAR(e.time_of_week, 345640.0F, 0.1F);
    }
    EXPECT_EQ(flagged, 1);
}

}  // namespace
}  // namespace scenario_test
