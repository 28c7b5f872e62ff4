// Given a drive whose recorder pauses and whose device time steps forward, when its recording
// is read back, then the packet times show the lost span and the step, the receivers' own
// times do not step, what was due in the pause follows it, and the truth goes on throughout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace drivegen {
namespace {

struct RecorderDrive {
    Scenario scenario;
    testing::CollectedDrive collected;
    std::unique_ptr<ZEB_Data> data = std::make_unique<ZEB_Data>();
    std::int64_t device_filter_packets = 0;
    double start_s = 0.0;  // GPS seconds of the drive start
};

// 12 s of the 60-s drive; the recorder loses 3.0 s to 4.5 s, and its time stamps step 0.5 s
// ahead at 8 s. Ephemerides every second, the device filter's output at 10 Hz.
const RecorderDrive& recorder_drive() {
    static const RecorderDrive drive = [] {
        RecorderDrive d;
        Scenario& s = d.scenario;
        s = testing::without_noise_or_errors(testing::load_example("dual_antenna_60s.json"));
        s.segments.resize(2);
        s.segments[1].duration_s = 12.0 - s.segments[0].duration_s;
        s.gnss.raw.signals = {zeb::data_gnss::GnssSignalId::GPS_L1CA};
        s.gnss.raw.ephemeris_interval_s = 1.0;
        s.device_filter.rate_hz = 10.0;
        s.recorder.pauses = {RecorderPause{3.0, 1.5}};
        s.recorder.time_steps = {RecorderTimeStep{8.0, 500}};
        d.start_s =
            s.start.gps_week * 604800.0 + static_cast<double>(s.start.time_of_week_ms) * 1e-3;
        const std::string path = testing::temp_path("recorder_faults.bin");
        {
            ZebRecordingWriter writer(path);
            writer.write_device_filter(s.device_filter.rate_hz);
            EXPECT_TRUE(generate_drive(s, {&d.collected, &writer}));
            EXPECT_TRUE(writer.close()) << writer.error();
            d.device_filter_packets = writer.device_filter_packets();
        }
        EXPECT_TRUE(d.data->load_binary_file(path, {}));
        std::remove(path.c_str());
        return d;
    }();
    return drive;
}

TEST(RecorderFaults, SensorPacketTimesShowThePauseAndTheStep) {
    const RecorderDrive& d = recorder_drive();
    ASSERT_DOUBLE_EQ(d.scenario.duration_s(), 12.0);
    const auto& series = d.data->delta_theta;
    ASSERT_EQ(series.size(), 1200u - 150u);
    EXPECT_EQ(d.data->statistics.sensor_bad_packets, 0u);
    std::vector<std::pair<double, double>> gaps;  // (time before, gap)
    for (std::uint64_t k = 1; k < series.size(); ++k) {
        const double gap = series.time_at_index(k) - series.time_at_index(k - 1);
        if (std::fabs(gap - 0.01) > 1e-6) gaps.push_back({series.time_at_index(k - 1), gap});
    }
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_NEAR(gaps[0].first - d.start_s, 2.99, 1e-6);
    EXPECT_NEAR(gaps[0].second, 1.51, 1e-6) << "the pause: 4.50 follows 2.99";
    EXPECT_NEAR(gaps[1].first - d.start_s, 7.99, 1e-6);
    EXPECT_NEAR(gaps[1].second, 0.51, 1e-6) << "the step: 8.00 stamped 8.50";
    EXPECT_NEAR(series.time_at_index(series.size() - 1) - d.start_s, 12.5, 1e-6);
    // Every step moved on in the truth, recorded or not.
    ASSERT_EQ(d.collected.truth.size(), 1201u);
    int unrecorded = 0;
    for (const TruthRecord& t : d.collected.truth) unrecorded += t.recorded ? 0 : 1;
    EXPECT_EQ(unrecorded, 150);
    // The device filter's output: 0.0 to 7.9 s less the 15 in the pause, then 8.0 to 12.0 s.
    EXPECT_EQ(d.device_filter_packets, 80 - 15 + 41);
}

TEST(RecorderFaults, ReceiverTimesShowThePauseButNotTheStep) {
    const RecorderDrive& d = recorder_drive();
    for (int r = 0; r < 2; ++r) {
        const auto& series = d.data->gnss_gps_timestamp[r];
        ASSERT_EQ(series.size(), 60u - 8u) << r;  // 5 Hz for 12 s, less 3.0 to 4.4 s
        for (std::uint64_t i = 0; i < series.size(); ++i) {
            const double t = series.time_at_index(i) - d.start_s;
            EXPECT_FALSE(t > 2.9 && t < 4.5) << t;
            EXPECT_NEAR(t * 5.0, std::round(t * 5.0), 1e-6) << "on the receiver's own epochs";
        }
    }
    // Ephemerides every second, the one due at 3.2 s logged at the first epoch after the pause.
    std::vector<double> logged;
    for (const EphemerisSet& e : d.collected.ephemerides)
        logged.push_back(static_cast<double>(e.time_of_week_ms - d.scenario.start.time_of_week_ms) *
                         1e-3);
    ASSERT_GE(logged.size(), 4u);
    EXPECT_NEAR(logged[0], 0.2, 1e-9);
    EXPECT_NEAR(logged[2], 2.2, 1e-9);
    EXPECT_NEAR(logged[3], 4.6, 1e-9);
    EXPECT_EQ(d.collected.raw.size(), d.collected.gnss.size());
}

// The order in which a recorder receives the records: each sensor record's device time, each
// receiver solution's own GPS time, as offsets from the drive start.
struct ArrivalOrder : DriveSink {
    double start_s = 0.0;
    double last_device_s = -1.0;
    // Receiver 1's epochs: (GPS time, device time of the sensor record before it).
    std::vector<std::pair<double, double>> receiver_1;
    std::vector<double> device_s;
    bool on_sensor(const SensorRecord& r) override {
        last_device_s = r.time.seconds() - start_s;
        device_s.push_back(last_device_s);
        return true;
    }
    bool on_gnss(const GnssSolution& g) override {
        const double gps = g.gps_week * 604800.0 + static_cast<double>(g.time_of_week_ms) * 1e-3;
        if (g.receiver == 1) receiver_1.push_back({gps - start_s, last_device_s});
        return true;
    }
};

// 12 s, 10-Hz receivers; the device's clock 2 s ahead until it is set to GPS time at 5 s, two
// epochs 0.25 s late at 8 s.
ArrivalOrder clock_drive() {
    Scenario s = testing::without_noise_or_errors(testing::load_example("dual_antenna_60s.json"));
    s.segments.resize(2);
    s.segments[1].duration_s = 12.0 - s.segments[0].duration_s;
    s.gnss.raw.enabled = false;
    s.gnss.period_ms = 100;
    s.recorder.clock_offset_ms = 2000;
    s.recorder.clock_synchronised_at_s = 5.0;
    s.recorder.late_epochs = {RecorderLateEpochs{8.0, 2, 250}};
    ArrivalOrder order;
    order.start_s =
        s.start.gps_week * 604800.0 + static_cast<double>(s.start.time_of_week_ms) * 1e-3;
    EXPECT_TRUE(generate_drive(s, {&order}));
    return order;
}

TEST(RecorderClock, AheadFromTheStartUntilSetToGpsTime) {
    const ArrivalOrder order = clock_drive();
    ASSERT_EQ(order.device_s.size(), 1200u);
    EXPECT_NEAR(order.device_s.front(), 2.01, 1e-6) << "2 s ahead from the first sample";
    EXPECT_NEAR(order.device_s[498], 6.99, 1e-6) << "4.99 s, the last sample before the setting";
    EXPECT_NEAR(order.device_s[499], 5.0, 1e-6) << "5 s on GPS time";
    EXPECT_NEAR(order.device_s.back(), 12.0, 1e-6);
}

// A clock disciplined to GPS time: steps of whole milliseconds either way and a jitter about the
// grid move the sensor stamps only; the truth stays on GPS time, and the jitter is the seed's.
TEST(RecorderClock, MillisecondStepsBothWaysAndJitterMoveOnlyTheSensorStamps) {
    auto stamps_of = [](std::uint64_t seed) {
        Scenario s =
            testing::without_noise_or_errors(testing::load_example("dual_antenna_60s.json"));
        s.segments.resize(1);
        s.segments[0].duration_s = 4.0;
        s.seed = seed;
        s.recorder.time_steps = {RecorderTimeStep{1.0, 3}, RecorderTimeStep{2.0, -15}};
        s.recorder.stamp_jitter = {3.0, 1};
        testing::CollectedDrive drive;
        EXPECT_TRUE(generate_drive(s, {&drive}));
        std::vector<std::int64_t> offsets_ms;  // sensor stamp minus the truth's time, step by step
        for (std::size_t k = 0; k < drive.sensors.size(); ++k) {
            const RecordTime& sensor = drive.sensors[k].time;
            const RecordTime& truth = drive.truth[k + 1].time;
            EXPECT_EQ(drive.truth[k + 1].device_time_ahead_ms, k + 1 >= 200   ? -12
                                                               : k + 1 >= 100 ? 3
                                                                              : 0);
            offsets_ms.push_back((sensor.week - truth.week) * 604800000LL + sensor.time_of_week_ms -
                                 truth.time_of_week_ms);
        }
        return offsets_ms;
    };
    const std::vector<std::int64_t> offsets = stamps_of(7);
    ASSERT_EQ(offsets.size(), 400u);
    EXPECT_EQ(offsets[98], 0);
    EXPECT_EQ(offsets[99], 3) << "the stamp at 1 s runs 3 ms ahead: 13 ms after the one before";
    EXPECT_EQ(offsets[199], -12) << "15 ms back at 2 s: 5 ms before the one before";
    EXPECT_EQ(offsets[298], -12);
    int seen[3] = {0, 0, 0};
    for (std::size_t k = 299; k < offsets.size(); ++k) {
        ASSERT_LE(std::llabs(offsets[k] + 12), 1) << k;
        ++seen[offsets[k] + 13];
    }
    for (int count : seen) EXPECT_GT(count, 20) << "every jitter of -1, 0, 1 ms is drawn";
    EXPECT_EQ(stamps_of(7), offsets);
    EXPECT_NE(stamps_of(8), offsets);
}

TEST(RecorderClock, LateEpochsComeBehindTheSensorRecordOfTheirLateness) {
    const ArrivalOrder order = clock_drive();
    ASSERT_EQ(order.receiver_1.size(), 120u) << "none lost, none twice";
    std::vector<std::pair<double, double>> off_time;  // (GPS time, how late)
    for (std::size_t i = 0; i < order.receiver_1.size(); ++i) {
        const auto [gps, device] = order.receiver_1[i];
        if (i > 0) {
            EXPECT_GT(gps, order.receiver_1[i - 1].first) << "in the receiver's order";
        }
        const double late = device - gps;
        if (gps > 5.0 && std::fabs(late) > 1e-6) off_time.push_back({gps, late});
    }
    // 8.0 and 8.1 s come in 0.25 s late, 8.2 and 8.3 s behind them, then on time again.
    const std::vector<std::pair<double, double>> expected = {
        {8.0, 0.25}, {8.1, 0.25}, {8.2, 0.15}, {8.3, 0.05}};
    ASSERT_EQ(off_time.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(off_time[i].first, expected[i].first, 1e-6);
        EXPECT_NEAR(off_time[i].second, expected[i].second, 1e-6) << off_time[i].first;
    }
}

TEST(RecorderClock, BehindGpsTimeAcrossTheWeekStart) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("dual_antenna_60s.json"));
    s.segments.resize(1);
    s.segments[0].duration_s = 1.0;
    s.start.gps_week = 2300;
    s.start.time_of_week_ms = 500;
    s.recorder.clock_offset_ms = -2000;
    ArrivalOrder order;
    EXPECT_TRUE(generate_drive(s, {&order}));
    ASSERT_FALSE(order.device_s.empty());
    EXPECT_NEAR(order.device_s.front() + order.start_s, 2299 * 604800.0 + 604798.51, 1e-6);
}

// Given the 60-s drive recorded only from 20 s on ("recorder": {"starts_at_s": 20}), while the
// vehicle drives at 12 m/s (it reached that at 18 s: rest 10 s, 8 s to 12 m/s), when it is
// generated, then the truth begins at the drive's start, the first sensor record and the first
// solutions of both receivers are those of 20 s, and the receivers' first velocity is the 12 m/s
// of the scenario: the recording starts in motion.
TEST(RecorderFaults, ARecordingThatStartsInMotionBeginsAtItsTimeAndSpeed) {
    nlohmann::json doc =
        nlohmann::json::parse(std::ifstream(testing::example_scenario_path("drive_60s.json")));
    doc["recorder"] = {{"starts_at_s", 20.0}};
    const ScenarioLoad load = parse_scenario(doc);
    ASSERT_TRUE(load.ok) << load.error;
    const Scenario s = testing::without_noise_or_errors(load.scenario);
    const testing::CollectedDrive d = testing::generate(s);
    const double start_s =
        s.start.gps_week * 604800.0 + static_cast<double>(s.start.time_of_week_ms) * 1e-3;
    ASSERT_EQ(d.truth.size(), 6001u);
    EXPECT_DOUBLE_EQ(d.truth.front().time.seconds(), start_s);
    ASSERT_EQ(d.sensors.size(), 4001u);  // 20.00 s to 60.00 s
    EXPECT_NEAR(d.sensors.front().time.seconds() - start_s, 20.0, 1e-9);
    ASSERT_GE(d.gnss.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const GnssSolution& g = d.gnss[k];
        EXPECT_NEAR(g.gps_week * 604800.0 + static_cast<double>(g.time_of_week_ms) * 1e-3 - start_s,
                    20.0, 1e-9);
        EXPECT_TRUE(g.fix);
        // The antennas ride on a straight road: their speed is the vehicle's (micrometres per
        // second apart, from the Earth's turn under them).
        EXPECT_NEAR(norm(g.velocity_ned_m_s), 12.0, 1e-4) << "receiver " << g.receiver;
    }
    // Beyond the drive's end, at it, or in a pause that lasts to it, nothing would be recorded
    // but a sample or two: refused.
    for (const double starts_at_s : {61.0, 60.0}) {
        doc["recorder"]["starts_at_s"] = starts_at_s;
        EXPECT_FALSE(parse_scenario(doc).ok) << starts_at_s;
    }
    doc["recorder"] = {{"starts_at_s", 50.0},
                       {"pauses", {{{"start_s", 45.0}, {"duration_s", 15.0}}}}};
    const auto paused_to_the_end = parse_scenario(doc);
    ASSERT_FALSE(paused_to_the_end.ok);
    EXPECT_NE(paused_to_the_end.error.find("recorder.starts_at_s"), std::string::npos)
        << paused_to_the_end.error;
    doc["recorder"]["pauses"][0]["duration_s"] = 14.0;
    EXPECT_TRUE(parse_scenario(doc).ok);
}

// The same 3 s of noisy driving written with the IMU at `rate_hz`, read back.
std::unique_ptr<ZEB_Data> recorded_at(int rate_hz) {
    Scenario s = testing::load_example("dual_antenna_60s.json");
    s.segments.resize(2);
    s.segments[1].duration_s = 3.0 - s.segments[0].duration_s;
    s.gnss.raw.signals = {zeb::data_gnss::GnssSignalId::GPS_L1CA};
    const std::string path = testing::temp_path("imu_rate_" + std::to_string(rate_hz) + ".bin");
    {
        ZebRecordingWriter writer(path);
        writer.write_imu_at(rate_hz);
        EXPECT_TRUE(generate_drive(s, {&writer}));
        EXPECT_TRUE(writer.close()) << writer.error();
    }
    auto data = std::make_unique<ZEB_Data>();
    EXPECT_TRUE(data->load_binary_file(path, {}));
    std::remove(path.c_str());
    return data;
}

TEST(RecorderImuRate, PartsAtAHigherRateSumBackToTheTenMillisecondIncrementsExactly) {
    const auto at_100 = recorded_at(100);
    for (const int rate_hz : {200, 400}) {
        const auto at_rate = recorded_at(rate_hz);
        const int parts = rate_hz / 100;
        const auto& fine = at_rate->delta_theta.samples;
        const auto& whole = at_100->delta_theta.samples;
        ASSERT_EQ(fine.size(), whole.size() * static_cast<std::size_t>(parts)) << rate_hz;
        for (std::size_t k = 0; k < whole.size(); ++k) {
            const std::size_t last = (k + 1) * parts - 1;
            EXPECT_NEAR(fine[last].first, whole[k].first, 1e-6) << "the last part under its stamp";
            EXPECT_NEAR(fine[last].first - fine[last - 1].first, 1.0 / rate_hz, 1e-6);
            double sum = 0.0;
            for (int p = 0; p < parts; ++p) sum += fine[last - p].second.delta_theta.z;
            ASSERT_EQ(static_cast<float>(sum), whole[k].second.delta_theta.z)
                << rate_hz << " " << k;
        }
    }
}

TEST(RecorderImuRate, AtALowerRateEachPeriodsIncrementsAreSummedUnderItsLastStamp) {
    const auto at_100 = recorded_at(100);
    const auto at_50 = recorded_at(50);
    const auto& whole = at_100->delta_velocity.samples;
    const auto& coarse = at_50->delta_velocity.samples;
    ASSERT_NEAR(coarse[1].first - coarse[0].first, 0.02, 1e-6);
    for (const auto& [t, d] : coarse) {
        const auto it = std::lower_bound(whole.begin(), whole.end(), t - 1e-6,
                                         [](const auto& x, double key) { return x.first < key; });
        ASSERT_NE(it, whole.begin());
        ASSERT_NEAR(it->first, t, 1e-6) << "on the 100-Hz grid";
        const double sum = static_cast<double>(it->second.delta_velocity.x) +
                           static_cast<double>((it - 1)->second.delta_velocity.x);
        EXPECT_NEAR(d.delta_velocity.x, sum, 1e-6);
    }
}

// Stamps that jitter about the grid of a fast IMU step back where the jitter reaches half its
// period; below 100 Hz each period's increments must still all be summed. For every rate the
// scenario takes, the largest jitter it takes at that rate is written, read back and held to
// this; the next millisecond, or any jitter where no whole millisecond lies under half the
// period, is refused naming the bound.
struct JitterAtRate {
    const char* name;
    int rate_hz;
    int largest_jitter_ms;  // 0: none can be written
};

const JitterAtRate jitter_at_rates[] = {
    {"1 Hz", 1, 4},     {"2 Hz", 2, 4},      {"4 Hz", 4, 4},     {"5 Hz", 5, 4},
    {"10 Hz", 10, 4},   {"20 Hz", 20, 4},    {"25 Hz", 25, 4},   {"50 Hz", 50, 4},
    {"100 Hz", 100, 4}, {"200 Hz", 200, 2},  {"300 Hz", 300, 1}, {"400 Hz", 400, 1},
    {"500 Hz", 500, 0}, {"600 Hz", 600, 0},  {"700 Hz", 700, 0}, {"800 Hz", 800, 0},
    {"900 Hz", 900, 0}, {"1000 Hz", 1000, 0}};

nlohmann::json jittered_at(int rate_hz, int jitter_ms) {
    std::ifstream file(testing::example_scenario_path("drive_60s.json"));
    nlohmann::json doc = nlohmann::json::parse(file);
    doc["segments"] = {{{"type", "static"}, {"duration_s", 1}},
                       {{"type", "accelerate"}, {"duration_s", 3}, {"target_speed_m_s", 8}},
                       {{"type", "turn"}, {"duration_s", 2}, {"rate_deg_s", 20}}};
    doc["recorder"] = {{"imu_rate_hz", rate_hz},
                       {"stamp_jitter", {{"amplitude_s", jitter_ms * 1e-3}}}};
    return doc;
}

// What a reader makes of a recording's IMU: its samples, whether their stamps ever stepped back
// or repeated (the reader puts them in order and keeps the first of two equal ones), and the
// angle increments about z summed.
struct WrittenImu {
    std::size_t samples = 0;
    bool stamps_stepped_back = false;
    bool stamps_repeated = false;
    double delta_theta_z_rad = 0.0;
};

WrittenImu written_imu(const Scenario& s, int rate_hz, const std::string& name) {
    const std::string path = testing::temp_path(name);
    {
        ZebRecordingWriter writer(path);
        writer.write_imu_at(rate_hz);
        EXPECT_TRUE(generate_drive(s, {&writer}));
        EXPECT_TRUE(writer.close()) << writer.error();
    }
    ZEB_Data data;
    EXPECT_TRUE(data.load_binary_file(path, {}));
    std::remove(path.c_str());
    WrittenImu imu;
    imu.samples = data.delta_theta.samples.size();
    imu.stamps_stepped_back = data.delta_theta.arrivals_ran_backwards();
    imu.stamps_repeated = data.delta_theta.arrivals_repeated_a_time();
    for (const auto& sample : data.delta_theta.samples)
        imu.delta_theta_z_rad += static_cast<double>(sample.second.delta_theta.z);
    return imu;
}

TEST(RecorderImuRate, JitterAtEveryRateKeepsTheStampsInOrderAndLosesNoIncrement) {
    for (const JitterAtRate& c : jitter_at_rates) {
        SCOPED_TRACE(c.name);
        const int tried_ms = std::max(c.largest_jitter_ms, 1);
        const ScenarioLoad load = parse_scenario(jittered_at(c.rate_hz, tried_ms));
        if (c.largest_jitter_ms == 0) {
            EXPECT_FALSE(load.ok) << "1 ms of jitter was taken";
            continue;
        }
        ASSERT_TRUE(load.ok) << load.error;
        const WrittenImu jittered = written_imu(load.scenario, c.rate_hz, "jitter.bin");
        Scenario unjittered = load.scenario;
        unjittered.recorder.stamp_jitter = {};
        const WrittenImu on_grid = written_imu(unjittered, c.rate_hz, "grid.bin");
        EXPECT_FALSE(jittered.stamps_stepped_back);
        EXPECT_FALSE(jittered.stamps_repeated);
        EXPECT_EQ(jittered.samples, on_grid.samples) << "one sample per period, none lost";
        EXPECT_NEAR(jittered.delta_theta_z_rad, on_grid.delta_theta_z_rad, 1e-6)
            << "the turn's angle, all of it";
        if (c.largest_jitter_ms < 4) {
            const ScenarioLoad beyond = parse_scenario(jittered_at(c.rate_hz, tried_ms + 1));
            EXPECT_FALSE(beyond.ok) << tried_ms + 1 << " ms of jitter was taken";
        }
    }
}

// A device whose IMU rate is set anew while it records: 10-ms samples up to the change, 5-ms
// ones from it, and every increment kept.
TEST(RecorderImuRate, ARateSetAnewInsideTheDriveWritesEachRateFromItsTime) {
    Scenario s = testing::load_example("dual_antenna_60s.json");
    s.segments.resize(2);
    s.segments[1].duration_s = 3.0 - s.segments[0].duration_s;
    s.gnss.raw.signals = {zeb::data_gnss::GnssSignalId::GPS_L1CA};
    const WrittenImu whole = written_imu(s, 100, "imu_rate_whole.bin");
    s.recorder.imu_rate_changes = {{1.5, 200}};
    const WrittenImu changed = written_imu(s, 100, "imu_rate_changed.bin");
    EXPECT_EQ(changed.samples, whole.samples + 150) << "1.5 s at twice the rate";
    EXPECT_NEAR(changed.delta_theta_z_rad, whole.delta_theta_z_rad, 1e-6);
    EXPECT_FALSE(changed.stamps_stepped_back);
    EXPECT_FALSE(changed.stamps_repeated);
}

}  // namespace
}  // namespace drivegen
