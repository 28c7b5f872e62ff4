// The reader's search for packets on files that hold none: 64 MiB of a packet start repeated
// (0x75 0x65 0x80 0xFF, a sensor packet claiming 255 payload bytes, so every candidate overlaps
// the next 65) against 64 MiB of random bytes. Both should run at about the same bytes per
// second: the search must stay linear in the file's size whatever the bytes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zebdata/zeb_data.h"

namespace {

constexpr std::size_t kFileBytes = std::size_t{64} << 20;

std::string write_file(const char* name, const std::vector<char>& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              (std::string(name) + "_" + std::to_string(::getpid()) + ".bin"))
                                 .string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    return path;
}

std::vector<char> repeated_packet_starts() {
    std::vector<char> bytes(kFileBytes);
    const char start[4] = {0x75, 0x65, static_cast<char>(0x80), static_cast<char>(0xFF)};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = start[i % 4];
    return bytes;
}

std::vector<char> random_bytes() {
    std::vector<char> bytes(kFileBytes);
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1664525U + 1013904223U;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

void load(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto store = std::make_unique<ZEB_Data>();
        if (!store->load_binary_file(path, nullptr)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(store->statistics.sensor_bad_packets);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    std::filesystem::remove(path);
}

void BM_LoadRepeatedPacketStarts(benchmark::State& state) {
    load(state, write_file("repeated_packet_starts", repeated_packet_starts()));
}
BENCHMARK(BM_LoadRepeatedPacketStarts)->Unit(benchmark::kMillisecond);

void BM_LoadRandomBytes(benchmark::State& state) {
    load(state, write_file("random_bytes", random_bytes()));
}
BENCHMARK(BM_LoadRandomBytes)->Unit(benchmark::kMillisecond);

}  // namespace
