// Per-epoch cost of the dual-antenna engine's satellite work: one satellite state from its
// broadcast ephemeris, and one signal's heading evidence (720 candidate headings, each with up
// to ten sequential roundings).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sim/brantel_gnss_ins/satellites/heading_tracker.h"
#include "sim/brantel_gnss_ins/satellites/satellite_state.h"
#include "tools/drivegen/constellation.h"

namespace {

using namespace brantel_gnss_ins;

void BM_KeplerSatelliteState(benchmark::State& state) {
    const drivegen::GpsTime reference{2350, 259200.0};
    const auto orbit = drivegen::gps_and_galileo_constellation(reference).front();
    const auto record = drivegen::gps_ephemeris_record(orbit, reference);
    // The same instant as `reference`, in integer nanoseconds: 259200 s into the week is 259200 ×
    // 10^9 ns. The two must be changed together, or the times asked for drift away from the
    // record.
    const std::int64_t start = 2350 * nanoseconds_per_gps_week + 259200'000'000'000;
    // Moves on by 0.2 s per iteration and wraps to 0 after 18000 of them (3600 s / 0.2 s), so
    // successive calls get different times.
    std::int64_t offset = 0;
    for (auto _ : state) {
        // Times stay within the hour after the reference, where the record is accepted.
        offset = (offset + 200'000'000) % 3'600'000'000'000;
        const brantel_gnss_ins::KinematicState s =
            kepler_satellite_state(record, Timestamp{start + offset, 0, true});
        // Without this check a refused record would be timed as if a state had been computed.
        if (!s.valid) state.SkipWithError("ephemeris refused");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_KeplerSatelliteState);

void BM_HeadingEvidenceOfOneSignal(benchmark::State& state) {
    const std::size_t satellites = static_cast<std::size_t>(state.range(0));
    const double pi = 3.14159265358979323846;
    std::vector<PhaseDifference> single_differences(satellites);
    // Holds pointers into single_differences, which is sized in full beforehand; growing that
    // vector later could move its elements and leave these dangling.
    std::vector<const PhaseDifference*> sorted;
    // Length 1, since 0.64 + 0.36 = 1.
    const Vector3 baseline{0.8, 0.6, 0.0};
    for (std::size_t i = 0; i < satellites; ++i) {
        // Elevation falls by 6 degrees per satellite, so pushing in index order already gives
        // `sorted` from highest to lowest. Fifteen satellites would put the last one at -4
        // degrees, below the horizon.
        const double el = (80.0 - 6.0 * static_cast<double>(i)) * pi / 180.0;
        const double az = 97.0 * static_cast<double>(i) * pi / 180.0;
        PhaseDifference& sd = single_differences[i];
        // A unit vector with the third axis pointing down, hence the minus sign for a satellite
        // above the horizon.
        sd.line_of_sight = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az),
                            -std::sin(el)};
        // Frequency over the speed of light: about 5.255 cycles per metre, which turns the
        // projected baseline into cycles.
        sd.scale_factor = 1.57542e9 / 299792458.0;
        // A noise-free phase plus a whole number of cycles, 3i. For i = 0 the projection is cos
        // 80° × 0.8 = 0.139 m, so the value is about -0.73.
        sd.value = 3.0 * static_cast<double>(i) - sd.scale_factor * dot(sd.line_of_sight, baseline);
        sd.sigma = 0.02;
        sd.valid = true;
        // Shifts bind tighter than |, so i = 2 gives 0x00030101; the part from bit 16 up makes
        // each label distinct.
        sd.satellite_label = 1u | 1u << 8 | static_cast<std::uint32_t>(i + 1) << 16;
        sorted.push_back(&sd);
    }
    // One tracker serves all iterations, so t has to keep rising, by the same 200 ms that is
    // passed to propagate as the interval.
    HeadingTracker tracker;
    std::int64_t t = 2350 * nanoseconds_per_gps_week;
    for (auto _ : state) {
        t += 200'000'000;
        tracker.propagate({t, 0, true}, {euler_to_quaternion(0, 0, 0.3), Vector3(0.01), true},
                          {1, 0, 0}, Vector3(0), 200'000'000);
        tracker.shift_heading_histogram();
        benchmark::DoNotOptimize(tracker.solve_signal(sorted, 1));
    }
}
BENCHMARK(BM_HeadingEvidenceOfOneSignal)->Arg(4)->Arg(8)->Arg(11);

}  // namespace
