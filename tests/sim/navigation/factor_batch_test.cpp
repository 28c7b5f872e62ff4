/*
 * Follows a measurement into the square-root information estimator. A batch gets coefficients and
 * a right-hand side per row, may be whitened, and is handed to the estimator, which is solved
 * before estimates are read. Small cases use numbers worked out by hand, while larger ones compare
 * random problems with an independent dense solution. Robust adds also leave weights in the
 * estimator's memory, which a later call applies and empties. The random generators have constant
 * seeds, so a failure repeats.
 */
#include "sim/navigation/factor_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/sim/navigation/estimator_test_support.h"

namespace {

using namespace estimator_test;
using NavigationEstimator = SquareRootInformationFilter<64, 80>;

const VariableKey kA(VariableType::Velocity, 3, 0);
const VariableKey kB(VariableType::Velocity, 3, 1);

TEST(FactorBatch, BlocksAreWrittenColumnMajorToTheirRowsAndKeys) {
    FactorBatch batch;
    batch.set_row_count(3);
    batch.add_column(kA);
    batch.add_column(kB);
    RingBuffer<VariableKey, 2> keys;
    keys.push_back(kA);
    keys.push_back(kB);
    // Rows and keys act as index maps: block row i lands in factor row rows[i], block column j in
    // the column of keys[j]. So 1 and 2 go to kA at rows 2 and 0, then 3 and 4 to kB at the same
    // rows. Row 1 is not named and keeps its zero.
    const std::uint64_t rows[] = {2, 0};
    set_block(make_block<2, 2>(batch, rows, keys), {1, 2, 3, 4});
    EXPECT_EQ(batch.find_column(kA).values[2], 1.0);
    EXPECT_EQ(batch.find_column(kA).values[0], 2.0);
    EXPECT_EQ(batch.find_column(kB).values[2], 3.0);
    EXPECT_EQ(batch.find_column(kB).values[0], 4.0);
    EXPECT_EQ(batch.find_column(kA).values[1], 0.0);

    // Short blocks, unknown keys and rows beyond the factor write nothing.
    FactorBatch untouched;
    untouched.set_row_count(2);
    untouched.add_column(kA);
    RingBuffer<VariableKey, 2> unknown;
    unknown.push_back(kB);
    const std::uint64_t one_row[] = {1};
    const std::uint64_t far_rows[] = {5, 9};
    // The batch holds no column for kB, and the block must not add one, which the variable count
    // of 1 confirms below.
    set_block(make_block<1, 1>(untouched, one_row, unknown), {7});
    set_block(make_block<2, 1>(untouched, far_rows, keys), {7, 7});
    // The first block row goes to row 1 of kA. The second has no row index to go to, and the kB
    // half has no column.
    set_block(make_block<2, 2>(untouched, one_row, keys), {7, 7, 7, 7});
    EXPECT_EQ(untouched.variable_count(), 1u);
    EXPECT_EQ(untouched.find_column(kA).values[0], 0.0);
    EXPECT_EQ(untouched.find_column(kA).values[1], 7.0);  // only the one row it was given
}

TEST(FactorBatch, WhiteningDividesByTheSigmaAndSilencesRowsWithoutOne) {
    struct Case {
        double sigma, expected_coefficient, expected_residual;
    };
    // Row 0 starts with coefficient 3 and residual -4, so sigma 2 gives 1.5 and -2. A zero,
    // negative or NaN sigma must clear both sides, because a residual left without coefficients
    // would be an error that no variable can explain.
    const Case cases[] = {{2.0, 1.5, -2.0},
                          {0.5, 6.0, -8.0},
                          {0.0, 0.0, 0.0},
                          {-1.0, 0.0, 0.0},
                          {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0}};
    for (const Case& c : cases) {
        FactorBatch batch;
        batch.set_row_count(3);
        batch.add_column(kA);
        batch.set_residual(std::vector<double>{-4.0, 5.0, 6.0});
        batch.column_entry(kA, 0) = 3.0;
        batch.column_entry(kA, 1) = 1.0;
        // One sigma is given for three rows; rows past the end of the list keep their values.
        batch.whiten_rows(std::vector<double>{c.sigma});
        EXPECT_EQ(batch.find_column(kA).values[0], c.expected_coefficient) << c.sigma;
        EXPECT_EQ(batch.right_hand_side().values[0], c.expected_residual) << c.sigma;
        EXPECT_EQ(batch.find_column(kA).values[1], 1.0);  // other rows untouched
        EXPECT_EQ(batch.right_hand_side().values[1], 5.0);
    }
}

TEST(FactorBatch, KeysAndNegatedResiduals) {
    // The last argument is the first index, so the keys carry indices 3, 4 and 5.
    const auto keys = make_keys<3>(VariableType::GyroBias, 12, 3);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_TRUE(keys.at(2) == VariableKey(VariableType::GyroBias, 12, 5));
    EXPECT_EQ(negated(std::array<double, 3>{1.0, -2.0, 0.0})[1], 2.0);
}

TEST(PriorFactor, SigmaTwoValueSixOnAnEmptyEstimator) {
    RingBuffer<VariableEstimate, 1> prior;
    // The fields are value, sigma, key and valid flag. Whitening turns the prior into x / 2 = 6 /
    // 2, hence the stored 0.5 and 3; solving returns 3 / 0.5 = 6 with sigma 1 / 0.5 = 2.
    prior.push_back(VariableEstimate{6.0, 2.0, kA, true});
    NavigationEstimator estimator;
    const auto residuals = estimator.add_factor(make_prior_factor(prior), 1.0);
    EXPECT_EQ(residuals[0], 3.0);
    ASSERT_EQ(estimator.variable_count(), 1u);
    EXPECT_EQ(estimator.column_count(), 1u);
    EXPECT_EQ(estimator.row_at(0).values[0], 0.5);
    EXPECT_EQ(estimator.right_hand_side().values[0], 3.0);
    ASSERT_TRUE(estimator.solve());
    EXPECT_DOUBLE_EQ(estimator.get_estimate(kA).value, 6.0);
    EXPECT_DOUBLE_EQ(estimator.get_estimate(kA).sigma, 2.0);
}

TEST(PriorFactor, EstimatesWithoutPositiveSigmaContributeNothing) {
    const VariableKey kC(VariableType::Velocity, 3, 2);
    RingBuffer<VariableEstimate, 3> none;
    for (const VariableKey& key : {kA, kB, kC}) none.push_back(VariableEstimate{1.0, 0.0, key, true});
    // A skipped estimate still takes up its equation, so the factor keeps its size of three. The
    // estimator must not store those empty equations, which its column count of 0 checks.
    const auto empty_prior = make_prior_factor(none);
    EXPECT_EQ(empty_prior.column_count(), 3u);  // three equations ...
    EXPECT_EQ(empty_prior.variable_count(), 0u);  // ... naming no variable
    NavigationEstimator estimator;
    const auto residuals = estimator.add_factor(empty_prior, 1.0);
    EXPECT_EQ(estimator.variable_count(), 0u);
    EXPECT_EQ(estimator.column_count(), 0u);
    for (double r : residuals) EXPECT_EQ(r, 0.0);

    RingBuffer<VariableEstimate, 3> mixed;
    mixed.push_back(VariableEstimate{2.0, 2.0, kA, false});  // the valid flag is not consulted
    mixed.push_back(VariableEstimate{9.0, -1.0, kB, true});
    mixed.push_back(VariableEstimate{-3.0, 4.0, kC, true});
    estimator.add_factor(make_prior_factor(mixed), 1.0);
    EXPECT_EQ(estimator.variable_count(), 2u);
    ASSERT_TRUE(estimator.solve());
    EXPECT_DOUBLE_EQ(estimator.get_estimate(kA).value, 2.0);
    EXPECT_DOUBLE_EQ(estimator.get_estimate(kC).sigma, 4.0);
    EXPECT_FALSE(estimator.has_variable(kB));
}

// The residuals of an add are the whitened post-fit residuals: their squares sum to the rise of
// the least-squares cost, which the dense solution gives independently.
TEST(AddFactor, ResidualsCarryTheRiseOfTheLeastSquaresCost) {
    // Sums the squared weighted residuals of all factors at the dense solution. Coefficients are
    // indexed by key first, then by row. Each factor key must occur in problem.keys, because its
    // position there is used directly as an index into the solution.
    const auto cost = [](const Problem<VariableKey>& problem) {
        const auto truth = dense_solution(problem);
        double sum = 0.0;
        for (const auto& factor : problem.factors) {
            for (std::size_t r = 0; r < factor.residual.size(); ++r) {
                double predicted = 0.0;
                for (std::size_t c = 0; c < factor.keys.size(); ++c) {
                    const auto column = std::find(problem.keys.begin(), problem.keys.end(), factor.keys[c]) - problem.keys.begin();
                    predicted += factor.coefficients[c][r] * truth.x(column);
                }
                const double e = factor.weight * (factor.residual[r] - predicted);
                sum += e * e;
            }
        }
        return sum;
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        auto problem = random_problem(distinct_keys(10, random), 10, random);
        NavigationEstimator estimator;
        add_all(estimator, problem);
        // Each call to cost finds its own optimum, so this one must come before the factor joins
        // the problem. The rise then includes the worse fit of the earlier factors at the new
        // solution.
        const double before = cost(problem);
        const auto factor = random_factor(problem.keys, random, 6);
        FactorBatch batch;
        fill_batch(batch, factor);
        const auto residuals = estimator.add_factor(batch, factor.weight);
        problem.factors.push_back(factor);
        double sum = 0.0;
        for (double r : residuals) sum += r * r;
        expect_close(sum, cost(problem) - before, 1e-9, "cost rise");
    }
}

TEST(EvaluateFactor, LeavesNoTraceAndPredictsTheAddsResiduals) {
    std::mt19937 random(31);
    const auto problem = random_problem(distinct_keys(16, random), 20, random);
    NavigationEstimator estimator;
    add_all(estimator, problem);
    ASSERT_TRUE(estimator.solve());
    const VariableKey newcomer(VariableType::ClockDrift, 99, 0);
    for (int trial = 0; trial < 10; ++trial) {
        auto factor = random_factor(problem.keys, random, 8);
        // Trials 0, 3, 6 and 9 come here. Keys and coefficient columns are parallel lists and must
        // grow together, with one coefficient per row.
        if (trial % 3 == 0) {  // one that names a variable the estimator does not hold yet
            factor.keys.push_back(newcomer);
            factor.coefficients.push_back(std::vector<double>(factor.residual.size(), 0.5));
        }
        FactorBatch batch;
        fill_batch(batch, factor);
        const NavigationEstimator before = estimator;
        const auto evaluated = estimator.evaluate_factor(batch, factor.weight);
        expect_identical(estimator, before);
        EXPECT_TRUE(estimator.solve());  // still solved, with the same estimates
        expect_identical(estimator, before);

        // The real add goes to a copy, so every trial starts from the same solved estimator.
        NavigationEstimator added = estimator;
        const auto residuals = added.add_factor(batch, factor.weight);
        for (std::size_t k = 0; k < residuals.size(); ++k) EXPECT_NEAR(evaluated[k], residuals[k], 1e-12);
    }
}

// A factor that names a variable with a zero coefficient leaves its residual untouched by the
// fit, so its normalised post-fit residual t is exactly |w r|.
FactorBatch pure_residual(const VariableKey& key, double residual) {
    FactorBatch batch;
    batch.set_row_count(1);
    // No entry of the column is set, so the coefficient stays zero while the key is still named.
    batch.add_column(key);
    batch.set_residual(std::vector<double>{residual});
    return batch;
}

NavigationEstimator one_known_variable() {
    NavigationEstimator estimator;
    // Two separate priors at zero, so that weight requests can name either kA or kB.
    RingBuffer<VariableEstimate, 2> prior;
    prior.push_back(VariableEstimate{0.0, 1.0, kA, true});
    prior.push_back(VariableEstimate{0.0, 3.0, kB, true});
    estimator.add_factor(make_prior_factor(prior), 1.0);
    return estimator;
}

TEST(AddRobust, AdaptedWeightFollowsTheTwoThresholds) {
    struct Case {
        double t, a, b, weight_ratio;
    };
    // Above both 1 and a, the weight is 1 / (t - a + 1): t = 6 with a = 4 gives 1/3. Past b it is
    // also divided by t - b + 1, so 80.5 gives 77.5 * 1.5. At b that divisor is 1, so the weight
    // does not jump there.
    const Case cases[] = {
        {0.5, 0.2, 80.0, 1.0},                 // t <= 1 never de-weights
        {1.0, 0.2, 80.0, 1.0},
        {4.0, 4.0, 80.0, 1.0},                 // t equal to a does not de-weight
        {6.0, 4.0, 80.0, 1.0 / 3.0},
        {80.0, 4.0, 80.0, 1.0 / 77.0},
        {80.5, 4.0, 80.0, 1.0 / (77.5 * 1.5)},  // just above b: both divisions
    };
    for (const Case& c : cases) {
        NavigationEstimator estimator = one_known_variable();
        const auto result = estimator.add_robust(pure_residual(kA, c.t), 1.0, c.a, c.b, {}, false);
        EXPECT_DOUBLE_EQ(result[0], c.t) << c.t;
        // Entry 0 is the residual before de-weighting, entry 16 the same residual times the
        // adapted weight. The single-row factor leaves entries 1 to 15 at zero.
        EXPECT_DOUBLE_EQ(result[16], c.t * c.weight_ratio) << c.t;
        for (std::size_t k = 1; k < 16; ++k) EXPECT_EQ(result[k], 0.0);
    }
}

TEST(AddRobust, RequestsKeepARunningGeometricMeanPerVariable) {
    NavigationEstimator estimator = one_known_variable();
    // A request pairs a key with a power p, and the remembered weight is t^-p: for t = 6 that is
    // 6^-0.01 and 1/6. The thresholds play no part in it, as they would give 1/3.
    const std::vector<WeightRequest> requests = {{kA, 0.01}, {kB, 1.0}};
    estimator.add_robust(pure_residual(kA, 6.0), 1.0, 4.0, 80.0, requests, false);
    ASSERT_EQ(estimator.weight_memory().size(), 2u);
    EXPECT_DOUBLE_EQ(estimator.weight_memory().at(0).weight, std::pow(6.0, -0.01));
    EXPECT_EQ(estimator.weight_memory().at(0).count, 1u);
    EXPECT_DOUBLE_EQ(estimator.weight_memory().at(1).weight, 1.0 / 6.0);

    // A second request for B at t = 2 gives sqrt(1/6 * 1/2); one at t <= 1 merges a weight of 1.
    const std::vector<WeightRequest> for_b = {{kB, 1.0}};
    estimator.add_robust(pure_residual(kA, 2.0), 1.0, 4.0, 80.0, for_b, false);
    EXPECT_DOUBLE_EQ(estimator.weight_memory().at(1).weight, std::sqrt(1.0 / 12.0));
    EXPECT_EQ(estimator.weight_memory().at(1).count, 2u);
    // After n merges the memory holds the n-th root of the product, so merging a weight of 1 still
    // counts and pulls the mean back towards 1.
    estimator.add_robust(pure_residual(kA, 0.5), 1.0, 4.0, 80.0, for_b, false);
    EXPECT_DOUBLE_EQ(estimator.weight_memory().at(1).weight, std::cbrt(1.0 / 12.0));
    EXPECT_EQ(estimator.weight_memory().at(1).count, 3u);

    // A power that is not a number gives no weight to merge.
    const std::vector<WeightRequest> broken = {{kA, std::numeric_limits<double>::quiet_NaN()}};
    // Merging NaN would spoil the running mean for good, so the request is dropped and the count
    // stays at 1.
    estimator.add_robust(pure_residual(kA, 6.0), 1.0, 4.0, 80.0, broken, false);
    EXPECT_EQ(estimator.weight_memory().at(0).count, 1u);
}

TEST(AddRobust, MonitorOnlyAndEmptyBatchesChangeNothing) {
    std::mt19937 random(41);
    const auto problem = random_problem(distinct_keys(8, random), 8, random);
    NavigationEstimator estimator;
    add_all(estimator, problem);
    ASSERT_TRUE(estimator.solve());
    const NavigationEstimator before = estimator;
    const std::vector<WeightRequest> requests = {{problem.keys[0], 1.0}};

    // The last argument asks for monitoring only. The result is computed as for a real add, 6 and
    // 6 / 3 = 2, but the estimator stays identical despite the request.
    const auto monitored = estimator.add_robust(pure_residual(problem.keys[0], 6.0), 1.0, 4.0, 80.0,
                                                requests, true);
    expect_identical(estimator, before);
    EXPECT_DOUBLE_EQ(monitored[0], 6.0);
    EXPECT_DOUBLE_EQ(monitored[16], 2.0);

    FactorBatch empty;
    const auto nothing = estimator.add_robust(empty, 1.0, 4.0, 80.0, requests, false);
    for (double r : nothing) EXPECT_EQ(r, 0.0);
    expect_identical(estimator, before);
}

// De-weighting a variable scales its information given the others by g^2: its mean and the
// marginals of every other variable stay, and its variance grows by (1/g^2 - 1) / Lambda_xx.
TEST(ApplyVariableWeights, ScalesTheConditionalInformationOfTheVariable) {
    std::mt19937 random(51);
    const auto problem = random_problem(distinct_keys(9, random), 12, random);
    const auto truth = dense_solution(problem);
    NavigationEstimator estimator;
    add_all(estimator, problem);
    const VariableKey target = problem.keys[4];
    const VariableKey gone(VariableType::PressureBias, 77, 0);
    // t = 4: power 0.5 asks for 1/2 on the target; the request for a variable the estimator
    // does not hold (1/4, smallest, so sorted first) must not shift onto the target.
    const std::vector<WeightRequest> requests = {{target, 0.5}, {gone, 1.0}};
    // The huge thresholds keep the factor's own weight at 1 and its zero coefficient moves no
    // estimate, so the add only puts the two requests into the memory.
    estimator.add_robust(pure_residual(target, 4.0), 1.0, 1e9, 1e9, requests, false);
    ASSERT_EQ(estimator.weight_memory().size(), 2u);
    // Applying uses up the memory, so the same weights cannot count twice. It changes the system,
    // so the solve has to follow it.
    estimator.apply_variable_weights();
    EXPECT_EQ(estimator.weight_memory().size(), 0u);
    ASSERT_TRUE(estimator.solve());

    const double g = 0.5;
    for (std::size_t i = 0; i < problem.keys.size(); ++i) {
        const auto estimate = estimator.get_estimate(problem.keys[i]);
        const auto column = static_cast<Eigen::Index>(i);
        expect_close(estimate.value, truth.x(column), 1e-9, "value");
        double expected_sigma = truth.sigma(column);
        if (problem.keys[i] == target) {
            // With g = 0.5 the factor 1 / g^2 - 1 is 3, so the target's variance grows by 3 /
            // Lambda_xx.
            expected_sigma = std::sqrt(expected_sigma * expected_sigma +
                                       (1.0 / (g * g) - 1.0) / truth.information(column, column));
        }
        expect_close(estimate.sigma, expected_sigma, 1e-9, "sigma");
    }
}

TEST(ApplyVariableWeights, AnEmptyMemoryKeepsTheAnswer) {
    std::mt19937 random(52);
    const auto problem = random_problem(distinct_keys(9, random), 12, random);
    NavigationEstimator estimator;
    add_all(estimator, problem);
    // With nothing to scale, the call must still leave the matrix triangular.
    estimator.apply_variable_weights();
    EXPECT_TRUE(estimator.is_triangular());
    ASSERT_TRUE(estimator.solve());
    expect_matches(estimator, problem, dense_solution(problem));
}

}  // namespace
