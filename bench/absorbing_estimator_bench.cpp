// Cost of one epoch of the development build's estimator: a state of 22 variables carried from
// the old epoch to the new one by 3 x 6 process factors that marginalise the old copies, six
// 3-row measurement factors with the robust gate, and the solve; and the two-variable clock fit.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "sim/navigation/absorbing_square_root_filter.h"

namespace {

using namespace Navigation;

using Estimator = AbsorbingSquareRootFilter<64>;
constexpr int kGroups = 7;  // seven 3-axis groups, plus one single yaw-like variable
constexpr std::int64_t kEpochNs = 200'000'000;

// The time is part of the key, so the same group and axis at two epochs are two separate
// variables, which lets an old and a new copy coexist while one is marginalised.
TimedVariableKey key(int group, int axis, std::int64_t time) {
    return TimedVariableKey(2 + group, static_cast<std::uint16_t>(axis), time);
}

// Group g gets 1.0 + 0.1 g as its third argument, so 1.0 for group 0 up to 1.6 for group 6. These
// keys carry the time that the first run_epoch must receive as old_time.
void start(Estimator& estimator, std::int64_t time) {
    for (int g = 0; g < kGroups; ++g)
        for (int i = 0; i < 3; ++i) estimator.add_variable(key(g, i, time), 0.0, 1.0 + 0.1 * g);
    estimator.add_variable(key(kGroups, 0, time), 0.0, 0.5);
    estimator.solve_and_keep();
}

// The old_time passed in must be the time of the variables now in the estimator, and the caller
// has to advance it by kEpochNs after each call. The new copies are never added with add_variable;
// they enter through the process factors.
void run_epoch(Estimator& estimator, std::int64_t old_time, std::mt19937& random) {
    std::normal_distribution<double> gauss;
    const std::int64_t time = old_time + kEpochNs;
    for (int g = 0; g < kGroups; ++g) {
        TimedFactorBatch<3, 6> process;
        std::array<TimedVariableKey, 3> old_keys{};
        for (int i = 0; i < 3; ++i) {
            std::array<double, 3> old_column{};
            // Together with the +10 below, row i reads 10 * (new - old) on axis i, which ties each
            // new value to its predecessor with no coupling between axes.
            old_column[static_cast<std::size_t>(i)] = -10.0;
            process.append(key(g, i, old_time), old_column);
            old_keys[static_cast<std::size_t>(i)] = key(g, i, old_time);
        }
        for (int i = 0; i < 3; ++i) {
            std::array<double, 3> new_column{};
            new_column[static_cast<std::size_t>(i)] = 10.0;
            process.append(key(g, i, time), new_column);
        }
        estimator.add_factor_and_marginalize(process, std::span<const TimedVariableKey>(old_keys));
    }
    TimedFactorBatch<1, 2> yaw;
    yaw.append(key(kGroups, 0, old_time), {-20.0});
    yaw.append(key(kGroups, 0, time), {20.0});
    const std::array<TimedVariableKey, 1> old_yaw{key(kGroups, 0, old_time)};
    estimator.add_factor_and_marginalize(yaw, std::span<const TimedVariableKey>(old_yaw));
    for (int m = 0; m < 6; ++m) {
        TimedFactorBatch<3, 15> measurement;
        // Measurement m sees three neighbouring groups, wrapping at seven: m = 5 takes groups 5, 6
        // and 0. Each group is thus seen at least once per epoch, while the single variable is
        // tied only by its process row. Nine of the batch's 15 columns are filled.
        for (int g = 0; g < 3; ++g) {
            for (int i = 0; i < 3; ++i) {
                measurement.append(key((m + g) % kGroups, i, time),
                                   {gauss(random), gauss(random), gauss(random)});
            }
        }
        measurement.residual = {gauss(random), gauss(random), gauss(random)};
        measurement.outlier_threshold = 3.0;
        benchmark::DoNotOptimize(estimator.add_factor(measurement));
    }
    estimator.solve_and_keep();
}

void BM_AbsorbingEstimatorEpoch(benchmark::State& state) {
    // The fixed seed gives the same sequence of factors on every run.
    std::mt19937 random(1);
    Estimator estimator;
    std::int64_t time = 0;
    start(estimator, time);
    for (auto _ : state) {
        run_epoch(estimator, time, random);
        time += kEpochNs;
    }
    state.counters["variables"] = static_cast<double>(estimator.variable_count());
    state.counters["failed_solves"] = static_cast<double>(estimator.failed_solves());
}
BENCHMARK(BM_AbsorbingEstimatorEpoch)->Unit(benchmark::kMicrosecond);

void BM_ClockFit(benchmark::State& state) {
    for (auto _ : state) {
        AbsorbingSquareRootFilter<2> fit;
        TimedFactorBatch<8, 2> rows;
        std::array<double, 8> ones{};
        std::array<double, 8> gps{};
        for (int i = 0; i < 8; ++i) {
            ones[static_cast<std::size_t>(i)] = 1.0;
            gps[static_cast<std::size_t>(i)] = 1.0e9 * i;
            // The rows satisfy residual = 300 + 1.000002 * gps up to rounding; row 1 holds
            // 1,000,002,300.
            rows.residual[static_cast<std::size_t>(i)] = 1.0e9 * i * (1 + 2e-6) + 300.0;
        }
        rows.append(TimedVariableKey(1, 0, 0), ones);
        // The two keys differ only in their time field, which here just tells the offset column
        // from the rate column.
        rows.append(TimedVariableKey(1, 0, 1), gps);
        fit.add_factor(rows);
        AbsorbingSquareRootFilter<2>::EstimateRing ring;
        fit.solve(ring);
        benchmark::DoNotOptimize(ring);
    }
}
BENCHMARK(BM_ClockFit);

}  // namespace
