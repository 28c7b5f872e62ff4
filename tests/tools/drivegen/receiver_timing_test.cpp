// Given receivers at every rate a device is configured with, and receivers whose clocks drift
// past half a millisecond, when their drives are generated, then solutions and raw observations
// come at every epoch of the rate, and a receiver that resets its clock shows the millisecond
// jump in its reported bias and, with every receiver, in its pseudoranges and carrier phases.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "tests/tools/drivegen/collected_drive.h"

namespace drivegen {
namespace {

Scenario timing_drive(double rate_hz) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("dual_antenna_60s.json"));
    s.segments = {Segment{Segment::Kind::stationary, 3.0}};
    s.gnss.period_ms = std::llround(1000.0 / rate_hz);
    s.gnss.raw.signals = {zeb::data_gnss::GnssSignalId::GPS_L1CA};
    return s;
}

TEST(ReceiverRates, SolutionsAndRawObservationsAtEveryEpochOfEachRate) {
    for (const double rate_hz : {1.0, 2.0, 5.0, 10.0}) {
        const Scenario s = timing_drive(rate_hz);
        const testing::CollectedDrive drive = testing::generate(s);
        const auto epochs = static_cast<std::size_t>(3.0 * rate_hz);
        ASSERT_EQ(drive.gnss.size(), 2 * epochs) << rate_hz;
        ASSERT_EQ(drive.raw.size(), 2 * epochs) << rate_hz;
        for (std::size_t i = 0; i < drive.raw.size(); ++i) {
            const std::int64_t expected_ms =
                s.start.time_of_week_ms + static_cast<std::int64_t>(i / 2 + 1) * s.gnss.period_ms;
            EXPECT_EQ(drive.gnss[i].time_of_week_ms, expected_ms) << rate_hz;
            EXPECT_EQ(drive.raw[i].time_of_week_ms, expected_ms) << rate_hz;
            EXPECT_EQ(drive.raw[i].receiver, drive.gnss[i].receiver);
            EXPECT_GE(drive.raw[i].observations.size(), 6u) << rate_hz;
        }
        EXPECT_FALSE(drive.ephemerides.empty()) << rate_hz;
    }
}

// Both receivers start 4.9 µs short of half a millisecond and drift 1 µs/s: 4.9 s in, between
// two epochs, their measurement clocks reset by a millisecond. Receiver 1 reports the reset;
// receiver 2 reports its free-running bias.
TEST(ReceiverClock, AMillisecondResetShowsInTheBiasAndTheObservations) {
    Scenario s = timing_drive(5.0);
    s.segments = {Segment{Segment::Kind::stationary, 10.0}};
    for (GnssAntenna& a : s.gnss.antennas) {
        a.clock_bias_s = 4.951e-4;
        a.clock_drift_s_s = 1e-6;
    }
    s.gnss.antennas[0].millisecond_resets = true;
    const testing::CollectedDrive drive = testing::generate(s);
    const double reset_after_s = 4.9;

    for (std::size_t i = 0; i < drive.gnss.size(); ++i) {
        const GnssSolution& g = drive.gnss[i];
        const double t_s = static_cast<double>(g.time_of_week_ms - s.start.time_of_week_ms) * 1e-3;
        const double free_running = 4.951e-4 + 1e-6 * t_s;
        const bool reset = g.receiver == 1 && t_s > reset_after_s;
        EXPECT_NEAR(g.clock_bias_s, reset ? free_running - 1e-3 : free_running, 1e-15) << t_s;
        // The observations are taken on the reset clock whatever the report.
        EXPECT_NEAR(drive.raw[i].clock_bias_s,
                    t_s > reset_after_s ? free_running - 1e-3 : free_running, 1e-15);
    }

    // From epoch to epoch a pseudorange moves by the range rate (under 1 km/s) times 0.2 s,
    // except across the reset, where it drops by the light-millisecond, carrier phase with it.
    std::map<std::pair<int, int>, std::pair<double, zeb::data_gnss::Raw>> last;  // by receiver, sv
    int jumps = 0;
    for (const RawObservationEpoch& epoch : drive.raw) {
        const double t_s =
            static_cast<double>(epoch.time_of_week_ms - s.start.time_of_week_ms) * 1e-3;
        for (const GeneratedObservation& o : epoch.observations) {
            const auto key = std::make_pair(epoch.receiver, int(o.raw.satellite_id));
            const auto found = last.find(key);
            if (found != last.end() && t_s - found->second.first < 0.21) {
                const double step = o.raw.pseudorange - found->second.second.pseudorange;
                const double phase_step_m =
                    (o.raw.carrier_phase - found->second.second.carrier_phase) * light_speed_m_s /
                    1575.42e6;
                const bool across = found->second.first <= reset_after_s && t_s > reset_after_s;
                const double expected = across ? -light_speed_m_s * 1e-3 : 0.0;
                EXPECT_NEAR(step, expected, 200.0) << epoch.receiver << " " << t_s;
                EXPECT_NEAR(phase_step_m, expected, 200.0) << epoch.receiver << " " << t_s;
                jumps += across ? 1 : 0;
            }
            last[key] = {t_s, o.raw};
        }
    }
    EXPECT_GE(jumps, 12) << "both receivers, every satellite in view";
}

}  // namespace
}  // namespace drivegen
