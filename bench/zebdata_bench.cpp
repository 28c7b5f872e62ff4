// Load and save throughput of ZEB recordings, on a generated one-hour drive: the sensor set at
// 100 Hz and one GNSS receiver at 5 Hz with raw observations. Throughput is reported as bytes
// per second of recording file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "zeb/fields.h"
#include "zebdata/zeb_data.h"

namespace {

constexpr int kSeconds = 3600;
constexpr int kSensorRateHz = 100;
constexpr int kGnssRateHz = 5;
constexpr int kSatellites = 12;
constexpr uint16_t kWeek = 2200;
// The hour ends at 345600 + 3600 = 349200 s, well short of the 604800 s of a week, so kWeek holds
// for every stamp.
constexpr double kStartTow = 345600.0;

// Seconds counted on across weeks, the key of every series: week 2200 at 345600 s gives
// 1330905600.
double gps_time(double tow) { return kWeek * 604800.0 + tow; }

// Puts one entry into each of six series, all under the same time t. The time is computed from i,
// so no rounding error builds up over the 360000 steps.
void add_sensor_step(ZEB_Data& s, int i) {
    const double tow = kStartTow + i * (1.0 / kSensorRateHz);
    const double t = gps_time(tow);
    zeb::data_shared::GpsTimestamp stamp;
    stamp.tow = tow;
    stamp.week_number = kWeek;
    stamp.valid_flags = 3;
    s.gps_timestamp.add_entry(t, stamp);
    zeb::data_sensor::ScaledAccel accel;
    // A sawtooth that climbs from 0 to 0.099 and starts again every 100 steps, that is every
    // second.
    accel.scaled_accel = {0.001f * (i % 100), 0.0f, -1.0f};
    s.scaled_accel.add_entry(t, accel);
    zeb::data_sensor::ScaledGyro gyro;
    gyro.scaled_gyro = {0.0f, 0.0f, 0.01f};
    s.scaled_gyro.add_entry(t, gyro);
    s.delta_theta.add_entry(t, zeb::data_sensor::DeltaTheta{});
    s.delta_velocity.add_entry(t, zeb::data_sensor::DeltaVelocity{});
    s.scaled_pressure.add_entry(t, zeb::data_sensor::ScaledPressure{});
}

// Epochs are 0.2 s apart and start with the sensor data, so epoch 1 falls on the time of sensor
// step 20. Only receiver 0 is filled.
void add_gnss_epoch(ZEB_Data& s, int epoch) {
    const double tow = kStartTow + epoch * (1.0 / kGnssRateHz);
    const double t = gps_time(tow);
    s.gnss_gps_timestamp[0].add_entry(t, zeb::data_shared::GpsTimestamp{tow, kWeek, 3});
    zeb::data_gnss::PosLlh llh;
    llh.latitude = 47.0 + 1e-6 * epoch;
    s.gnss_pos_llh[0].add_entry(t, llh);
    s.gnss_vel_ned[0].add_entry(t, zeb::data_gnss::VelNed{});
    s.gnss_fix_info[0].add_entry(t, zeb::data_gnss::FixInfo{});
    s.gnss_clock_info[0].add_entry(t, zeb::data_gnss::ClockInfo{});
    // The observations of one epoch form a single entry of the series: a vector of twelve records,
    // numbered from 1, each carrying the total of 12 and the epoch's time.
    std::vector<zeb::data_gnss::Raw> raw(kSatellites);
    for (int k = 0; k < kSatellites; ++k) {
        raw[k].index = static_cast<uint8_t>(k + 1);
        raw[k].count = kSatellites;
        raw[k].time_of_week = tow;
        raw[k].week_number = kWeek;
        raw[k].satellite_id = static_cast<uint8_t>(k + 1);
        raw[k].pseudorange = 2.1e7 + epoch;
    }
    s.gnss_raw[0].add_entry(t, raw);
}

// One recording file for all benchmarks of the program, built from a store on first use.
class OneHourRecording {
  public:
    // The first call builds the recording, ahead of the caller's timing loop, and later calls
    // reuse it. If the constructor throws, the static stays unbuilt and the next call tries again.
    static OneHourRecording& get() {
        static OneHourRecording recording;
        return recording;
    }
    // Runs at program exit, since the only instance is the static in get().
    ~OneHourRecording() { std::filesystem::remove(path); }

    std::string path;
    uint64_t size = 0;

  private:
    OneHourRecording() {
        path = (std::filesystem::temp_directory_path() /
                ("zebdata_bench_" + std::to_string(::getpid()) + ".bin"))
                   .string();
        // The store lives only until the constructor returns; the benchmarks share nothing but the
        // file and its size.
        auto store = std::make_unique<ZEB_Data>();
        for (int i = 0; i < kSeconds * kSensorRateHz; ++i) add_sensor_step(*store, i);
        for (int e = 0; e < kSeconds * kGnssRateHz; ++e) add_gnss_epoch(*store, e);
        if (!store->save_binary_file(path, nullptr))
            throw std::runtime_error("cannot write " + path);
        // Taken from the finished file, because both benchmarks derive their bytes per second from
        // it.
        size = std::filesystem::file_size(path);
    }
};

void BM_LoadOneHour(benchmark::State& state) {
    OneHourRecording& recording = OneHourRecording::get();
    for (auto _ : state) {
        // A new store for each load, so none adds to the samples of the one before; creating and
        // freeing it is part of the measured time.
        auto store = std::make_unique<ZEB_Data>();
        if (!store->load_binary_file(recording.path, nullptr)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store->statistics.valid_packets);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * recording.size));
    state.counters["file_MB"] = static_cast<double>(recording.size) / 1e6;
}
BENCHMARK(BM_LoadOneHour)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveOneHour(benchmark::State& state) {
    OneHourRecording& recording = OneHourRecording::get();
    auto store = std::make_unique<ZEB_Data>();
    store->load_binary_file(recording.path, nullptr);
    // A path of its own, so the shared recording stays as it is for the other benchmark.
    const std::string out = recording.path + ".out";
    for (auto _ : state) {
        if (!store->save_binary_file(out, nullptr)) state.SkipWithError("save failed");
    }
    std::filesystem::remove(out);
    // Counts the size of the recording the store was loaded from, not that of the .out file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * recording.size));
}
BENCHMARK(BM_SaveOneHour)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
