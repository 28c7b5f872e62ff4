// Speed of the SARNEX EKF's aiding rows: the dual-antenna model with eight rows (its 11×8 QR and
// the correlated noise block) and a whole measurement update of those rows, against a heading
// row for scale.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "sim/sarnex/ekf/dual_antenna_model.h"
#include "sim/sarnex/ekf/heading_model.h"
#include "sim/sarnex/ekf/update_cycle.h"

namespace {

using namespace sarnex;

// Times the rows that the dual-antenna and heading models put on a measurement stack, then the
// dual-antenna rows together with the filter update that uses them. The benchmarks share one fixed
// scene, whose newest history record lies at the time of the measurements. The calls write into
// the stack, the set and the filter, so each pass starts again from cleared or saved copies and
// repeats the same work; that copying is part of the measured time.
constexpr double kNow = 100.0;

// A level, turning history and a local level at 50° N 10° E.
struct Scene {
    HistoryRing history{};
    std::array<double, 9> level{};
    StateMatrix f{};

    Scene() {
        for (std::size_t k = 0; k < history_length; ++k) {
            HistoryRecord& r = history[k];
            // Records run from oldest to newest, 0.05 s apart: the last is at 100.0 and the one
            // before it at 99.95.
            r.time = kNow - 0.05 * static_cast<double>(history_length - 1 - k);
            r.mode = 3;
            r.valid = 1;
            // A steady turn of 0.4 rad/s that reaches zero at the newest record, so the one before
            // it has -0.02 rad and the newest attitude is the identity.
            const double yaw = 0.4 * (r.time - kNow);
            r.attitude = {std::cos(yaw), std::sin(yaw), 0.0, -std::sin(yaw), std::cos(yaw), 0.0,
                          0.0,           0.0,           1.0};
            r.position = {4.0e6, 0.7e6, 4.8e6};
        }
        const double f_rad = 50.0 * std::numbers::pi / 180.0;
        const double l_rad = 10.0 * std::numbers::pi / 180.0;
        const double n[3] = {-std::sin(f_rad) * std::cos(l_rad), -std::sin(f_rad) * std::sin(l_rad),
                             std::cos(f_rad)};
        const double e[3] = {-std::sin(l_rad), std::cos(l_rad), 0.0};
        const double d[3] = {-std::cos(f_rad) * std::cos(l_rad), -std::cos(f_rad) * std::sin(l_rad),
                             -std::sin(f_rad)};
        // Each group of three holds the north, east and down components of one earth-fixed axis.
        for (std::size_t c = 0; c < 3; ++c) {
            level[3 * c] = n[c];
            level[3 * c + 1] = e[c];
            level[3 * c + 2] = d[c];
        }
    }
};

DualAntennaMeasurementSet eight_rows() {
    DualAntennaMeasurementSet set{};
    // The fixed seed gives the same eight rows in every run, which keeps timings comparable.
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> unit(-5.0, 5.0);
    PseudorangeBlock& b = set.pseudorange;
    b.time = kNow;
    for (std::size_t i = 0; i < 8; ++i) {
        b.line_of_sight_x[i] = unit(rng);
        b.line_of_sight_y[i] = unit(rng);
        b.line_of_sight_z[i] = unit(rng);
        b.value[i] = 0.1 * unit(rng);
        b.sigma[i] = 0.02;
        b.level[i] = kRowKindL1Fix;
    }
    widen_dual_antenna_sigmas(set);
    return set;
}

// The first two arms differ by (1.3, -0.7, -0.2), a baseline about 1.49 long.
const DualAntennaArms kArms{{0.8, -0.3, -1.2}, {-0.5, 0.4, -1.0}, {}, {}};

void BM_DualAntennaRows(benchmark::State& state) {
    const Scene scene;
    const DualAntennaMeasurementSet rows = eight_rows();
    auto stack = std::make_unique<MeasurementStack>();
    for (auto _ : state) {
        *stack = MeasurementStack{};
        DualAntennaMeasurementSet set = rows;
        ModelContext context{*stack, scene.f, kNow, scene.history};
        dual_antenna_heading_update(context, set, scene.level, kArms);
        benchmark::DoNotOptimize(stack->r.data());
    }
}
BENCHMARK(BM_DualAntennaRows);

void BM_HeadingRow(benchmark::State& state) {
    const Scene scene;
    auto stack = std::make_unique<MeasurementStack>();
    for (auto _ : state) {
        *stack = MeasurementStack{};
        HeadingRecord record{kNow, 0.3, 0.02, 1, 0};
        ModelContext context{*stack, scene.f, kNow, scene.history};
        heading_update(context, record, scene.level);
        benchmark::DoNotOptimize(stack->z.data());
    }
}
BENCHMARK(BM_HeadingRow);

// The eight correlated rows through the whole square-root update.
void BM_DualAntennaUpdate(benchmark::State& state) {
    const Scene scene;
    const DualAntennaMeasurementSet rows = eight_rows();
    FilterConfiguration config = default_filter_configuration();
    // Switches on every state whatever the defaults say, so the update works on the full state
    // vector.
    config.state_enabled.fill(1);
    auto filter = std::make_unique<NavFilterState>();
    // Indices count from one. A diagonal square-root factor of 0.01 stands for a variance of
    // 0.0001 in each state.
    for (std::size_t k = 1; k <= kStates; ++k) filter->S[sm(k, k)] = 0.01;
    filter->S_before_time_update = filter->S;
    filter->adaptation_ratio.fill(1.0);
    auto start = std::make_unique<NavFilterState>(*filter);
    for (auto _ : state) {
        *filter = *start;
        DualAntennaMeasurementSet set = rows;
        // The context points at the filter's own stack, so the rows must be written there before
        // apply_measurement_stack reads them.
        ModelContext context{filter->stack, scene.f, kNow, scene.history};
        dual_antenna_heading_update(context, set, scene.level, kArms);
        apply_measurement_stack(*filter, config, kNow);
        benchmark::DoNotOptimize(filter->x.data());
    }
}
BENCHMARK(BM_DualAntennaUpdate);

}  // namespace
