// The SARNEX run follows the recording's own clock for a whole hour: every step takes the IMU
// sample stamped at its own time, and every output is stamped on the 10-ms grid, 50 a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sarnex_fixture.h"

namespace sarnex::test {
namespace {

constexpr std::int64_t kStartTowMs = 86'400'000;

// The angle increment of sample i: a tiny rate that names its sample.
float angle_of_sample(std::int64_t i) { return static_cast<float>(i) * 1e-12f; }

// A 100-Hz sensor recording stamped as a receiver stamps: each time of week the double nearest
// to its whole milliseconds.
ZEB_Data numbered_recording(std::int64_t samples) {
    ZEB_Data data;
    for (std::int64_t i = 0; i < samples; ++i) {
        const double tow = static_cast<double>(kStartTowMs + 10 * i) / 1000.0;
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = tow;
        stamp.week_number = week;
        stamp.valid_flags = 3;
        data.gps_timestamp.add_entry(gps(tow), stamp);
        zeb::data_sensor::DeltaTheta dtheta;
        dtheta.delta_theta = {angle_of_sample(i), 0.0f, 0.0f};
        data.delta_theta.add_entry(gps(tow), dtheta);
        zeb::data_sensor::DeltaVelocity dv;
        dv.delta_velocity = {0.0f, 0.0f, -0.01f};
        data.delta_velocity.add_entry(gps(tow), dv);
    }
    return data;
}

// The run with its filter switched off: the time base does not depend on it, and an hour of
// filter epochs would cost most of the test's time.
class FilterlessSimulation : public SarnexSimulation {
  public:
    FilterlessSimulation() { filter_config.filter_enabled = 0; }
};

// The output stamps written so far, checked against the grid from the run's start and then
// dropped, so that an hour of output never piles up.
struct OutputCheck {
    double start_s = 0.0;
    std::int64_t outputs = 0;
    double worst_offset_s = 0.0;

    void take(ZEB_Data& out) {
        for (const auto& [t, stamp] : out.filter_gps_timestamp.samples) {
            ++outputs;
            const double on_grid = start_s + 0.02 * static_cast<double>(outputs);
            worst_offset_s = std::max(worst_offset_s, std::fabs(t - on_grid));
            worst_offset_s =
                std::max(worst_offset_s, std::fabs(stamp.tow - std::fmod(t, 604800.0)));
        }
        out.clear();
    }
};

TEST(SarnexRunClock, AnHourOfStepsTakesEachImuSampleAtItsOwnStampAndOutputsOnTheGrid) {
    // Given an hour of 100-Hz samples, each with its own angle increment,
    constexpr std::int64_t seconds = 3600;
    ZEB_Data in = numbered_recording(seconds * 100 + 1);
    ZEB_Data out;
    FilterlessSimulation simulation;
    prepare(simulation, span_settings(kStartTowMs / 1000.0, kStartTowMs / 1000.0 + seconds));
    const std::uint64_t steps = simulation.start_run(in, out);
    ASSERT_EQ(steps, static_cast<std::uint64_t>(seconds * 100));

    // when the run steps through it,
    OutputCheck outputs{gps(kStartTowMs / 1000.0)};
    std::int64_t wrong_samples = 0;
    double worst_bus_time_offset_s = 0.0;
    std::int64_t uneven_history = 0;
    for (std::uint64_t n = 0; n < steps; ++n) {
        simulation.step(in, out);
        // A record goes into the history every fifth step, 0.05 s after the one before it.
        const HistoryRingState& history = simulation.history();
        const std::size_t newest = (history.write_index + history_length - 1) % history_length;
        const std::size_t before = (newest + history_length - 1) % history_length;
        if (n >= history_length * 5 && n % 5 == 0) {
            uneven_history +=
                std::fabs(history.ring[newest].time - history.ring[before].time - 0.05) > 1e-6;
        }
        const auto& stamped = in.delta_theta.samples[n];
        wrong_samples += simulation.data_bus()[bus_angle_increment] !=
                         static_cast<double>(stamped.second.delta_theta.x);
        worst_bus_time_offset_s = std::max(
            worst_bus_time_offset_s, std::fabs(simulation.data_bus()[bus_time] - stamped.first));
        if (n % 10000 == 0) outputs.take(out);
        if (simulation.run_over()) break;
    }
    outputs.take(out);

    // then each step used the sample stamped at its own time (none twice, none skipped),
    EXPECT_EQ(wrong_samples, 0);
    EXPECT_LT(worst_bus_time_offset_s, 1e-6);
    EXPECT_EQ(uneven_history, 0);
    // and the outputs came every 0.02 s on the grid to the end: 50 a second.
    EXPECT_EQ(outputs.outputs, seconds * 50 - 1);
    EXPECT_LT(outputs.worst_offset_s, 1e-6);
    EXPECT_EQ(simulation.epochs_run(), static_cast<std::uint64_t>(seconds * 2));
    std::printf("worst output stamp offset from the grid over the hour: %.3g s\n",
                outputs.worst_offset_s);
}

}  // namespace
}  // namespace sarnex::test
