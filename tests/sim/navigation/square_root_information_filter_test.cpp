/*
 * Exercises the square-root information filter from adding equations to reading estimates. Random
 * problems are added, solved and compared with a dense least-squares solution of the same
 * equations. Smaller systems are written straight into the filter with write_system, so that their
 * pivots, values and sigmas can be worked out by hand. Other cases check that reordering,
 * marginalising and copying keep the answer, what a failed solve leaves behind, and that a refused
 * factor does not alter the system. In the filter each row belongs to a variable and each column
 * to an equation, the transpose of the usual layout.
 */
#include "sim/navigation/square_root_information_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "sim/navigation/factor_batch.h"
#include "sim/navigation/variable_key.h"
#include "tests/sim/navigation/estimator_test_support.h"

namespace {

using namespace estimator_test;
using NavigationEstimator = SquareRootInformationFilter<64, 80>;

// Keys made here differ only in their index, so the same number names the same variable in every
// call.
VariableKey key_of(int variable) {
    return VariableKey(VariableType::Position, 1, static_cast<std::int16_t>(variable));
}

// Writes a system directly, one row per variable: rows[i][j] is the coefficient of variable i
// in equation j.
template <class Estimator>
void write_system(Estimator& estimator, const std::vector<std::vector<double>>& rows,
                  const std::vector<double>& rhs) {
    // Variables are added first because the coefficients are then addressed by key. The equations
    // 2a + b = 6 and 4b = 8 are passed as {2, 0} for a and {1, 4} for b.
    for (std::size_t i = 0; i < rows.size(); ++i)
        estimator.add_variable(key_of(static_cast<int>(i)));
    // The number of equations comes from rhs, so each entry of rows needs at least that many
    // coefficients.
    estimator.set_row_count(rhs.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < rhs.size(); ++j)
            estimator.column_entry(key_of(static_cast<int>(i)), j) = rows[i][j];
    }
    for (std::size_t j = 0; j < rhs.size(); ++j) estimator.right_hand_side_entry(j) = rhs[j];
}

TEST(VariableKey, EqualityUsesLowKindBitsAllIndexBitsAndLowEpochBits) {
    const VariableKey base(0x12, 0x1234567890ull, 7);
    struct Case {
        VariableKey other;
        bool equal;
    };
    // The compared bits are 8 of the kind, 40 of the epoch and 16 of the index, 64 in all. Two
    // epochs exactly 2^40 apart therefore count as the same one.
    const Case cases[] = {
        {VariableKey(0x12, 0x1234567890ull, 7), true},
        {VariableKey(0x7FFFFF12, 0x1234567890ull, 7), true},  // kind bits 8-31 differ
        {VariableKey(0x12, 0xFFFFFF1234567890ull, 7), true},  // epoch bits 40-63 differ
        {VariableKey(0x13, 0x1234567890ull, 7), false},
        {VariableKey(0x12, 0x1234567891ull, 7), false},
        {VariableKey(0x12, 0x1234567890ull, static_cast<std::int16_t>(7 | 0x4000)), false},
        {VariableKey(0x12, 0x1234567890ull, static_cast<std::int16_t>(-7)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base == c.other, c.equal) << c.other.type << " " << c.other.epoch;
}

TEST(SquareRootInformationFilter, RandomProblemsAgreeWithDenseLeastSquares) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // 64 variables fill the filter to its variable limit.
        for (std::size_t variables : {1u, 4u, 13u, 40u, 64u}) {
            // The counts stay below 100, so each pair of seed and count starts its own random
            // sequence: seed 1 with 13 variables gives 113, seed 2 with 1 variable gives 201.
            std::mt19937 random(seed * 100 + static_cast<unsigned>(variables));
            const auto problem =
                random_problem(distinct_keys(variables, random), variables * 2, random);
            NavigationEstimator estimator;
            add_all(estimator, problem);
            ASSERT_TRUE(estimator.solve()) << "seed " << seed << ", " << variables << " variables";
            expect_matches(estimator, problem, dense_solution(problem));
            // A refused factor would leave the filter with fewer equations than the dense solution
            // uses.
            EXPECT_EQ(estimator.refused_factor_count(), 0u);
        }
    }
}

TEST(SquareRootInformationFilter, IncrementalAddingEqualsBatchTriangularisation) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        // Small enough that every equation fits without dropping the surplus ones.
        const auto problem = random_problem(distinct_keys(12, random), 14, random);
        NavigationEstimator incremental;
        add_all(incremental, problem);
        // The same equations appended untouched and triangularised once, at the solve.
        NavigationEstimator appended;
        FactorBatch batch;
        for (const auto& factor : problem.factors) {
            fill_batch(batch, factor);
            // Appended equations stay in place until the solve, so all of them must fit the 80
            // columns together. A refusal here would leave the two filters with different
            // equations.
            ASSERT_TRUE(appended.append_factor_rows(batch, factor.weight).accepted);
        }
        ASSERT_TRUE(incremental.solve());
        ASSERT_TRUE(appended.solve());
        for (const auto& key : problem.keys) {
            expect_close(incremental.get_estimate(key).value, appended.get_estimate(key).value,
                         1e-9, "value");
            expect_close(incremental.get_estimate(key).sigma, appended.get_estimate(key).sigma,
                         1e-9, "sigma");
        }
    }
}

TEST(SquareRootInformationFilter, OneFactorOfManyRowsEqualsItsRowsOneByOne) {
    std::mt19937 random(7);
    const auto keys = distinct_keys(6, random);
    // This gives both filters below the same starting system, to which only the wide factor is
    // then added.
    auto problem = random_problem(keys, 0, random);
    Factor<VariableKey> wide;
    wide.keys = keys;
    wide.weight = 1.7;
    std::normal_distribution<double> gauss;
    // Coefficients are stored by variable: coefficients[c] holds the 16 values of variable c.
    // Equation r is therefore element r of each column, which is how the single-row factors are
    // cut out below.
    for (std::size_t c = 0; c < keys.size(); ++c) {
        std::vector<double> column(16);
        for (double& value : column) value = gauss(random);
        wide.coefficients.push_back(column);
    }
    for (int r = 0; r < 16; ++r) wide.residual.push_back(gauss(random));

    NavigationEstimator at_once;
    add_all(at_once, problem);
    // Copied before the wide factor goes in, so both filters start from the same state.
    NavigationEstimator one_by_one = at_once;
    FactorBatch batch;
    fill_batch(batch, wide);
    at_once.add_factor(batch, wide.weight);
    for (int r = 0; r < 16; ++r) {
        Factor<VariableKey> single{
            keys, {}, {wide.residual[static_cast<std::size_t>(r)]}, wide.weight};
        for (const auto& column : wide.coefficients)
            single.coefficients.push_back({column[static_cast<std::size_t>(r)]});
        fill_batch(batch, single);
        one_by_one.add_factor(batch, single.weight);
    }
    // The wide factor joins the problem only now, so that the dense solution includes it once,
    // just as each filter does.
    problem.factors.push_back(wide);
    const auto truth = dense_solution(problem);
    ASSERT_TRUE(at_once.solve());
    ASSERT_TRUE(one_by_one.solve());
    expect_matches(at_once, problem, truth);
    expect_matches(one_by_one, problem, truth);
}

TEST(SquareRootInformationFilter, ReorderingKeepsTheAnswer) {
    std::mt19937 random(11);
    const auto problem = random_problem(distinct_keys(15, random), 20, random);
    NavigationEstimator estimator;
    add_all(estimator, problem);
    ASSERT_TRUE(estimator.solve());
    std::vector<VariableKey> order = problem.keys;
    std::shuffle(order.begin(), order.end(), random);
    RingBuffer<VariableKey, 64> front;
    for (std::size_t i = 0; i < 6; ++i) front.push_back(order[i]);
    estimator.move_to_front(front);
    // The listed keys must take rows 0 to 5 in the order in which they were given.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(estimator.row_at(i).key == order[i]);
    // Exchanging rows breaks the triangular form, so the solves below have to triangularise again
    // before they can substitute back.
    EXPECT_FALSE(estimator.is_triangular());
    // A copy of the reordered system walks it in its logical order, so it is the same system.
    NavigationEstimator copy;
    copy = estimator;
    ASSERT_TRUE(estimator.solve());
    ASSERT_TRUE(copy.solve());
    expect_identical(copy, estimator);
    expect_matches(estimator, problem, dense_solution(problem));
}

TEST(SquareRootInformationFilter, AKeyNamedTwiceInOneFactorIsOneVariable) {
    // Two priors on one new variable in one factor: x = 2 +- 1 and x = 4 +- 1 give 3 +- 1/sqrt(2).
    const VariableKey twice(VariableType::OdometerScale, 9, 0);
    RingBuffer<VariableEstimate, 2> priors;
    priors.push_back(VariableEstimate{2.0, 1.0, twice, true});
    priors.push_back(VariableEstimate{4.0, 1.0, twice, true});
    NavigationEstimator estimator;
    estimator.add_factor(make_prior_factor(priors), 1.0);
    // A count of 2 would mean two rows with one key, with the information about the variable split
    // between them.
    EXPECT_EQ(estimator.variable_count(), 1u);
    ASSERT_TRUE(estimator.solve());
    EXPECT_DOUBLE_EQ(estimator.get_estimate(twice).value, 3.0);
    EXPECT_DOUBLE_EQ(estimator.get_estimate(twice).sigma, std::sqrt(0.5));
}

TEST(SquareRootInformationFilter, MarginalisingKeepsTheAnswerForTheRest) {
    std::mt19937 random(12);
    const auto problem = random_problem(distinct_keys(18, random), 30, random);
    // Solved for all 18 variables. Marginalising removes a variable but keeps what its equations
    // say about the others, so the remaining 11 must still match this full solution.
    const auto truth = dense_solution(problem);
    NavigationEstimator estimator;
    add_all(estimator, problem);
    RingBuffer<VariableKey, 64> old_epoch;
    for (std::size_t i = 0; i < 7; ++i) old_epoch.push_back(problem.keys[i]);
    // Marginalising takes the front row each time, so the seven variables to be removed have to be
    // in front first.
    estimator.move_to_front(old_epoch);
    for (std::size_t i = 0; i < 7; ++i) ASSERT_TRUE(estimator.marginalize_front_variable());
    EXPECT_EQ(estimator.variable_count(), 11u);
    ASSERT_TRUE(estimator.solve());
    for (std::size_t i = 0; i < problem.keys.size(); ++i) {
        const auto estimate = estimator.get_estimate(problem.keys[i]);
        // A marginalised variable has no row left, and asking for it gives an invalid estimate
        // rather than an old value.
        if (i < 7) {
            EXPECT_FALSE(estimate.valid);
            continue;
        }
        ASSERT_TRUE(estimate.valid);
        expect_close(estimate.value, truth.x(static_cast<Eigen::Index>(i)), 1e-9, "value");
        expect_close(estimate.sigma, truth.sigma(static_cast<Eigen::Index>(i)), 1e-9, "sigma");
    }
}

TEST(SquareRootInformationFilter, SolvesTheWorkedTwoVariableSystem) {
    // R = [[2, 1], [0, 4]], z = (6, 8).
    SquareRootInformationFilter<2, 2> estimator;
    // Back substitution gives x1 = 8 / 4 = 2 and x0 = (6 - 1 * 2) / 2 = 2. The inverse of R has
    // the rows (0.5, -0.125) and (0, 0.25); the sigmas are the lengths of these rows, so the first
    // is sqrt(0.25 + 0.015625) = 0.5154.
    write_system(estimator, {{2, 0}, {1, 4}}, {6, 8});
    ASSERT_TRUE(estimator.solve());
    EXPECT_DOUBLE_EQ(estimator.get_estimate(key_of(0)).value, 2.0);
    EXPECT_DOUBLE_EQ(estimator.get_estimate(key_of(1)).value, 2.0);
    EXPECT_DOUBLE_EQ(estimator.get_estimate(key_of(0)).sigma, 0.5153882032022076);
    EXPECT_DOUBLE_EQ(estimator.get_estimate(key_of(1)).sigma, 0.25);
    EXPECT_TRUE(estimator.is_solved());
}

TEST(SquareRootInformationFilter, TriangularisingKeepsThePivotSign) {
    struct Case {
        double first, second, pivot;
    };
    // One variable seen by two equations: the pivot becomes the length of the row, with the sign
    // of its first entry. (-3, 4) gives -sqrt(9 + 16) = -5, and a row whose second entry is
    // already zero keeps its pivot.
    for (const Case& c : {Case{3, 4, 5}, Case{-3, 4, -5}, Case{2, 0, 2}, Case{-2, 0, -2}}) {
        SquareRootInformationFilter<1, 2> estimator;
        write_system(estimator, {{c.first, c.second}}, {0, 0});
        estimator.triangularize();
        EXPECT_DOUBLE_EQ(estimator.row_at(0).values[0], c.pivot) << c.first << ", " << c.second;
        // Compared exactly: the eliminated entry must be a true zero, not a rounding remainder.
        EXPECT_EQ(estimator.row_at(0).values[1], 0.0);
    }
}

TEST(SquareRootInformationFilter, TinyCouplingAgainstAStrongPivotIsKept) {
    // x0 = 1000 and 1e-9 x0 + x1 = 1: x1 = 1 - 1e-6. The coupling is far below the pivot's
    // rounding, so the reflection must be formed without cancellation to keep it.
    SquareRootInformationFilter<2, 2> estimator;
    // In a double, 1 + (1e-9)^2 rounds to 1, so the row length minus the pivot would come out as 0
    // and the coupling would vanish. x1 would then be 1, an error of 1e-6 against the tolerance of
    // 1e-13.
    write_system(estimator, {{1.0, 1e-9}, {0.0, 1.0}}, {1000.0, 1.0});
    ASSERT_TRUE(estimator.solve());
    EXPECT_NEAR(estimator.get_estimate(key_of(0)).value, 1000.0, 1e-9);
    EXPECT_NEAR(estimator.get_estimate(key_of(1)).value, 1.0 - 1e-6, 1e-13);
}

TEST(SquareRootInformationFilter, CouplingsBeyondTheNormalRangeKeepTheSystemFinite) {
    // x0 = 2 from a strong pivot, x0 enters the other two equations by `coupling`: x1 and x2
    // come out 3 − 2·coupling and 4 − 2·coupling. A variable left unobserved for a minute
    // couples to the rest by such numbers; their squares are subnormal or overflow.
    struct Case {
        double pivot, coupling, scale;
    };
    // The squares of 1e-160 and 1e-155 are subnormal, that of 1e-170 becomes 0 and that of 1e160
    // overflows. The last case, with a coupling of 1e-3, stays in the normal range and gives x1 =
    // 3 - 0.002 = 2.998.
    for (const Case& c : {Case{1e9, 1e-160, 1.0}, Case{1e9, 1e-155, 1.0}, Case{-1e9, 1e-160, 1.0},
                          Case{1.0, 1e-170, 1.0}, Case{1.0, 1.0, 1e160}, Case{1e9, 1e-3, 1.0}}) {
        SquareRootInformationFilter<3, 3> estimator;
        // The scale multiplies both sides of each equation, so it cancels out of the answer and
        // changes only the size of the numbers on the way.
        const double p = c.pivot * c.scale;
        const double k = c.coupling * c.scale;
        write_system(estimator, {{p, k, k}, {0, c.scale, 0}, {0, 0, c.scale}},
                     {2 * p, 3 * c.scale, 4 * c.scale});
        // Triangularised separately so that the stored rows can be inspected before the solve: a
        // NaN or infinity is then caught in the row where it arises.
        estimator.triangularize();
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < estimator.row_at(i).used; ++j)
                ASSERT_TRUE(std::isfinite(estimator.row_at(i).values[j]))
                    << c.pivot << " " << c.coupling << " " << c.scale << ": row " << i;
        }
        ASSERT_TRUE(estimator.solve()) << c.pivot << " " << c.coupling << " " << c.scale;
        EXPECT_NEAR(estimator.get_estimate(key_of(0)).value, 2.0, 1e-12);
        EXPECT_NEAR(estimator.get_estimate(key_of(1)).value, 3.0 - 2.0 * c.coupling, 1e-12);
        EXPECT_NEAR(estimator.get_estimate(key_of(2)).value, 4.0 - 2.0 * c.coupling, 1e-12);
    }
}

TEST(SquareRootInformationFilter, MoveToFrontExchangesRowsAndPassesOverUnknownKeys) {
    SquareRootInformationFilter<4, 4> estimator;
    for (int v = 1; v <= 4; ++v) estimator.add_variable(key_of(v));
    RingBuffer<VariableKey, 1> fourth;
    fourth.push_back(key_of(4));
    estimator.move_to_front(fourth);
    // Key 4 changes places with key 1, which was in front; rows 2 and 3 stay. A shift would have
    // given 4, 1, 2, 3, so callers cannot rely on the old order of the rows behind the front.
    const int expected[] = {4, 2, 3, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(estimator.row_at(static_cast<std::size_t>(i)).key.index, expected[i]);
    RingBuffer<VariableKey, 1> absent;
    absent.push_back(key_of(9));
    estimator.move_to_front(absent);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(estimator.row_at(static_cast<std::size_t>(i)).key.index, expected[i]);
    // Pushes after the exchange go through the permuted slot table.
    const auto keys = estimator.variable_keys();
    EXPECT_TRUE(NavigationEstimator::contains_key(keys, key_of(3)));
    EXPECT_FALSE(NavigationEstimator::contains_key(keys, key_of(9)));
}

TEST(SquareRootInformationFilter, BookkeepingAtTheLimits) {
    SquareRootInformationFilter<3, 4> estimator;
    // The column count is set before the variables are added, so each new row must start with two
    // used entries, both zero.
    estimator.set_column_count(2);
    for (int v = 0; v < 3; ++v) ASSERT_TRUE(estimator.add_variable(key_of(v)));
    EXPECT_EQ(estimator.row_at(2).used, 2u);
    EXPECT_EQ(estimator.row_at(2).values[1], 0.0);
    EXPECT_FALSE(estimator.add_variable(key_of(3)));
    EXPECT_EQ(estimator.variable_count(), 3u);
    // An unknown key gives the variable count, one past the last row, so the result must be
    // compared with the count before it is used as a row index.
    EXPECT_EQ(estimator.row_index(key_of(7)), 3u);
    EXPECT_FALSE(estimator.set_column_count(5));

    NavigationEstimator::Row shifted;
    shifted.used = 3;
    shifted.values[0] = 1;
    shifted.values[1] = 2;
    shifted.values[2] = 3;
    // The remaining entries move to the left: (1, 2, 3) becomes (2, 3).
    NavigationEstimator::drop_leading_columns(shifted, 1);
    EXPECT_EQ(shifted.used, 2u);
    EXPECT_EQ(shifted.values[0], 2.0);
    EXPECT_EQ(shifted.values[1], 3.0);
    // Dropping five of the two remaining columns empties the row; the count stops at zero.
    NavigationEstimator::drop_leading_columns(shifted, 5);
    EXPECT_EQ(shifted.used, 0u);
}

TEST(SquareRootInformationFilter, SolveFailuresAndRepeats) {
    // Five variables over four equations: not determined, and the old estimates stay.
    SquareRootInformationFilter<5, 5> estimator;
    write_system(estimator, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {1, 2, 3, 4});
    ASSERT_TRUE(estimator.solve());
    EXPECT_TRUE(estimator.solve());  // nothing changed: same estimates, no work
    EXPECT_EQ(estimator.estimates().size(), 4u);
    estimator.add_variable(key_of(4));
    // With fewer equations than variables the solve gives up before it touches the stored
    // estimates, so the four values from the last success can still be read.
    EXPECT_FALSE(estimator.solve());
    EXPECT_EQ(estimator.estimates().size(), 4u);
    EXPECT_DOUBLE_EQ(estimator.get_estimate(key_of(3)).value, 4.0);

    // Results follow the order of the request, here 1, 4, 2. Variable 4 has no estimate, so its
    // place is filled by an invalid entry with value 0 and the positions still line up.
    RingBuffer<VariableKey, 3> keys;
    keys.push_back(key_of(1));
    keys.push_back(key_of(4));
    keys.push_back(key_of(2));
    const auto listed = estimator.get_estimates(keys);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed.at(0).valid);
    EXPECT_FALSE(listed.at(1).valid);
    EXPECT_EQ(listed.at(1).value, 0.0);
    EXPECT_DOUBLE_EQ(listed.at(2).value, 3.0);

    // A variable added after a solve is not determined by the equations in use: the repeat
    // solve must not report the old estimates as a solution.
    SquareRootInformationFilter<3, 3> grown;
    write_system(grown, {{1, 0, 0}, {0, 1, 0}}, {1, 2, 3});
    ASSERT_TRUE(grown.solve());
    grown.add_variable(key_of(2));
    // Three equations for three variables pass the count, but the new variable has only zero
    // coefficients and so a zero pivot. Unlike the case with too few equations above, this failure
    // also makes the old estimates invalid.
    EXPECT_FALSE(grown.solve());
    EXPECT_FALSE(grown.get_estimate(key_of(0)).valid);
}

// Systems that do not determine their variables give an invalid result, never NaN or
// infinity presented as an estimate.
TEST(SquareRootInformationFilter, UndeterminedSystemsGiveNoEstimate) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> rows;
        std::vector<double> rhs;
    };
    // In the second case both variables have the same coefficients, so the second pivot is zero
    // apart from rounding. In the third, 1e200 / 1e-200 is beyond the range of a double. In the
    // fourth the value is 0 and the sigma would be 1e170, whose square overflows.
    const Case cases[] = {
        {"zero pivot", {{1, 0}, {0, 0}}, {1, 1}},
        {"two variables seen only as one sum", {{3, 4}, {3, 4}}, {1, 2}},
        {"pivot above the limit, estimate overflows", {{1e-200, 0}, {0, 1}}, {1e200, 1}},
        {"sigma overflows", {{1e-170, 0}, {0, 1}}, {0, 1}},
    };
    for (const Case& c : cases) {
        SquareRootInformationFilter<2, 2> bad;
        write_system(bad, c.rows, c.rhs);
        EXPECT_FALSE(bad.solve()) << c.name;
        // No partial result is kept: the second variable has no estimate either, even where its
        // own equation would determine it.
        EXPECT_EQ(bad.estimates().size(), 0u) << c.name;
        EXPECT_FALSE(bad.get_estimate(key_of(0)).valid) << c.name;
        EXPECT_FALSE(bad.is_solved()) << c.name;
    }
}

TEST(SquareRootInformationFilter, FactorsWithNonFiniteNumbersAreRefusedAndCounted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double coefficient, residual, weight;
    };
    // Each case spoils one number and leaves the other two at 1, so each check is tested by
    // itself.
    for (const Case& c : {Case{"NaN residual", 1, nan, 1}, Case{"infinite coefficient", inf, 1, 1},
                          Case{"NaN weight", 1, 1, nan}}) {
        std::mt19937 random(3);
        const auto problem = random_problem(distinct_keys(5, random), 5, random);
        NavigationEstimator estimator;
        add_all(estimator, problem);
        const NavigationEstimator before = estimator;
        FactorBatch batch;
        fill_batch(batch,
                   Factor<VariableKey>{{problem.keys[0]}, {{c.coefficient}}, {c.residual}, 1});
        // The weight is passed separately from the batch, so a NaN weight reaches the filter here
        // although the batch was filled with weight 1.
        const auto residuals = estimator.add_factor(batch, c.weight);
        // A refused factor reports zero residuals, so the caller has to look at the refusal count
        // to tell it from a perfect fit.
        EXPECT_EQ(residuals[0], 0.0) << c.name;
        EXPECT_EQ(estimator.refused_factor_count(), 1u) << c.name;
        ASSERT_TRUE(estimator.solve()) << c.name;
        // The problem does not contain the spoiled factor, so a match shows that none of it
        // entered the system.
        expect_matches(estimator, problem, dense_solution(problem));
        EXPECT_EQ(estimator.variable_count(), before.variable_count());
    }
}

TEST(SquareRootInformationFilter, FactorsBeyondTheLimitsAreRefusedWhole) {
    SquareRootInformationFilter<3, 6> estimator;
    FactorBatch batch;
    std::mt19937 random(5);
    const auto keys = distinct_keys(4, random);
    // This uses two of the three variables and two of the six equations.
    fill_batch(batch, Factor<VariableKey>{{keys[0], keys[1]}, {{1, 0}, {0, 1}}, {1, 2}, 1});
    ASSERT_TRUE(estimator.append_factor_rows(batch, 1).accepted);
    const auto before = estimator;
    struct Case {
        const char* name;
        Factor<VariableKey> factor;
    };
    // In the first case keys[1] is already known, so two new keys make 2 + 2 = 4 variables against
    // a limit of 3. In the second, 2 + 5 = 7 equations exceed the limit of 6.
    const Case cases[] = {
        {"one variable too many", {{keys[1], keys[2], keys[3]}, {{1}, {1}, {1}}, {1}, 1}},
        {"one equation too many", {{keys[0]}, {{1, 1, 1, 1, 1}}, {1, 1, 1, 1, 1}, 1}},
    };
    for (const Case& c : cases) {
        fill_batch(batch, c.factor);
        const auto result = estimator.append_factor_rows(batch, 1);
        EXPECT_FALSE(result.accepted) << c.name;
        EXPECT_EQ(result.rows, 0u);
        EXPECT_EQ(result.variables, 0u);
        // Both limits must be checked before anything is written; otherwise a refused factor could
        // leave behind new variables without their equations.
        expect_identical(estimator, before);
    }
    // Exactly at both limits is allowed.
    fill_batch(batch, Factor<VariableKey>{{keys[2]}, {{1, 1, 1, 1}}, {1, 1, 1, 1}, 1});
    EXPECT_TRUE(estimator.append_factor_rows(batch, 1).accepted);
    EXPECT_EQ(estimator.variable_count(), 3u);
    EXPECT_EQ(estimator.column_count(), 6u);
}

// The older development build keys its variables by (type, index, epoch time) and holds at most
// 64 of them; the same template serves it.
struct EpochTimeKey {
    std::int32_t type = 0;
    std::uint16_t index = 0;
    std::int64_t time = 0;
    friend bool operator==(const EpochTimeKey& a, const EpochTimeKey& b) {
        // Packs 8 bits of type, 16 of index and 40 of time into one 64-bit number, so higher bits
        // of type and time do not take part in equality. The type is widened before the shift,
        // because 32 bits could not hold the result.
        const auto packed = [](const EpochTimeKey& k) {
            return ((static_cast<std::uint64_t>(static_cast<std::uint8_t>(k.type)) << 16 | k.index)
                    << 40) |
                   (static_cast<std::uint64_t>(k.time) & ((std::uint64_t{1} << 40) - 1));
        };
        return packed(a) == packed(b);
    }
};

TEST(SquareRootInformationFilter, ServesAnotherKeyLayoutAndLimit) {
    std::mt19937 random(21);
    std::vector<EpochTimeKey> keys;
    // Type runs through 2..6 and index through 0..12, and each pair occurs once. The times differ
    // only by 2^40, which equality ignores, so the keys are distinct by type and index alone.
    for (int i = 0; i < 64; ++i) {
        keys.push_back({2 + i % 5, static_cast<std::uint16_t>(i / 5),
                        200'000'000 + (std::int64_t{1} << 40) * (i % 2)});
    }
    const auto problem = random_problem(keys, 80, random);
    BasicSquareRootInformationFilter<64, 80, EpochTimeKey> estimator;
    add_all(estimator, problem);
    ASSERT_TRUE(estimator.solve());
    expect_matches(estimator, problem, dense_solution(problem));

    // A filter with the same key type serves as the batch here and carries the factor's rows.
    BasicSquareRootInformationFilter<64, 16, EpochTimeKey> batch;
    // Type 9 is not among the 64 keys in use, so this would be a 65th variable and the factor must
    // be refused.
    fill_batch(batch, Factor<EpochTimeKey>{{EpochTimeKey{9, 0, 1}}, {{1}}, {1}, 1});
    const auto residuals = estimator.add_factor(batch, 1);
    EXPECT_EQ(residuals[0], 0.0);
    EXPECT_EQ(estimator.refused_factor_count(), 1u);
    EXPECT_EQ(estimator.variable_count(), 64u);
}

}  // namespace
