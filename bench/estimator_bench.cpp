// Cost of one epoch of the navigation estimator: about 20 state variables carried from the
// old epoch to the new one (40 variables over two epochs), measurement updates, the epoch's
// de-weighting, the solve and the marginalisation of the old epoch.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/navigation/factor_batch.h"
#include "sim/navigation/square_root_information_filter.h"

namespace {

using namespace Navigation;

using NavigationEstimator = SquareRootInformationFilter<64, 80>;
// Variables per epoch. During an update two epochs are held at once, 40 variables in all.
constexpr int kStateSize = 20;

// Gives each index its own key by grouping the states in threes: the type is 2 + i / 3 and the
// component i % 3. Index 7 becomes type 4, component 1; the last index, 19, becomes type 8,
// component 1, so that last group has only two components.
VariableKey state_key(std::uint64_t epoch, int i) {
    return VariableKey(static_cast<std::int32_t>(2 + i / 3), epoch,
                       static_cast<std::int16_t>(i % 3));
}

// Gives each state of the epoch its own prior at zero, with a second number that rises from 1.0 to
// 2.9. The solve at the end matters, because run_epoch reads the estimates before it solves
// anything itself.
NavigationEstimator epoch_start(std::uint64_t epoch) {
    NavigationEstimator estimator;
    for (int i = 0; i < kStateSize; ++i) {
        RingBuffer<VariableEstimate, 1> prior;
        prior.push_back(VariableEstimate{0.0, 1.0 + 0.1 * i, state_key(epoch, i), true});
        estimator.add_factor(make_prior_factor(prior), 1.0);
    }
    estimator.solve();
    return estimator;
}

// Process factors (old -> new, with a few cross terms), six 3-row measurements, weights,
// solve, then the old epoch is marginalised.
bool run_epoch(NavigationEstimator& estimator, FactorBatch& batch, std::uint64_t epoch,
               std::mt19937& random) {
    std::normal_distribution<double> gauss;
    for (int i = 0; i < kStateSize; ++i) {
        batch.clear();
        batch.set_row_count(1);
        batch.add_column(state_key(epoch, i));
        batch.add_column(state_key(epoch + 1, i));
        // The cross term couples a state to the one three places on, the same component of the
        // next group while i is below 17. For 17, 18 and 19 the index wraps to 0, 1 and 2. It
        // never equals i, so the row has three distinct columns.
        batch.add_column(state_key(epoch + 1, (i + 3) % kStateSize));
        batch.column_entry(state_key(epoch, i), 0) = -1.0;
        batch.column_entry(state_key(epoch + 1, i), 0) = 1.0001;
        batch.column_entry(state_key(epoch + 1, (i + 3) % kStateSize), 0) = 0.2;
        // The old state's coefficient of -1 times its estimate. With the priors at zero, this is
        // zero for the first epoch.
        const double residual = -estimator.get_estimate(state_key(epoch, i)).value;
        batch.set_residual(std::array<double, 1>{residual});
        estimator.add_factor(batch, 10.0);
    }
    // The same request, for the first state of the new epoch, accompanies all six measurements. It
    // takes effect in apply_variable_weights.
    const std::vector<WeightRequest> requests = {{state_key(epoch + 1, 0), 0.01}};
    for (int m = 0; m < 6; ++m) {
        batch.clear();
        batch.set_row_count(3);
        // Each measurement touches six neighbouring states and starts three after the one before,
        // so neighbours share three. The last, m = 5, covers 15 to 19 and wraps to 0, so every new
        // state is observed.
        for (int c = 0; c < 6; ++c)
            batch.add_column(state_key(epoch + 1, (m * 3 + c) % kStateSize));
        for (int c = 0; c < 6; ++c) {
            for (int r = 0; r < 3; ++r)
                batch.column_entry(state_key(epoch + 1, (m * 3 + c) % kStateSize), r) =
                    gauss(random);
        }
        batch.set_residual(std::array<double, 3>{gauss(random), gauss(random), gauss(random)});
        estimator.add_robust(batch, 1.0, 4.0, 80.0, requests, false);
    }
    // Comes after the last add_robust, so that all requests are in, and before the solve, so that
    // the solution reflects them.
    estimator.apply_variable_weights();
    // The count is checked while both epochs are still present: 2 × 20 = 40.
    const bool solved = estimator.solve() && estimator.variable_count() == 2 * kStateSize;
    RingBuffer<VariableKey, 64> old_epoch;
    for (int i = 0; i < kStateSize; ++i) old_epoch.push_back(state_key(epoch, i));
    // Marginalising removes only the front variable, so the old epoch has to be moved there first.
    // Twenty removals then take out exactly the old states and leave the new ones.
    estimator.move_to_front(old_epoch);
    for (int i = 0; i < kStateSize; ++i) estimator.marginalize_front_variable();
    return solved;
}

void BM_EstimatorEpoch(benchmark::State& state) {
    // The fixed seed makes runs repeatable, but the generator moves on between iterations, so each
    // one gets different measurements.
    std::mt19937 random(1);
    const NavigationEstimator start = epoch_start(7);
    FactorBatch batch;
    for (auto _ : state) {
        // run_epoch marginalises epoch 7, so the next iteration needs an estimator that still has
        // it. The copy is timed too; BM_EstimatorCopy gives its cost.
        NavigationEstimator estimator = start;
        if (!run_epoch(estimator, batch, 7, random)) state.SkipWithError("epoch did not solve");
        benchmark::DoNotOptimize(estimator.variable_count());
    }
}
BENCHMARK(BM_EstimatorEpoch)->Unit(benchmark::kMicrosecond);

// The solve alone: 40 variables, triangular, estimates and marginal sigmas (the copy that
// forces a fresh solve is measured by BM_EstimatorCopy).
void BM_EstimatorSolve40(benchmark::State& state) {
    NavigationEstimator estimator = epoch_start(7);
    // Priors for epoch 8 on top of the twenty of epoch 7 make up the 40 variables.
    for (int i = 0; i < kStateSize; ++i) {
        RingBuffer<VariableEstimate, 1> prior;
        prior.push_back(VariableEstimate{0.0, 2.0, state_key(8, i), true});
        estimator.add_factor(make_prior_factor(prior), 1.0);
    }
    // Done once before the loop, so the timed solve starts from factors that are already
    // triangular.
    estimator.triangularize();
    for (auto _ : state) {
        NavigationEstimator copy = estimator;
        benchmark::DoNotOptimize(copy.solve());
    }
}
BENCHMARK(BM_EstimatorSolve40)->Unit(benchmark::kMicrosecond);

void BM_EstimatorCopy(benchmark::State& state) {
    // One solved epoch of 20 variables, half as many as BM_EstimatorSolve40 copies.
    const NavigationEstimator estimator = epoch_start(7);
    for (auto _ : state) {
        NavigationEstimator copy = estimator;
        benchmark::DoNotOptimize(copy.variable_count());
    }
}
BENCHMARK(BM_EstimatorCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
