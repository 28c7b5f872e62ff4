/*
 * Solves the same whitened least-squares problems with an absorbing and an appending square-root
 * estimator and with dense normal equations, and compares values and sigmas. Numbered variables
 * and factors are built once as plain vectors, then copied into the container each estimator
 * takes, so a disagreement points at an estimator and not at its input. Hand-computed systems then
 * pin what random problems do not reach: marginalisation, column order, down-weighting, full
 * capacity and failed solves. A refused factor shows in a counter and not as an exception, so
 * those tests read the counter together with the variable count. Tests share no state; random ones
 * seed their own generator and repeat exactly.
 */
#include "sim/navigation/absorbing_square_root_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "sim/navigation/factor_batch.h"
#include "sim/navigation/square_root_information_filter.h"
#include "sim/navigation/timed_variable_key.h"
#include "tests/sim/navigation/dense_normal_equations.h"

namespace absorbing_square_root_filter_test {

using namespace Navigation;

using Key = TimedVariableKey;
using MainEstimator = AbsorbingSquareRootFilter<64>;
using ClockFitEstimator = AbsorbingSquareRootFilter<2>;
using AppendingEstimator = SquareRootInformationFilter<64, 80>;

// The variable number becomes the key's index, so a test can go back from a key to its row in the
// dense solution. Numbers must fit 16 bits, and keys built with different times name different
// variables.
Key key_of(std::size_t variable, std::int64_t time = 1000) {
    return Key(2, static_cast<std::uint16_t>(variable), time);
}

// One whitened factor over numbered variables: coefficients[c][r] belongs to variables[c].
struct Factor {
    // Numbers must not repeat within one factor: the absorbing estimator refuses a factor that
    // names one key twice.
    std::vector<std::size_t> variables;
    std::vector<std::vector<double>> coefficients;
    std::vector<double> residual;
};

// The factor order is the order in which the estimators receive them, and so decides which factor
// first names a variable. The dense sum does not depend on it beyond rounding.
struct Problem {
    std::size_t variables = 0;
    std::vector<Factor> factors;

    // Each whitened row stands for an equation of unit variance, so adding up the rows gives the
    // information matrix and vector without any further weights.
    dense_oracle::NormalEquations normal_equations() const {
        dense_oracle::NormalEquations equations(variables);
        for (const Factor& factor : factors) {
            for (std::size_t r = 0; r < factor.residual.size(); ++r) {
                std::vector<std::pair<std::size_t, double>> terms;
                for (std::size_t c = 0; c < factor.variables.size(); ++c)
                    terms.emplace_back(factor.variables[c], factor.coefficients[c][r]);
                equations.add_row(terms, factor.residual[r]);
            }
        }
        return equations;
    }
};

// Every variable gets a prior and random factors of one to three rows couple up to five of
// them; the order is shuffled so that factors also create variables.
Problem random_problem(std::size_t variables, std::size_t factor_count, std::mt19937& random) {
    // All draws come from the caller's generator, so adding or moving a draw changes every problem
    // that follows from the same seed.
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> spread(0.5, 4.0);
    Problem problem;
    problem.variables = variables;
    for (std::size_t v = 0; v < variables; ++v) {
        const double sigma = spread(random);
        // A prior of mean m and one-sigma s is the row x / s = m / s. With one on each variable
        // the information matrix is positive definite, so the dense Cholesky solution exists
        // whatever the random factors are.
        problem.factors.push_back({{v}, {{1.0 / sigma}}, {gauss(random) / sigma}});
    }
    for (std::size_t f = 0; f < factor_count; ++f) {
        Factor factor;
        const std::size_t rows = std::uniform_int_distribution<std::size_t>(1, 3)(random);
        // Shuffling all the numbers and keeping the first few picks distinct variables without a
        // check for repeats. With a single variable the minimum cuts the draw to one column, even
        // if five were drawn.
        std::vector<std::size_t> all(variables);
        for (std::size_t v = 0; v < variables; ++v) all[v] = v;
        std::shuffle(all.begin(), all.end(), random);
        all.resize(std::min<std::size_t>(variables,
                                         std::uniform_int_distribution<std::size_t>(1, 5)(random)));
        factor.variables = all;
        for (std::size_t c = 0; c < all.size(); ++c) {
            std::vector<double> column(rows);
            for (double& value : column) value = gauss(random);
            factor.coefficients.push_back(column);
        }
        for (std::size_t r = 0; r < rows; ++r) factor.residual.push_back(gauss(random));
        problem.factors.push_back(factor);
    }
    std::shuffle(problem.factors.begin(), problem.factors.end(), random);
    return problem;
}

// R must be at least the factor's row count, as the array writes are not range checked, and K at
// least its column count. A factor with fewer rows than R keeps zeros in the rest of each column:
// one row in a batch of three fills row 0 and leaves rows 1 and 2 without coefficients.
template <std::size_t R, std::size_t K>
KeyedFactorBatch<R, K, Key> batch_of(const Factor& factor, std::int64_t time = 1000) {
    KeyedFactorBatch<R, K, Key> batch;
    for (std::size_t c = 0; c < factor.variables.size(); ++c) {
        std::array<double, R> column{};
        for (std::size_t r = 0; r < factor.residual.size(); ++r)
            column[r] = factor.coefficients[c][r];
        batch.append(key_of(factor.variables[c], time), column);
    }
    for (std::size_t r = 0; r < factor.residual.size(); ++r) batch.residual[r] = factor.residual[r];
    return batch;
}

// No variable is declared beforehand: the first factor to name a key has to create it. Priors
// travel the same way, as factors of one column, and may arrive after a factor that couples their
// variable to others.
template <class Estimator>
void add_absorbing(Estimator& estimator, const Problem& problem) {
    for (const Factor& factor : problem.factors) {
        auto batch = batch_of<3, 15>(factor);
        estimator.add_factor(batch);
    }
}

void add_appending(AppendingEstimator& estimator, const Problem& problem) {
    // One container serves all factors, so it is cleared before each; otherwise columns and rows
    // of the previous factor would stay in the next one.
    FactorBatch batch;
    for (const Factor& factor : problem.factors) {
        batch.clear();
        batch.set_row_count(factor.residual.size());
        for (std::size_t v : factor.variables)
            batch.add_column(VariableKey(VariableType::Position, 1, static_cast<std::int16_t>(v)));
        batch.set_residual(factor.residual);
        // Coefficients are written by key and row after the columns exist, so the place a column
        // takes inside the container does not matter here.
        for (std::size_t c = 0; c < factor.variables.size(); ++c) {
            for (std::size_t r = 0; r < factor.residual.size(); ++r) {
                batch.column_entry(VariableKey(VariableType::Position, 1,
                                               static_cast<std::int16_t>(factor.variables[c])),
                                   r) = factor.coefficients[c][r];
            }
        }
        estimator.add_factor(batch, 1.0);
    }
}

// The tolerance is relative above a magnitude of 1 and absolute below it. At 1e-12 an expected
// 12.5 may be off by 1.25e-11, while an expected 0.04 may still be off by 1e-12; without the
// floor, values near zero would fail on rounding alone.
void expect_near_relative(double actual, double expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

// Estimates are looked up by key because shuffled factors create variables in an order unrelated
// to their numbers. A missing estimate ends this helper before the pointer is read, but not the
// test that called it.
template <class Estimator>
void expect_matches(const Estimator& estimator, const dense_oracle::Solution& truth,
                    std::int64_t time = 1000) {
    for (std::size_t v = 0; v < truth.x.size(); ++v) {
        const auto* estimate = find_estimate(estimator.estimates(), key_of(v, time));
        ASSERT_NE(estimate, nullptr) << "variable " << v;
        EXPECT_TRUE(estimate->valid);
        expect_near_relative(estimate->value, truth.x[v], 1e-9, "value");
        expect_near_relative(estimate->sigma, truth.sigma[v], 1e-9, "sigma");
    }
}

TEST(TimedVariableKey, EqualityUsesLowKindBitsAllIndexBitsAndLowTimeBits) {
    // The pairs fix which bits take part in a comparison. Kind -0x100 + 0x12 is -238, whose low
    // byte is again 0x12, so it equals the base; index 7 | 0x8000 is 32775 and differs, which a
    // comparison of 15 index bits would miss. Times that agree in their low 40 bits compare equal,
    // so keys in use together must lie closer than that range.
    const Key base(0x12, 7, 0x1234567890);
    struct Case {
        Key other;
        bool equal;
    };
    const Case cases[] = {
        {Key(0x12, 7, 0x1234567890), true},
        {Key(0x7FFFFF12, 7, 0x1234567890), true},     // kind bits 8-31 differ
        {Key(-0x100 + 0x12, 7, 0x1234567890), true},  // negative kind, same low byte
        {Key(0x12, 7, 0x7FFF001234567890), true},     // time bits 40-62 differ
        {Key(0x13, 7, 0x1234567890), false},
        {Key(0x12, 7 | 0x8000, 0x1234567890), false},  // top index bit
        {Key(0x12, 7, 0x1234567891), false},
    };
    for (const Case& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.other.type;
}

// Both forms of the estimator template, and the development build's two capacities, against
// one independent dense solution of the same problems.
TEST(EstimatorForms, RandomProblemsAgreeWithNormalEquationsByCholesky) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // The sizes run from a single variable to 64, which fills the absorbing estimator exactly.
        // Each size gets twice as many random factors as variables besides the priors, so the
        // largest problem has 64 + 128 = 192 factors.
        for (std::size_t variables : {1u, 5u, 23u, 64u}) {
            // Seed and size together make the generator's seed, so one failing case can be
            // repeated alone: seed 3 with 23 variables always starts from 3023.
            std::mt19937 random(seed * 1000 + static_cast<unsigned>(variables));
            const Problem problem = random_problem(variables, variables * 2, random);
            const dense_oracle::Solution truth = dense_oracle::solve(problem.normal_equations());

            MainEstimator absorbing;
            add_absorbing(absorbing, problem);
            // The solve has to be asserted, as a failed one leaves no estimates to compare. The
            // two counts after it show that all variables were created and that no factor was
            // dropped on the way.
            ASSERT_TRUE(absorbing.solve_and_keep()) << "seed " << seed << ", n " << variables;
            EXPECT_EQ(absorbing.variable_count(), variables);
            EXPECT_EQ(absorbing.refused_adds(), 0u);
            expect_matches(absorbing, truth);

            AppendingEstimator appending;
            add_appending(appending, problem);
            ASSERT_TRUE(appending.solve());
            for (std::size_t v = 0; v < variables; ++v) {
                const auto estimate = appending.get_estimate(
                    VariableKey(VariableType::Position, 1, static_cast<std::int16_t>(v)));
                expect_near_relative(estimate.value, truth.x[v], 1e-9, "appending value");
                expect_near_relative(estimate.sigma, truth.sigma[v], 1e-9, "appending sigma");
            }
        }
    }
}

// The clock fit's shape: two variables, one factor of eight rows (a straight line through
// eight noisy samples), in the capacity-2 instance and in the appending form alike.
TEST(EstimatorForms, EightRowLineFitInTheTwoVariableInstance) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    Factor line{{0, 1}, {std::vector<double>(8), std::vector<double>(8)}, std::vector<double>(8)};
    for (std::size_t r = 0; r < 8; ++r) {
        // The sample times run from -0.7 to 0.7 and are symmetric about zero, so offset and drift
        // come out uncorrelated. The offset's sigma is then 0.3 / sqrt(8) = 0.106, and the drift's
        // 0.3 / sqrt(1.68) = 0.231, as the squared times add up to 1.68.
        const double t = 0.2 * static_cast<double>(r) - 0.7;
        // Dividing coefficients and sample alike by the noise sigma of 0.3 whitens the row;
        // leaving out either division would shift the fitted values.
        line.coefficients[0][r] = 1.0 / 0.3;
        line.coefficients[1][r] = t / 0.3;
        line.residual[r] = (12.5 + 0.04 * t + noise(random)) / 0.3;
    }
    const Problem problem{2, {line}};
    const dense_oracle::Solution truth = dense_oracle::solve(problem.normal_equations());

    ClockFitEstimator fit;
    auto batch = batch_of<8, 2>(line);
    // A threshold of zero switches down-weighting off, so all eight samples keep their full weight
    // and the plain dense solution is the right reference.
    batch.outlier_threshold = 0.0;
    fit.add_factor(batch);
    // This form of the solve writes its estimates into a ring the caller owns, instead of the one
    // kept inside the estimator.
    ClockFitEstimator::EstimateRing ring;
    fit.solve(ring);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring.at(0).key, key_of(0));  // oldest record first, in variable order
    expect_near_relative(ring.at(0).value, truth.x[0], 1e-12, "offset");
    expect_near_relative(ring.at(1).value, truth.x[1], 1e-12, "drift");
    expect_near_relative(ring.at(0).sigma, truth.sigma[0], 1e-12, "offset sigma");
    expect_near_relative(ring.at(1).sigma, truth.sigma[1], 1e-12, "drift sigma");

    // A third variable does not fit into the clock fit's estimator.
    fit.add_variable(key_of(2), 0.0, 1.0);
    // The refusal must leave the two fitted variables in place, so the count is checked along with
    // the counter.
    EXPECT_EQ(fit.refused_adds(), 1u);
    EXPECT_EQ(fit.variable_count(), 2u);

    BasicSquareRootInformationFilter<2, 8, VariableKey> appending;
    FactorBatch appending_batch;
    appending_batch.set_row_count(8);
    const VariableKey offset(VariableType::SolverParameter, 0, 0);
    const VariableKey drift(VariableType::SolverParameter, 1, 0);
    appending_batch.add_column(offset);
    appending_batch.add_column(drift);
    appending_batch.set_residual(line.residual);
    for (std::size_t r = 0; r < 8; ++r) {
        appending_batch.column_entry(offset, r) = line.coefficients[0][r];
        appending_batch.column_entry(drift, r) = line.coefficients[1][r];
    }
    appending.add_factor(appending_batch, 1.0);
    ASSERT_TRUE(appending.solve());
    expect_near_relative(appending.get_estimate(offset).value, truth.x[0], 1e-12, "offset");
    expect_near_relative(appending.get_estimate(drift).sigma, truth.sigma[1], 1e-12, "drift");
}

// Information of the estimator's variables, in their current order: M M^T and M rhs.
template <class Estimator>
dense_oracle::NormalEquations stored_information(const Estimator& estimator) {
    // The product M M^T does not change when the equations are rotated among themselves, so the
    // stored system can be compared with a dense matrix without first being brought to triangular
    // form.
    const std::size_t n = estimator.variable_count();
    dense_oracle::NormalEquations result(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The sum runs over the full capacity and not just the first n equations, so anything left
        // behind in an equation past the variables in use would show up as extra information.
        for (std::size_t i = 0; i < Estimator::capacity; ++i) {
            result.vector[k] += estimator.coefficient(k, i) * estimator.right_hand_side(i);
            for (std::size_t l = 0; l < n; ++l)
                result.information[k][l] +=
                    estimator.coefficient(k, i) * estimator.coefficient(l, i);
        }
    }
    return result;
}

TEST(AbsorbingEstimator, MarginalisingTheOldEpochLeavesTheSchurComplement) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 random(seed);
        std::normal_distribution<double> gauss(0.0, 1.0);
        // Variables 0-5 belong to the old epoch, 6-11 to the new one.
        Problem problem = random_problem(12, 10, random);
        MainEstimator estimator;
        add_absorbing(estimator, problem);

        // Given a 3 x 6 process factor linking old 0-2 with new 6-8, when it is added with the
        // old three marginalised...
        Factor process{{0, 1, 2, 6, 7, 8}, {}, {}};
        for (std::size_t c = 0; c < 6; ++c) {
            std::vector<double> column(3);
            for (double& value : column) value = gauss(random);
            process.coefficients.push_back(column);
        }
        for (std::size_t r = 0; r < 3; ++r) process.residual.push_back(gauss(random));
        // The process factor joins the reference problem too, because the complement must be taken
        // of the information that already includes it. Taking it before would leave out the link
        // between the old and the new variables.
        problem.factors.push_back(process);
        auto batch = batch_of<3, 6>(process);
        const std::array<Key, 3> old_keys{key_of(0), key_of(1), key_of(2)};
        estimator.add_factor_and_marginalize(batch, std::span<const Key>(old_keys));
        // Twelve variables less the three marginalised leave nine: 3-5 of the old epoch stay,
        // since the list does not name them.
        ASSERT_EQ(estimator.variable_count(), 9u);
        for (const Key& key : old_keys) EXPECT_FALSE(estimator.has_variable(key));

        // ...then what stays is the Schur complement of the whole problem's information.
        std::vector<std::size_t> kept;
        // Marginalising may reorder the variables, so the reference is built in the estimator's
        // present order. The key index is the variable's number in the problem and can be used
        // directly as its row in the dense matrix.
        for (std::size_t k = 0; k < estimator.variable_count(); ++k)
            kept.push_back(estimator.key_at(k).index);
        const auto schur =
            dense_oracle::schur_complement(problem.normal_equations(), kept, {0, 1, 2});
        const auto stored = stored_information(estimator);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            expect_near_relative(stored.vector[i], schur.vector[i], 1e-10, "information vector");
            for (std::size_t j = 0; j < kept.size(); ++j)
                expect_near_relative(stored.information[i][j], schur.information[i][j], 1e-10,
                                     "information");
        }
        // The marginalised equations are empty again.
        for (std::size_t e = 9; e < 12; ++e) {
            EXPECT_EQ(estimator.right_hand_side(e), 0.0);
            for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(estimator.coefficient(k, e), 0.0);
        }
    }
}

TEST(AbsorbingEstimator, MarginalisingWithAnEmptySlotRemovesOnlyTheNamedVariables) {
    MainEstimator estimator;
    // Unit priors on the old variables give the factor something to be combined with. The three
    // new ones get identical columns and no prior, so they are not determined one by one; the test
    // therefore checks which variables remain and does not solve.
    for (std::size_t v = 0; v < 3; ++v) estimator.add_variable(key_of(v), 0.0, 1.0);
    KeyedFactorBatch<3, 6, Key> batch;
    for (std::size_t c = 0; c < 2; ++c) batch.append(key_of(c), {1.0, 0.5, 0.0});
    for (std::size_t c = 0; c < 3; ++c) batch.append(key_of(10 + c), {-1.0, 0.0, 2.0});
    // The empty key sits between two real ones. Removing as many variables as the list has slots,
    // instead of as many as it names, would take a fourth one away or stop at the gap.
    const std::array<Key, 3> old_keys{key_of(0), Key{}, key_of(1)};
    estimator.add_factor_and_marginalize(batch, std::span<const Key>(old_keys));
    // 3 + 3 new - 2 removed; the new ones stay.
    EXPECT_EQ(estimator.variable_count(), 4u);
    EXPECT_TRUE(estimator.has_variable(key_of(2)));
    for (std::size_t c = 0; c < 3; ++c) EXPECT_TRUE(estimator.has_variable(key_of(10 + c)));
}

// Given one variable with a unit prior and a second one, and a 3-row factor that names the
// first but does not constrain it (its post-fit residual is its pre-fit one, (20, 20, 20),
// norm 20 sqrt 3): with a = 2 the weight is 2 sqrt 3 / 20 sqrt 3 = 0.1.
TEST(AbsorbingEstimator, DownWeightingScalesAnOutlyingFactor) {
    struct Case {
        double a, b, power;
        bool flagged;
        double weight;         // expected factor weight
        double flagged_sigma;  // expected sigma of the flagged variable afterwards
    };
    const Case cases[] = {
        {2.0, 0.0, 0.0, false, 0.1, 1.0},
        {2.0, 0.0, 1.0, true, 0.1, 10.0},  // its equation scaled by 0.1^1
        {2.0, 0.0, 1.0, false, 0.1, 1.0},  // no flagged slot: no equation scaled
        {2.0, 4.0, 0.0, false, 2.0 * 4.0 * 3.0 / 1200.0, 1.0},  // a b R / |e|^2
        {1000.0, 0.0, 1.0, true, 1.0, 1.0},  // the full constructor's defaults: kept as is
        {0.0, 0.0, 1.0, true, 1.0, 1.0},     // a <= 0 switches it off
    };
    for (const Case& c : cases) {
        MainEstimator estimator;
        estimator.add_variable(key_of(0), 0.0, 1.0);
        estimator.add_variable(key_of(1), 3.0, 2.0);
        KeyedFactorBatch<3, 3, Key> batch;
        // Zero coefficients mean the factor carries no information about the variable. Any change
        // of its sigma therefore comes from the scaling of a flagged variable's own equation, and
        // not from the measurement.
        batch.append(key_of(0), {0.0, 0.0, 0.0}, c.flagged);
        batch.residual = {20.0, 20.0, 20.0};
        batch.outlier_threshold = c.a;
        batch.outlier_threshold_2 = c.b;
        batch.deweight_power = c.power;
        const auto post_fit = estimator.add_factor(batch);
        // The returned residuals already carry the weight: 20 * 0.1 = 2 in the first case, and 20
        // * 24 / 1200 = 0.4 where the second threshold is set.
        for (double r : post_fit) EXPECT_NEAR(r, 20.0 * c.weight, 1e-12) << c.a << " " << c.b;
        ASSERT_TRUE(estimator.solve_and_keep());
        // A prior of sigma 1 whose equation is scaled by 0.1 keeps a hundredth of its information,
        // hence a sigma of 10. Its value stays, as both sides of the equation are scaled.
        EXPECT_NEAR(find_estimate(estimator.estimates(), key_of(0))->sigma, c.flagged_sigma, 1e-12);
        // The second variable is not named by the factor, so it must keep its prior of 3 with
        // sigma 2 in all cases, including those that scale an equation.
        EXPECT_NEAR(find_estimate(estimator.estimates(), key_of(1))->sigma, 2.0, 1e-12);
        EXPECT_NEAR(find_estimate(estimator.estimates(), key_of(1))->value, 3.0, 1e-12);
    }
}

TEST(AbsorbingEstimator, APriorOnANewVariableIsNeverDownWeighted) {
    MainEstimator estimator;
    // The first equation on a new variable can be met exactly, so nothing is left over after the
    // fit however large the value is. Weighting by the residual before the fit would give 1000 /
    // 5e6 = 0.0002 and widen the sigma from 1 to 5000.
    estimator.add_variable(key_of(0), 5.0e6, 1.0);  // far beyond a * sqrt(R) = 1000
    ASSERT_TRUE(estimator.solve_and_keep());
    EXPECT_NEAR(estimator.estimates().at(0).value, 5.0e6, 1e-6);
    EXPECT_NEAR(estimator.estimates().at(0).sigma, 1.0, 1e-12);
}

TEST(AbsorbingEstimator, SixtyFourVariablesFitAndTheSixtyFifthIsRefusedAndCounted) {
    MainEstimator estimator;
    // One free place is left on purpose, so the next factor, with two new keys, would fit by half.
    for (std::size_t v = 0; v < 63; ++v) estimator.add_variable(key_of(v), 0.1 * v, 1.0);
    ASSERT_EQ(estimator.variable_count(), 63u);

    KeyedFactorBatch<1, 2, Key> two_new;
    two_new.append(key_of(63), {1.0});
    two_new.append(key_of(64), {1.0});
    two_new.residual[0] = 4.0;
    // The factor is refused as a whole: key 63 alone would have fitted, but creating it would
    // leave a variable without its equation. A refused factor returns zeros as its residuals, so a
    // caller has to read the counter to tell it from a perfect fit.
    EXPECT_EQ(estimator.add_factor(two_new)[0], 0.0);
    EXPECT_EQ(estimator.refused_adds(), 1u);
    EXPECT_EQ(estimator.variable_count(), 63u);

    estimator.add_variable(key_of(63), 6.3, 1.0);  // one new: accepted, 64 variables
    EXPECT_EQ(estimator.variable_count(), 64u);
    EXPECT_EQ(estimator.refused_adds(), 1u);

    KeyedFactorBatch<1, 2, Key> known;  // only existing variables: never short of room
    known.append(key_of(0), {1.0});
    known.append(key_of(63), {-1.0});
    estimator.add_factor(known);
    EXPECT_EQ(estimator.refused_adds(), 1u);

    estimator.add_variable(key_of(64), 0.0, 1.0);
    EXPECT_EQ(estimator.refused_adds(), 2u);
    EXPECT_EQ(estimator.variable_count(), 64u);
    // Refusals must not damage what is already stored: the full system still solves and gives an
    // estimate for each of its 64 variables.
    ASSERT_TRUE(estimator.solve_and_keep());
    EXPECT_EQ(estimator.estimates().size(), 64u);
    EXPECT_EQ(find_estimate(estimator.estimates(), key_of(64)), nullptr);
}

TEST(AbsorbingEstimator, AddVariablesFollowsTheWorkedReorderingExample) {
    MainEstimator estimator;
    const std::array<Key, 4> first{key_of(1), key_of(2), key_of(3), key_of(4)};
    EXPECT_EQ(estimator.add_variables(std::span<const Key>(first)), 4);
    const std::array<Key, 2> list{key_of(2), key_of(5)};
    EXPECT_EQ(estimator.add_variables(std::span<const Key>(list)), 2);
    // Key 5 is new and goes to the end, giving 1 2 3 4 5; key 2 then has to stand just before it
    // and trades places with key 4, giving 1 4 3 2 5. The order shows an exchange, since moving
    // the others up would give 1 3 4 2 5.
    const std::size_t expected[] = {1, 4, 3, 2, 5};
    ASSERT_EQ(estimator.variable_count(), 5u);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(estimator.key_at(k).index, expected[k]) << k;

    // Keys already last, in list order, change nothing; empty keys are passed over.
    const std::array<Key, 3> tail{key_of(2), Key{}, key_of(5)};
    // The return value counts the keys named in the list, whether they were new, moved or already
    // in place; empty slots do not count.
    EXPECT_EQ(estimator.add_variables(std::span<const Key>(tail)), 2);
    const std::array<Key, 2> empties{};
    EXPECT_EQ(estimator.add_variables(std::span<const Key>(empties)), 0);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(estimator.key_at(k).index, expected[k]) << k;

    // A factor batch reorders its columns the same way, each column staying with its key.
    KeyedFactorBatch<1, 5, Key> batch;
    // Each column holds ten times its key's index, so a column that parted from its key is seen at
    // once. Key 5 is missing from the batch and gets a column of zeros, which leaves the factor's
    // meaning unchanged.
    for (std::size_t v = 1; v <= 4; ++v) batch.append(key_of(v), {10.0 * v});
    EXPECT_EQ(batch.order_columns(std::span<const Key>(list)), 2);
    ASSERT_EQ(batch.column_count, 5u);
    for (std::size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(batch.keys[c].index, expected[c]);
        EXPECT_EQ(batch.column(c)[0], expected[c] == 5 ? 0.0 : 10.0 * expected[c]);
    }
}

TEST(AbsorbingEstimator, SolvesTheWorkedTwoVariableSystem) {
    MainEstimator estimator;
    estimator.add_variable(key_of(0), 0.0, 1.0);
    estimator.add_variable(key_of(1), 0.0, 1.0);
    KeyedFactorBatch<1, 2, Key> difference;
    // The keys are appended in the reverse of the order in which the variables were created, so
    // columns have to be matched by key and not by position.
    difference.append(key_of(1), {1.0});
    difference.append(key_of(0), {-1.0});
    difference.residual[0] = 1.0;
    estimator.add_factor(difference);
    ASSERT_TRUE(estimator.solve_and_keep());
    const auto found =
        find_estimates(estimator.estimates(), std::array<Key, 2>{key_of(0), key_of(1)});
    ASSERT_NE(found[0], nullptr);
    ASSERT_NE(found[1], nullptr);
    // Two unit priors at zero and x1 - x0 = 1 give the information matrix [2 -1; -1 2] and the
    // vector (-1, 1). The inverse is [2 1; 1 2] / 3, hence values of -1/3 and 1/3 and variances of
    // 2/3.
    EXPECT_NEAR(found[0]->value, -1.0 / 3.0, 1e-15);
    EXPECT_NEAR(found[1]->value, 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(found[0]->sigma, std::sqrt(2.0 / 3.0), 1e-15);
    EXPECT_NEAR(found[1]->sigma, std::sqrt(2.0 / 3.0), 1e-15);
}

TEST(AbsorbingEstimator, TriangularisingATriangularSystemChangesNothing) {
    std::mt19937 random(3);
    MainEstimator estimator;
    add_absorbing(estimator, random_problem(10, 12, random));
    estimator.triangularize();
    // The copy has to be taken after the first pass, which does the real work; the second pass
    // then starts from a system that is already triangular.
    const MainEstimator before = estimator;
    estimator.triangularize();
    for (std::size_t k = 0; k < 10; ++k) {
        // Diagonals that are not negative fix the sign of each equation. Without such a rule a
        // repeated pass could flip whole equations and still describe the same information, and
        // the exact comparison below would fail.
        EXPECT_GE(estimator.coefficient(k, k), 0.0);
        for (std::size_t i = 0; i < 64; ++i)
            ASSERT_EQ(estimator.coefficient(k, i), before.coefficient(k, i)) << k << " " << i;
    }
}

TEST(AbsorbingEstimator, RemovedEquationsAreEmptyForTheNextVariable) {
    MainEstimator estimator;
    estimator.add_variable(key_of(0), 1.0, 1.0);
    estimator.add_variable(key_of(1), 2.0, 1.0);
    KeyedFactorBatch<1, 2, Key> coupling;
    coupling.append(key_of(0), {1.0});
    coupling.append(key_of(1), {1.0});
    // The coupling x0 + x1 = 5 ties both variables together, so removing the second one has
    // something to clean up in the equation it used.
    coupling.residual[0] = 5.0;
    estimator.add_factor(coupling);
    estimator.remove_last_variables(1);
    ASSERT_EQ(estimator.variable_count(), 1u);
    EXPECT_EQ(estimator.right_hand_side(1), 0.0);
    EXPECT_EQ(estimator.coefficient(0, 1), 0.0);
    // The new variable takes the place just freed. Its estimate must be its own prior, 7 with
    // sigma 2; leftovers in that equation would pull it towards the removed coupling.
    estimator.add_variable(key_of(2), 7.0, 2.0);
    ASSERT_TRUE(estimator.solve_and_keep());
    EXPECT_NEAR(find_estimate(estimator.estimates(), key_of(2))->value, 7.0, 1e-12);
    EXPECT_NEAR(find_estimate(estimator.estimates(), key_of(2))->sigma, 2.0, 1e-12);
    estimator.remove_last_variables(5);  // more than there are: stops at empty
    EXPECT_EQ(estimator.variable_count(), 0u);
}

TEST(AbsorbingEstimator, AVariableWithoutInformationFailsTheWholeSolveAndIsCounted) {
    MainEstimator estimator;
    EXPECT_TRUE(estimator.solve_and_keep());  // no variables: not a failure
    EXPECT_EQ(estimator.failed_solves(), 0u);
    estimator.add_variable(key_of(0), 1.0, 1.0);
    const std::array<Key, 1> bare{key_of(1)};
    // Listing a key creates its variable without any equation to determine it, unlike
    // add_variable, which brings a prior along.
    estimator.add_variables(std::span<const Key>(bare));
    estimator.add_variable(key_of(2), 1.0, 0.0);  // sigma 0: ignored, no count
    EXPECT_EQ(estimator.variable_count(), 2u);
    EXPECT_EQ(estimator.refused_adds(), 0u);
    EXPECT_FALSE(estimator.solve_and_keep());
    EXPECT_EQ(estimator.failed_solves(), 1u);
    // Variable 0 has a sound prior and could be solved alone, yet no partial result is offered:
    // after a failed solve a lookup finds nothing, so callers must handle a null estimate.
    EXPECT_TRUE(estimator.estimates().empty());
    EXPECT_EQ(find_estimate(estimator.estimates(), key_of(0)), nullptr);
}

// Faults the system could not survive are refused whole and counted, not absorbed.
TEST(AbsorbingEstimator, UnsoundFactorsAreRefusedAndCounted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MainEstimator estimator;
    estimator.add_variable(key_of(0), 1.0, 1.0);
    estimator.add_variable(key_of(1), nan, 1.0);  // a non-finite prior
    EXPECT_EQ(estimator.refused_adds(), 1u);

    KeyedFactorBatch<1, 2, Key> twice;  // one key in two slots
    twice.append(key_of(0), {1.0});
    twice.append(key_of(0), {2.0});
    estimator.add_factor(twice);
    EXPECT_EQ(estimator.refused_adds(), 2u);

    KeyedFactorBatch<1, 2, Key> process;  // marginalising a key the factor does not name
    process.append(key_of(0), {1.0});
    process.append(key_of(3), {1.0});
    const std::array<Key, 1> stranger{key_of(9)};
    estimator.add_factor_and_marginalize(process, std::span<const Key>(stranger));
    EXPECT_EQ(estimator.refused_adds(), 3u);

    // Neither the variable with the bad prior nor key 3 of the refused process factor was created,
    // and the first variable's value below is still its prior.
    EXPECT_EQ(estimator.variable_count(), 1u);
    ASSERT_TRUE(estimator.solve_and_keep());
    EXPECT_NEAR(estimator.estimates().at(0).value, 1.0, 1e-15);
}

// A factor container too small for its factor is a programming error. Debug builds stop at the
// write; otherwise the write reports the loss and the factor is refused whole and counted, in
// both forms, rather than merged with a term missing.
TEST(EstimatorForms, AFactorThatLostAColumnIsAnErrorAndIsRefused) {
    KeyedFactorBatch<1, 2, Key> batch;
    batch.append(key_of(0), {1.0});
    batch.append(key_of(1), {1.0});
    batch.residual[0] = 4.0;
    // Batch and container are filled exactly to their limits here, so the next column or row is
    // the first one lost.
    SquareRootInformationFilter<2, 2> container;
    container.set_row_count(1);
    container.add_column(VariableKey(VariableType::Position, 1, 0));
    container.add_column(VariableKey(VariableType::Position, 1, 1));
    container.right_hand_side_entry(0) = 4.0;
#ifdef NDEBUG
    EXPECT_FALSE(batch.append(key_of(2), {1.0}));
    EXPECT_EQ(batch.lost_columns, 1u);
    EXPECT_FALSE(container.add_column(VariableKey(VariableType::Position, 1, 2)));
    EXPECT_FALSE(container.set_row_count(3));
    // Lost columns and rows go into one count: one refused column and one row count of 3 in a
    // container for two.
    EXPECT_EQ(container.lost_entries(), 2u);

    MainEstimator absorbing;
    absorbing.add_variable(key_of(0), 1.0, 1.0);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument list.
    EXPECT_EQ(absorbing.add_factor(batch), (std::array<double, 1>{0.0}));
    EXPECT_EQ(absorbing.refused_adds(), 1u);
    EXPECT_EQ(absorbing.variable_count(), 1u);

    AppendingEstimator appending;
    appending.add_factor(container, 1.0);
    EXPECT_EQ(appending.refused_factor_count(), 1u);
    // Even the two columns that did fit create no variables, because the factor is judged before
    // any of it is merged.
    EXPECT_EQ(appending.variable_count(), 0u);
    container.clear();  // a cleared container starts without losses
    EXPECT_EQ(container.lost_entries(), 0u);
#else
    // Death tests run the statement in a child process, so the stop does not end the test program
    // and batch and container stay unchanged here.
    EXPECT_DEATH(batch.append(key_of(2), {1.0}), "sized too small");
    EXPECT_DEATH(container.add_column(VariableKey(VariableType::Position, 1, 2)), "too few");
    EXPECT_DEATH(container.set_row_count(3), "too few");
#endif
}

// A slot left without a key names no variable: its column is not laid on any variable.
TEST(AbsorbingEstimator, ASlotWithoutAKeyContributesNothing) {
    MainEstimator estimator;
    estimator.add_variable(key_of(0), 1.0, 1.0);
    estimator.add_variable(key_of(1), 2.0, 1.0);
    KeyedFactorBatch<1, 2, Key> batch;
    batch.append(Key{}, {50.0});  // stray coefficients in an empty slot
    batch.append(key_of(1), {1.0});
    batch.residual[0] = 4.0;
    estimator.add_factor(batch);
    ASSERT_TRUE(estimator.solve_and_keep());
    EXPECT_NEAR(find_estimate(estimator.estimates(), key_of(0))->value, 1.0, 1e-12);
    // The prior of 2 and the measurement of 4, both with unit weight, meet at 3. The other
    // variable staying at 1 shows that the stray 50 did not reach it.
    EXPECT_NEAR(find_estimate(estimator.estimates(), key_of(1))->value, 3.0, 1e-12);
}

}  // namespace absorbing_square_root_filter_test
