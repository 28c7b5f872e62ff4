// Speed of the synthetic drive generator: one simulated minute of driving per iteration, with
// and without writing the ZEB recording and the truth file, and with raw observations of both
// receivers and ephemerides on.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/truth_file.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

// The segments add up to the minute: 5 + 5 + 10 + 10 + 24 + 6 = 60 s. The drive starts from
// standstill, reaches 10 m/s at 2 m/s², turns through 9 deg/s × 10 s = 90 degrees and ends at
// rest. A change to any duration also changes the item counts reported below.
const char* const one_minute = R"({
  "start": {"latitude_deg": 48.1, "longitude_deg": 11.6, "height_m": 520, "heading_deg": 10,
            "gps_week": 2300, "time_of_week_s": 1000},
  "segments": [
    {"type": "static", "duration_s": 5},
    {"type": "accelerate", "duration_s": 5, "target_speed_m_s": 10},
    {"type": "turn", "duration_s": 10, "rate_deg_s": 9},
    {"type": "climb", "duration_s": 10, "height_change_m": 5},
    {"type": "figure_eight", "duration_s": 24},
    {"type": "accelerate", "duration_s": 6, "target_speed_m_s": 0}
  ],
  "imu": {"gyro_noise_rad_per_sqrt_s": 5e-5, "accel_noise_m_s_per_sqrt_s": 1e-3},
  "gnss": {"horizontal_noise_m": 0.5, "vertical_noise_m": 1.0, "velocity_noise_m_s": 0.05}
})";

// Parses the text anew on each call, so the benchmarks call it before their timed loops.
drivegen::Scenario scenario() { return drivegen::parse_scenario_text(one_minute).scenario; }

// The same drive with raw observations of two GPS and two Galileo signals added, so its time can
// be compared directly with the plain run.
drivegen::Scenario scenario_with_raw_observations() {
    drivegen::Scenario s = scenario();
    s.gnss.raw.enabled = true;
    s.gnss.raw.signals = {
        zeb::data_gnss::GnssSignalId::GPS_L1CA, zeb::data_gnss::GnssSignalId::GPS_L2CL,
        zeb::data_gnss::GnssSignalId::GALILEO_E1C, zeb::data_gnss::GnssSignalId::GALILEO_E5BQ};
    s.gnss.raw.pseudorange_noise_m = 0.3;
    s.gnss.raw.carrier_phase_noise_cycles = 0.005;
    s.gnss.raw.doppler_noise_hz = 0.05;
    return s;
}

// Stores nothing, which leaves the generator's own cost to be measured. The count is incremented
// before it is compared, so on_sensor returns true from the first record on.
struct CountingSink : drivegen::DriveSink {
    std::int64_t records = 0;
    bool on_sensor(const drivegen::SensorRecord&) override { return ++records > 0; }
};

void BM_GenerateOneMinute(benchmark::State& state) {
    const drivegen::Scenario s = scenario();
    for (auto _ : state) {
        CountingSink sink;
        drivegen::generate_drive(s, {&sink});
        benchmark::DoNotOptimize(sink.records);
    }
    // 60 s of driving at 100 steps per second gives 6000 items per iteration.
    state.SetItemsProcessed(state.iterations() * 6000);  // IMU steps
}
BENCHMARK(BM_GenerateOneMinute)->Unit(benchmark::kMillisecond);

void BM_GenerateAndWriteOneMinute(benchmark::State& state) {
    const drivegen::Scenario s = scenario();
    // Every iteration writes to the same two names, so one pair of files is left to remove after
    // the loop.
    const std::string bin = "/tmp/drivegen_bench.bin", csv = "/tmp/drivegen_bench.csv";
    for (auto _ : state) {
        drivegen::ZebRecordingWriter recording(bin);
        drivegen::TruthWriter truth(csv, s);
        // Both writers are fed from a single generation, so the extra time over
        // BM_GenerateOneMinute is that of the writing.
        drivegen::generate_drive(s, {&recording, &truth});
        // Closed inside the timed loop, so the work done on closing is part of the result.
        recording.close();
        truth.close();
    }
    state.SetItemsProcessed(state.iterations() * 6000);
    std::remove(bin.c_str());
    std::remove(csv.c_str());
}
BENCHMARK(BM_GenerateAndWriteOneMinute)->Unit(benchmark::kMillisecond);

void BM_GenerateOneMinuteWithRawObservations(benchmark::State& state) {
    // This sink handles only sensor records, so the raw observations are generated but not written
    // to a file.
    const drivegen::Scenario s = scenario_with_raw_observations();
    for (auto _ : state) {
        CountingSink sink;
        drivegen::generate_drive(s, {&sink});
        benchmark::DoNotOptimize(sink.records);
    }
    state.SetItemsProcessed(state.iterations() * 6000);
}
BENCHMARK(BM_GenerateOneMinuteWithRawObservations)->Unit(benchmark::kMillisecond);

}  // namespace
