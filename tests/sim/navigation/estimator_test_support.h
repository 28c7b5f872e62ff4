/*
 * Generates random sparse least-squares problems, feeds them to an estimator and checks its
 * answers against a dense solution by Eigen. A list of keys becomes a problem of priors plus
 * coupling factors; that one problem is then both stacked into a dense matrix and replayed, factor
 * by factor, through a reusable batch into the estimator. The two sides meet by key, since the
 * dense side numbers its columns by the problem's key list. Random draws come from the caller's
 * generator, so the order of calls on it decides the problem obtained. A separate exact comparison
 * covers two estimators that should hold identical state.
 */
#pragma once

// Random least-squares problems over keyed variables, written both into the estimator and into
// a dense matrix that Eigen solves independently.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "sim/navigation/factor_batch.h"
#include "sim/navigation/square_root_information_filter.h"

namespace estimator_test {

// One whitened factor: coefficients[c][r] is the coefficient of keys[c] in row r.
template <class Key>
struct Factor {
    std::vector<Key> keys;
    // Stored by column: the outer index follows keys, and each inner vector is as long as
    // residual.
    std::vector<std::vector<double>> coefficients;
    std::vector<double> residual;
    // Multiplies the whole row, residual included, so the information grows with its square:
    // weight 2 on 3x = 5 gives the row 6x = 10 and adds 36 to the information.
    double weight = 1.0;
};

template <class Key>
struct Problem {
    // The position here is also the dense column and the index into the truth's x and sigma.
    std::vector<Key> keys;  // every variable, in order of first appearance
    std::vector<Factor<Key>> factors;
};

// Draws without repetition by shuffling the full pool and keeping its front. The pool holds 7
// types x 2 epochs x 6 indices = 84 keys, so count must not exceed 84: a larger resize would
// append default keys, which repeat.
inline std::vector<VariableKey> distinct_keys(std::size_t count, std::mt19937& random) {
    std::vector<VariableKey> all;
    const VariableType types[] = {VariableType::Position, VariableType::Velocity, VariableType::Tilt,
                                  VariableType::AccelBias, VariableType::GyroBias,
                                  VariableType::FrameOffset, VariableType::FrameRotation};
    for (VariableType type : types) {
        for (std::uint64_t epoch = 4; epoch < 6; ++epoch) {
            for (std::int16_t index = 0; index < 6; ++index) all.emplace_back(type, epoch, index);
        }
    }
    std::shuffle(all.begin(), all.end(), random);
    all.resize(count);
    return all;
}

// A factor over one to five of the keys with random coefficients, residuals and weight.
template <class Key>
Factor<Key> random_factor(const std::vector<Key>& keys, std::mt19937& random,
                          std::size_t max_rows = 4) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.5, 2.0);
    Factor<Key> factor;
    const std::size_t rows = std::uniform_int_distribution<std::size_t>(1, max_rows)(random);
    std::vector<Key> chosen = keys;
    std::shuffle(chosen.begin(), chosen.end(), random);
    // Truncating the shuffled copy keeps the keys of a factor distinct, and the minimum stops
    // resize from growing the list when fewer than five keys exist.
    chosen.resize(std::min<std::size_t>(chosen.size(),
                                        std::uniform_int_distribution<std::size_t>(1, 5)(random)));
    factor.keys = chosen;
    for (std::size_t c = 0; c < chosen.size(); ++c) {
        std::vector<double> column(rows);
        for (double& value : column) value = gauss(random);
        factor.coefficients.push_back(column);
    }
    for (std::size_t r = 0; r < rows; ++r) factor.residual.push_back(gauss(random));
    factor.weight = uniform(random);
    return factor;
}

// Every variable gets a prior (so the problem is well posed) and random factors couple them;
// the order of priors and factors is shuffled so that variables are also created by factors.
template <class Key>
Problem<Key> random_problem(const std::vector<Key>& keys, std::size_t factor_count,
                            std::mt19937& random, std::size_t max_rows = 4) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.5, 2.0);
    Problem<Key> problem;
    problem.keys = keys;
    for (const Key& key : keys) {
        // Sigma lies between 1 and 4. Dividing both sides by it whitens the prior: sigma 2 with a
        // draw of 0.6 gives 0.5x = 0.3, that is x = 0.6 with information 0.25. This row alone
        // gives its column full rank, which the matrix inverse in dense_solution depends on.
        const double sigma = 2.0 * uniform(random);
        problem.factors.push_back({{key}, {{1.0 / sigma}}, {gauss(random) / sigma}, 1.0});
    }
    for (std::size_t f = 0; f < factor_count; ++f) {
        problem.factors.push_back(random_factor(keys, random, max_rows));
    }
    std::shuffle(problem.factors.begin(), problem.factors.end(), random);
    return problem;
}

template <class Batch, class Key>
void fill_batch(Batch& batch, const Factor<Key>& factor) {
    // The batch is reused from factor to factor, so the previous contents must go first. The
    // factor's weight is not written here; the caller has to hand it over separately.
    batch.clear();
    batch.set_row_count(factor.residual.size());
    for (const Key& key : factor.keys) batch.add_column(key);
    batch.set_residual(factor.residual);
    for (std::size_t c = 0; c < factor.keys.size(); ++c) {
        for (std::size_t r = 0; r < factor.residual.size(); ++r) {
            // Entries are addressed by key, not by c, so nothing is assumed about how the batch
            // orders its columns.
            batch.column_entry(factor.keys[c], r) = factor.coefficients[c][r];
        }
    }
}

// Dense least-squares truth from Eigen: x minimising |A x - b| and the marginal sigmas
// sqrt(diag((A^T A)^-1)).
struct DenseSolution {
    Eigen::VectorXd x;
    Eigen::VectorXd sigma;
    Eigen::MatrixXd information;
};

template <class Key>
DenseSolution dense_solution(const Problem<Key>& problem) {
    std::size_t rows = 0;
    for (const auto& factor : problem.factors) rows += factor.residual.size();
    const auto n = static_cast<Eigen::Index>(problem.keys.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(rows), n);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(rows));
    // Runs on across factors, so each factor's rows follow those of the one before.
    Eigen::Index row = 0;
    for (const auto& factor : problem.factors) {
        for (std::size_t r = 0; r < factor.residual.size(); ++r, ++row) {
            b(row) = factor.weight * factor.residual[r];
            for (std::size_t c = 0; c < factor.keys.size(); ++c) {
                // A key absent from problem.keys would yield column n, one past the matrix, so the
                // list must cover all factors.
                const auto column = static_cast<Eigen::Index>(
                    std::find(problem.keys.begin(), problem.keys.end(), factor.keys[c]) -
                    problem.keys.begin());
                a(row, column) += factor.weight * factor.coefficients[c][r];
            }
        }
    }
    DenseSolution solution;
    // QR works on A itself and so avoids the squared condition number of the normal equations.
    solution.x = a.colPivHouseholderQr().solve(b);
    solution.information = a.transpose() * a;
    // The rows are whitened, so the inverse information is the covariance as it stands, with no
    // scaling by the residuals.
    solution.sigma = solution.information.inverse().diagonal().cwiseSqrt();
    return solution;
}

template <class Estimator, class Key>
void add_all(Estimator& estimator, const Problem<Key>& problem) {
    BasicSquareRootInformationFilter<64, 16, Key> batch;
    for (const auto& factor : problem.factors) {
        fill_batch(batch, factor);
        // The result is dropped, so a factor that was not taken in shows up only when estimates
        // are compared later.
        const auto appended = estimator.add_factor(batch, factor.weight);
        (void)appended;
    }
}

inline void expect_close(double actual, double expected, double tolerance, const char* what) {
    // Relative above magnitude 1, absolute below: with tolerance 1e-9, an expected 250 allows
    // 2.5e-7 and an expected 0.01 allows 1e-9.
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

// Estimates and sigmas of the estimator, found by key, against the dense truth.
template <class Estimator, class Key>
void expect_matches(const Estimator& estimator, const Problem<Key>& problem,
                    const DenseSolution& truth, double tolerance = 1e-9) {
    for (std::size_t i = 0; i < problem.keys.size(); ++i) {
        const auto estimate = estimator.get_estimate(problem.keys[i]);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(estimate.valid) << "variable " << i;
        expect_close(estimate.value, truth.x(static_cast<Eigen::Index>(i)), tolerance, "value");
        expect_close(estimate.sigma, truth.sigma(static_cast<Eigen::Index>(i)), tolerance, "sigma");
    }
}

// Everything a caller can observe of an estimator, compared exactly.
template <class Estimator>
void expect_identical(const Estimator& a, const Estimator& b) {
    // Sizes are asserted before the loops because a's counts also index b.
    ASSERT_EQ(a.variable_count(), b.variable_count());
    ASSERT_EQ(a.column_count(), b.column_count());
    EXPECT_EQ(a.is_triangular(), b.is_triangular());
    EXPECT_EQ(a.is_solved(), b.is_solved());
    for (std::size_t i = 0; i < a.variable_count(); ++i) {
        const auto& row_a = a.row_at(i);
        const auto& row_b = b.row_at(i);
        ASSERT_TRUE(row_a.key == row_b.key) << "row " << i;
        // Only the first used entries of a row are compared; whatever lies beyond them may differ.
        ASSERT_EQ(row_a.used, row_b.used) << "row " << i;
        for (std::size_t j = 0; j < row_a.used; ++j) {
            ASSERT_EQ(row_a.values[j], row_b.values[j]) << "row " << i << " column " << j;
        }
    }
    ASSERT_EQ(a.right_hand_side().used, b.right_hand_side().used);
    for (std::size_t j = 0; j < a.right_hand_side().used; ++j) {
        ASSERT_EQ(a.right_hand_side().values[j], b.right_hand_side().values[j]) << "rhs " << j;
    }
    ASSERT_EQ(a.estimates().size(), b.estimates().size());
    for (std::size_t i = 0; i < a.estimates().size(); ++i) {
        EXPECT_EQ(a.estimates().at(i).value, b.estimates().at(i).value);
        EXPECT_EQ(a.estimates().at(i).sigma, b.estimates().at(i).sigma);
    }
    ASSERT_EQ(a.weight_memory().size(), b.weight_memory().size());
    for (std::size_t i = 0; i < a.weight_memory().size(); ++i) {
        EXPECT_TRUE(a.weight_memory().at(i).key == b.weight_memory().at(i).key);
        EXPECT_EQ(a.weight_memory().at(i).count, b.weight_memory().at(i).count);
        EXPECT_EQ(a.weight_memory().at(i).weight, b.weight_memory().at(i).weight);
    }
}

}  // namespace estimator_test
