// Loading a recording whose times run backwards against the same recording in order: the
// sensor set at 100 Hz and one GNSS receiver at 5 Hz, the packets of the backward file in
// reverse file order. Argument: recorded seconds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zeb/fields.h"
#include "zebdata/zeb_data.h"

namespace {

// Writes one synthetic recording, copies its packets last to first into a second file, and times
// loading each of the two into an empty store. Both files hold the same packets, so the two
// benchmarks differ only in the order in which samples reach the store. The files are made when a
// length is first asked for and shared from then on.
constexpr uint16_t kWeek = 2200;
constexpr double kStartTow = 345600.0;

std::string write_in_order(int seconds, const std::string& path) {
    auto store = std::make_unique<ZEB_Data>();
    for (int i = 0; i < seconds * 100; ++i) {
        const double tow = kStartTow + i * 0.01;
        // Weeks and time of week join into one rising time in seconds: 2200 * 604800 + 345600 =
        // 1330905600 for the first sample.
        const double t = kWeek * 604800.0 + tow;
        store->gps_timestamp.add_entry(t, zeb::data_shared::GpsTimestamp{tow, kWeek, 3});
        store->delta_theta.add_entry(t, zeb::data_sensor::DeltaTheta{});
        store->delta_velocity.add_entry(t, zeb::data_sensor::DeltaVelocity{});
        store->scaled_accel.add_entry(t, zeb::data_sensor::ScaledAccel{});
        store->scaled_gyro.add_entry(t, zeb::data_sensor::ScaledGyro{});
        // One tick in twenty turns 100 Hz into 5 Hz: 60 s give 6000 sensor ticks and 300 receiver
        // ticks.
        if (i % 20 == 0) {
            store->gnss_gps_timestamp[0].add_entry(t,
                                                   zeb::data_shared::GpsTimestamp{tow, kWeek, 3});
            store->gnss_pos_llh[0].add_entry(t, zeb::data_gnss::PosLlh{});
            store->gnss_vel_ned[0].add_entry(t, zeb::data_gnss::VelNed{});
        }
    }
    store->save_binary_file(path, nullptr);
    return path;
}

// The packets of a file in reverse order: every sample arrives before all earlier ones.
void reverse_packets(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::pair<std::size_t, std::size_t>> packets;
    for (std::size_t p = 0; p + 4 <= bytes.size();) {
        // The fourth byte counts the payload and the other six bytes of a packet are added to it,
        // so a value of 14 means 20 bytes. Without the unsigned cast, lengths above 127 could turn
        // negative.
        const std::size_t length = static_cast<unsigned char>(bytes[p + 3]) + 6;
        packets.emplace_back(p, length);
        p += length;
    }
    std::ofstream out(to, std::ios::binary);
    for (auto it = packets.rbegin(); it != packets.rend(); ++it) {
        out.write(bytes.data() + it->first, static_cast<std::streamsize>(it->second));
    }
}

struct Recordings {
    std::string in_order;
    std::string backwards;
};

const Recordings& recordings(int seconds) {
    // References into a map stay valid when more lengths are added, so callers may keep the
    // returned one.
    static std::map<int, Recordings> made;
    auto found = made.find(seconds);
    if (found != made.end()) return found->second;
    const auto base =
        std::filesystem::temp_directory_path() /
        ("recording_load_bench_" + std::to_string(::getpid()) + "_" + std::to_string(seconds));
    Recordings r{base.string() + "_in_order.bin", base.string() + "_backwards.bin"};
    write_in_order(seconds, r.in_order);
    reverse_packets(r.in_order, r.backwards);
    return made.emplace(seconds, r).first->second;
}

void load(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto store = std::make_unique<ZEB_Data>();
        if (!store->load_binary_file(path, nullptr)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store->statistics.valid_packets);
    }
    const auto size = std::filesystem::file_size(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

void BM_LoadInOrder(benchmark::State& state) {
    // The files are made while the arguments are evaluated, before the timed loop starts.
    load(state, recordings(static_cast<int>(state.range(0))).in_order);
}
void BM_LoadBackwards(benchmark::State& state) {
    load(state, recordings(static_cast<int>(state.range(0))).backwards);
}
// Ten times the data shows how loading scales: linear work takes about 10 times as long, quadratic
// work about 100 times.
BENCHMARK(BM_LoadInOrder)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBackwards)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
