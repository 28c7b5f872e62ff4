// The live source's handlers: what one device packet costs the thread that dispatches it, with
// the engine's side taking each complete record as it would. At the calibration's rates a run
// sees about 100 sensor and 100 filter packets a second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "antcal/sources/live_field_handlers.h"

namespace {

using namespace AntCal;

// A store in the temporary folder whose recording is emptied now and then, so that memory stays
// flat however long the benchmark runs; its file is removed at the end.
struct ScratchStore {
    std::string path = (std::filesystem::temp_directory_path() / "antcal_live_bench_").string();
    std::string name = "run";
    std::optional<AntCalLiveStore> live{std::in_place, path, name};
    AntCalLiveStore& store = *live;
    ~ScratchStore() {
        const std::string file = store.live_path();
        store.data->clear();
        live.reset();  // writes the (empty) recording
        std::filesystem::remove(file);
    }
};

zeb::data_shared::GpsTimestamp timestamp_at(double tow) {
    zeb::data_shared::GpsTimestamp t;
    t.tow = tow;
    t.week_number = 2300;
    t.valid_flags = 3;
    return t;
}

template <class Record>
void take_complete(AntCalLiveStore& s, Record* ring, uint64_t capacity, uint64_t& read,
                   uint64_t claimed) {
    std::lock_guard<std::mutex> lock(s.mutex);
    while (read < claimed && ring[read % capacity].wait_flags == Record::complete) {
        ring[read % capacity] = Record{};
        ++read;
    }
}

void BM_LiveSensorPacket(benchmark::State& state) {
    ScratchStore scratch;
    AntCalLiveStore& s = scratch.store;
    uint64_t k = 0;
    const zeb::data_sensor::DeltaVelocity dv{};
    const zeb::data_sensor::DeltaTheta dt{};
    for (auto _ : state) {
        const double r = static_cast<double>(++k);
        callback_sensor_gps_timestamp(timestamp_at(0.01 * static_cast<double>(k)), r, &s);
        callback_sensor_delta_velocity(dv, r, &s);
        callback_sensor_delta_theta(dt, r, &s);
        take_complete(s, s.rings.sensor, kSensorRingSize, s.rings.sensor_read,
                      s.rings.sensor_claimed);
        if (k % 100000 == 0) {
            state.PauseTiming();
            s.data->clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveSensorPacket);

void BM_LiveFilterPacket(benchmark::State& state) {
    ScratchStore scratch;
    AntCalLiveStore& s = scratch.store;
    uint64_t k = 0;
    for (auto _ : state) {
        const double r = static_cast<double>(++k);
        callback_filter_gps_timestamp(timestamp_at(0.01 * static_cast<double>(k)), r, &s);
        callback_filter_pos_ecef({}, r, &s);
        callback_filter_pos_ecef_unc({}, r, &s);
        callback_filter_vel_ecef({}, r, &s);
        callback_filter_vel_ecef_unc({}, r, &s);
        callback_filter_pos_llh({}, r, &s);
        callback_filter_pos_llh_unc({}, r, &s);
        callback_filter_vel_ned({}, r, &s);
        callback_filter_vel_ned_unc({}, r, &s);
        callback_filter_euler_angles({}, r, &s);
        callback_filter_euler_angles_unc({}, r, &s);
        take_complete(s, s.rings.filter, kFilterRingSize, s.rings.filter_read,
                      s.rings.filter_claimed);
        if (k % 100000 == 0) {
            state.PauseTiming();
            s.data->clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveFilterPacket);

}  // namespace
