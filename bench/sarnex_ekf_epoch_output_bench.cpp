// Speed of the work a SARNEX filter epoch adds around its update: the 80 output uncertainties,
// the status update and the aiding models that run at every epoch when switched on.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "sim/sarnex/ekf/filter_status_update.h"
#include "sim/sarnex/ekf/output_uncertainties.h"
#include "sim/sarnex/ekf/pressure_model.h"
#include "sim/sarnex/ekf/pseudo_measurements.h"
#include "sim/sarnex/ekf/speed_model.h"

namespace {

using namespace sarnex;

// Times three pieces of per-epoch work on fixed inputs prepared before the loops: the output
// uncertainties, the status update and four aiding models. The inputs are a seeded triangular
// factor, a history ring ending at 100 s and a local frame for the same spot on the equator. The
// status update reads output values, so its benchmark computes the uncertainties once beforehand.
StateMatrix random_factor(unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    StateMatrix s{};
    // Only the upper triangle is filled. The diagonal stays between 0.5 and 1.5, never zero, so
    // the factor can be inverted; the other entries stay within 0.05 of zero.
    for (std::size_t c = 1; c <= kStates; ++c) {
        for (std::size_t r = 1; r <= c; ++r)
            s[sm(r, c)] = r == c ? 1.0 + 0.5 * unit(rng) : 0.05 * unit(rng);
    }
    return s;
}

// A history moving east on the equator, body axes east, south, down.
HistoryRing moving_history(double now) {
    HistoryRing ring{};
    for (std::size_t k = 0; k < history_length; ++k) {
        HistoryRecord& r = ring[k];
        r.time = now - 0.05 * static_cast<double>(history_length - 1 - k);
        r.attitude = {0, 1, 0, 0, 0, -1, -1, 0, 0};
        // Position agrees with the 10 m/s velocity: the record 0.05 s before the newest lies 0.5 m
        // behind it.
        r.position = {6378137.0, 10.0 * (r.time - now), 0};
        r.velocity = {0, 10.0, 0};
        r.angular_rate = {0.0, 0.0, 0.01};
        r.mode = 3;
        r.valid = 1;
    }
    return ring;
}

LocalFrameRecord equator_frame() {
    LocalFrameRecord frame{};
    // Each group of three is one earth-fixed axis in north, east, down terms: x points up, (0, 0,
    // -1), and z points north, (1, 0, 0). Gravity therefore lies along negative x.
    frame.ecef_to_ned = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    frame.gravity_ecef_mps2 = {-9.78, 0, 0};
    return frame;
}

void BM_OutputUncertainties(benchmark::State& state) {
    const StateMatrix s = random_factor(1);
    const HistoryRing ring = moving_history(100.0);
    const LocalFrameRecord frame = equator_frame();
    OutputValues out{};
    for (auto _ : state) {
        // The ring is filled oldest first, so back() is the newest record.
        compute_output_uncertainties(s, ring.back(), frame, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_OutputUncertainties);

void BM_FilterStatusUpdate(benchmark::State& state) {
    auto filter = std::make_unique<NavFilterState>();
    filter->history = moving_history(100.0);
    OutputValues out{};
    compute_output_uncertainties(random_factor(2), filter->history.back(), equator_frame(), out);
    EpochMeasurements measurements{};
    for (auto _ : state) {
        update_filter_status(*filter, out, measurements);
        benchmark::DoNotOptimize(filter->status_source);
    }
}
BENCHMARK(BM_FilterStatusUpdate);

// Pressure, speed, wheeled-vehicle and vertical-gyro rows of one epoch.
void BM_AidingModels(benchmark::State& state) {
    const HistoryRing ring = moving_history(100.0);
    const LocalFrameRecord frame = equator_frame();
    auto stack = std::make_unique<MeasurementStack>();
    const StateMatrix f{};
    for (auto _ : state) {
        // Resetting the count lets each pass write its rows from the start again, without the cost
        // of clearing the whole stack.
        stack->row_count = 0;
        ModelContext context{*stack, f, 100.0, ring};
        PressureRecord pressure{99.9, 1013.0, 1.0, 0.0, 0.0, 1, 0};
        SpeedRecord speed{99.9, 10.0, 0.2, 1, 0};
        pressure_altitude_update(context, pressure, frame, 0.0, ES_PRESSURE_BIAS);
        speed_update(context, speed, 0.0, 0.0, 0.0, {0.5, 0.2, 0.1});
        wheeled_vehicle_constraint_update(context, 0.0, 0.0, {0.3, 0.0, 0.2});
        vertical_gyro_update(context, 99.5, frame);
        benchmark::DoNotOptimize(stack->z.data());
    }
}
BENCHMARK(BM_AidingModels);

}  // namespace
