// Cost of the navigation filter's two steps at rest: one 0.01-s IMU step, and one 0.2-s epoch
// (twenty IMU steps, the epoch update with its process model and a position fix, the solve).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/filter_at_rest.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace {

using brantel_gnss_ins::NavFilterOrvaneGnssIns;
using Navigation::FactorBatch;
using Navigation::Vector3;
using Navigation::VariableKey;
using Navigation::VariableType;

using filter_bench::at_rest;
using filter_bench::ValidClock;

// A filter levelled, headed and positioned, with the estimator holding one epoch of state.
struct Running {
    // Declared first so that it outlives the filter, which is initialised with a reference to it.
    ValidClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter = std::make_unique<NavFilterOrvaneGnssIns>();
    std::int64_t t_ns = 250;

    // Warms the filter up with 400 steps, 4 s at rest, and a position fix every 20 steps. step()
    // already adds its own position factor whenever an epoch is due.
    Running() {
        filter->initialize_filter(clock);
        filter->settings.initial_heading_given = 1;
        Navigation::Llh site;
        site.latitude = 0.8;
        site.valid = true;
        Navigation::Sampled<Navigation::VectorEstimate<double, 3>> fix;
        fix.value = Navigation::llh_to_ecef(site);
        // Set after the conversion, since the assignment above replaces the whole estimate, sigma
        // included.
        fix.value.sigma = Vector3(1.0);
        for (int k = 0; k < 400; ++k) {
            if (k % 20 == 0) NavFilterOrvaneGnssIns::push_vector_sample(filter->input.gnss_ecef_position, t_ns, fix);
            step();
        }
    }

    void step() {
        t_ns += 10'000'000;
        filter->input.monitor.monitor_imu_sample(at_rest(t_ns));
        filter->imu_step(t_ns);
        // Read before update_step, which may change the flag. The factor is then added only after
        // steps that began with an update pending.
        const bool due = filter->update_pending;
        filter->update_step();
        if (due) position_fix();
    }

    void position_fix() {
        // The factor acts on the epoch after the counter's present value. Its position variables
        // are added only if the estimator does not hold them yet.
        const auto epoch = static_cast<std::uint64_t>(filter->epoch_counter + 1);
        if (!filter->estimator.has_variable(VariableKey(VariableType::Position, epoch, 0))) {
            filter->add_position_variables();
        }
        FactorBatch& batch = filter->batch;
        // The batch belongs to the filter and is reused, so earlier rows and columns must be
        // cleared first.
        batch.clear();
        batch.set_row_count(3);
        for (std::int16_t i = 0; i < 3; ++i) batch.add_column(VariableKey(VariableType::Position, epoch, i));
        // Row i has a single 1 in the column of position component i, so the three rows form an
        // identity and each one observes one component directly.
        for (std::int16_t i = 0; i < 3; ++i) {
            batch.column_entry(VariableKey(VariableType::Position, epoch, i), static_cast<std::size_t>(i)) = 1.0;
        }
        filter->estimator.add_factor(batch, 1.0);
        filter->estimator.solve();
    }
};

void BM_ImuStep(benchmark::State& state) {
    Running run;
    for (auto _ : state) {
        // When an epoch falls due, the step includes its update and solve, so the mean time holds
        // a share of that work.
        run.step();
        benchmark::DoNotOptimize(run.filter->solution.state.position.value);
    }
}
BENCHMARK(BM_ImuStep);

void BM_Epoch(benchmark::State& state) {
    Running run;
    for (auto _ : state) {
        // Twenty steps of 10 ms span one 0.2-s epoch, so an iteration carries one epoch update
        // wherever in the cycle it begins.
        for (int k = 0; k < 20; ++k) run.step();
        benchmark::DoNotOptimize(run.filter->epoch_counter);
    }
}
BENCHMARK(BM_Epoch);

}  // namespace
