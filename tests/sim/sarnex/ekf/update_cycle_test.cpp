/*
 * Checks one EKF measurement update, apply_measurement_stack, against the same arithmetic done on
 * full covariance matrices, plus the helpers it can be tested with alone: noise scaling, state
 * limits and the Cholesky downdate. random_problem builds a seeded state and stack and keeps a
 * dense copy of the measurements; a test saves the prior, runs the cycle, which changes the state
 * in place, and compares with an oracle. At adaptive level 0 the oracle is the plain Kalman
 * update, while adaptive_oracle covers levels 1 to 3. Further tests cover refused rows, disabled
 * states and empty stacks.
 */
#include "sim/sarnex/ekf/update_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ekf_oracle.h"
#include "support/case_name.h"

namespace sarnex {
namespace update_cycle_test {

using case_name::PrintTo;

using test::Dense;

// Level 0 and zero inflation gains take out what would make the cycle differ from a plain Kalman
// update. Tests of the adaptive rule start from this copy and switch single settings back on.
FilterConfiguration plain_configuration() {
    FilterConfiguration config = default_filter_configuration();
    config.adaptive_filter_level = 0;
    config.state_enabled.fill(1);
    config.adaptive_inflation_gain.fill(0.0);
    config.process_noise.fill(0.01);
    return config;
}

// The measurements exist twice, in h, noise and z for the oracle and in state->stack for the
// filter. A test that changes a value used by both must write it in both places, or the two sides
// solve different problems.
struct Problem {
    std::unique_ptr<NavFilterState> state;
    Dense h;      // n×37
    Dense noise;  // n×n factor, RᵀR the measurement covariance
    Eigen::VectorXd z;
};

// A random stack of n rows; with correlated set, the noise factor carries an upper triangle like
// the dual-antenna block does.
Problem random_problem(unsigned seed, unsigned n, bool correlated) {
    // The seed fixes the whole problem, so two calls with equal arguments give identical states
    // and stacks. Adding or reordering draws changes the numbers in the tests that use this
    // function.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Problem p{test::zeroed_state(), Dense::Zero(n, kStates), Dense::Zero(n, n),
              Eigen::VectorXd::Zero(n)};
    NavFilterState& state = *p.state;
    state.S = test::random_factor(rng, 0.02, 0.002);
    for (std::size_t i = 0; i < kStates; ++i) {
        state.x[i] = 0.001 * unit(rng);
    }
    // With equal factors before and after the time update and a last epoch at 0, a cycle run at
    // 0.5 sees an elapsed time of 0.5 and no growth from the time update.
    state.S_before_time_update = state.S;
    state.last_epoch_time = 0.0;
    state.adaptation_ratio.fill(1.0);
    for (unsigned r = 0; r < n; ++r) {
        // A draw from (-1, 1) exceeds 0.6 one time in five, so a row touches about 7 of the 37
        // states.
        for (std::size_t c = 0; c < kStates; ++c) {
            // Sparse rows like the models write: a few states per row.
            if (unit(rng) > 0.6) {
                p.h(r, c) = unit(rng);
            }
        }
        p.z(r) = 0.05 * unit(rng);
        // The diagonal lies between 0.05 * 0.5 = 0.025 and 0.05 * 2.5 = 0.125, never at zero. The
        // noise covariance is therefore positive definite, and the innovation covariance can be
        // inverted even for a row of h that came out empty.
        for (unsigned c = r; c < n; ++c) {
            p.noise(r, c) =
                r == c ? 0.05 * (1.5 + unit(rng)) : (correlated ? 0.01 * unit(rng) : 0.0);
        }
    }
    MeasurementStack& stack = state.stack;
    stack.row_count = n;
    for (unsigned r = 0; r < n; ++r) {
        stack.z[r] = p.z(r);
        for (std::size_t c = 0; c < kStates; ++c) {
            // Design rows lie one after another with a stride of kStates.
            stack.h[r * kStates + c] = p.h(r, c);
        }
        for (unsigned c = 0; c < n; ++c) {
            // The noise factor is stored by columns, unlike h, and its stride stays
            // kMaxMeasurementRows however few rows are in use. With r and c swapped, the
            // correlated cases would hand the filter a lower triangle.
            stack.r[c * kMaxMeasurementRows + r] = p.noise(r, c);
        }
    }
    return p;
}

// The textbook update of the same problem.
void expect_dense_kalman_update(const Dense& p_prior, const Eigen::VectorXd& x_prior,
                                const Dense& h, const Dense& noise, const Eigen::VectorXd& z,
                                const NavFilterState& state) {
    // The factor is upper triangular with covariance RᵀR, so the transpose comes first. The other
    // order gives the same result for diagonal noise and fails only in the correlated cases.
    const Dense innovation = h * p_prior * h.transpose() + noise.transpose() * noise;
    const Dense gain = p_prior * h.transpose() * innovation.inverse();
    const Dense p_post = p_prior - gain * h * p_prior;
    const Eigen::VectorXd x_post = x_prior + gain * z;
    const Dense p_filter = test::covariance(state.S);
    const Eigen::VectorXd x_filter = test::vec(state.x);
    // The covariance tolerance is relative to the largest prior entry. The one for the estimate
    // adds an absolute 1e-12, so that a very small correction does not demand more digits than a
    // double holds.
    EXPECT_LT((p_filter - p_post).cwiseAbs().maxCoeff(), 1e-12 * p_prior.cwiseAbs().maxCoeff());
    EXPECT_LT((x_filter - x_post).cwiseAbs().maxCoeff(),
              1e-12 + 1e-9 * x_post.cwiseAbs().maxCoeff());
    // sm counts from 1, and r > c is the part below the diagonal. It must be exactly zero, not
    // just small, for S to remain an upper triangular factor.
    for (std::size_t c = 1; c <= kStates; ++c) {
        for (std::size_t r = c + 1; r <= kStates; ++r) {
            EXPECT_EQ(state.S[sm(r, c)], 0.0);
        }
    }
}

struct Shape {
    const char* name;
    unsigned seed;
    unsigned rows;
    bool correlated;
};

class DenseOracle : public testing::TestWithParam<Shape> {};

TEST_P(DenseOracle, OneCycleAtLevelZeroIsTheDenseKalmanUpdate) {
    const Shape shape = GetParam();
    Problem p = random_problem(shape.seed, shape.rows, shape.correlated);
    // The prior has to be saved here because the cycle overwrites S and x.
    const Dense p_prior = test::covariance(p.state->S);
    const Eigen::VectorXd x_prior = test::vec(p.state->x);

    apply_measurement_stack(*p.state, plain_configuration(), 0.5);

    expect_dense_kalman_update(p_prior, x_prior, p.h, p.noise, p.z, *p.state);
    EXPECT_EQ(p.state->refused_rows, 0u);
    EXPECT_EQ(p.state->epoch_statistics[4], static_cast<double>(shape.rows));
    // The whitened sum of squares is the innovation's Mahalanobis length.
    const Dense innovation = p.h * p_prior * p.h.transpose() + p.noise.transpose() * p.noise;
    const double mahalanobis = p.z.dot(innovation.inverse() * p.z);
    // Whitening turns zᵀ(HPHᵀ + RᵀR)⁻¹z into a plain sum of squares, so this checks the whitening
    // separately from the gain.
    EXPECT_NEAR(p.state->epoch_statistics[3], mahalanobis, 1e-9 * mahalanobis);
}

// The row counts run from a single row to more rows than states. With 48 rows and 37 states HPHᵀ
// is rank deficient, and the noise term alone makes the innovation covariance invertible.
INSTANTIATE_TEST_SUITE_P(RandomShapes, DenseOracle,
                         testing::Values(Shape{"rows_1", 1, 1, false}, Shape{"rows_3", 2, 3, false},
                                         Shape{"rows_7", 3, 7, false},
                                         Shape{"rows_12_correlated", 4, 12, true},
                                         Shape{"rows_20", 5, 20, false},
                                         Shape{"rows_37_correlated", 6, 37, true},
                                         Shape{"rows_48", 7, 48, false}),
                         case_name::ByName());

// The adaptive cycle written out densely as the update rule states it, on the covariance
// P = SᵀS instead of its factor: rows whitened by the eigenvectors of the innovation covariance
// (largest first, as the singular values of its factor come), each row down-weighted by its
// scale, the covariance inflated per state before the row's downdate, and the adaptation flags
// and per-state statistics from the projector onto the observed states.
struct AdaptiveOracle {
    Eigen::VectorXd x;
    Dense p;
    Eigen::VectorXd inflation_sigma;
    std::array<std::uint8_t, kStates> flag_1{}, flag_3{};
    Eigen::VectorXd statistics;
    std::size_t capped_factors = 0;  // inflation factors cut to 100 q of added sigma
};

// The rows are whitened once with the prior covariance, then applied one by one, then the limits,
// flags and statistics follow. limit and shape must be the pair that belongs to the level in
// config, as they are not derived here. before must be a copy taken ahead of the cycle, because
// the old factor, flags, ratios and statistics are read from it.
AdaptiveOracle adaptive_oracle(const Problem& problem, const NavFilterState& before,
                               const FilterConfiguration& config, double limit, double shape,
                               double now) {
    const Dense p0 = test::covariance(before.S);
    const Dense innovation =
        problem.h * p0 * problem.h.transpose() + problem.noise.transpose() * problem.noise;
    const Eigen::SelfAdjointEigenSolver<Dense> eigen(innovation);
    const Eigen::Index n = problem.h.rows();
    constexpr auto states = static_cast<Eigen::Index>(kStates);
    Dense whitening(n, n);  // row l: the l-th largest eigenvector over its root eigenvalue
    for (Eigen::Index l = 0; l < n; ++l) {
        // Eigen returns eigenvalues in ascending order, so row 0 takes the last column. The order
        // matters: inflation between the downdates makes the final covariance depend on which row
        // comes first.
        const Eigen::Index i = n - 1 - l;
        whitening.row(l) =
            eigen.eigenvectors().col(i).transpose() / std::sqrt(eigen.eigenvalues()(i));
    }
    // An eigenvector's sign is arbitrary, but it cancels below: z(l) and the gain flip together,
    // and the other uses are products of two gains or absolute values.
    const Eigen::VectorXd z = whitening * problem.z;
    const Dense h = whitening * problem.h;
    // Whitened rows have unit innovation covariance, so the gain needs no division. All gains come
    // from the prior p0 and are not recomputed when a later step inflates the covariance.
    Dense gains = p0 * h.transpose();  // column l: the gain of row l
    for (std::size_t m = 0; m < kStates; ++m) {
        // A zero gain keeps a disabled state's estimate in place and also keeps its variance from
        // being reduced by the downdate.
        if (config.state_enabled[m] == 0) gains.row(static_cast<Eigen::Index>(m)).setZero();
    }
    const Dense ht = problem.h.transpose();
    // This projects onto the row space of h. The pseudoinverse keeps it defined when rows depend
    // on each other.
    const Dense projector =
        ht * (problem.h * ht).completeOrthogonalDecomposition().pseudoInverse() * problem.h;
    // A longer lockup time flattens the inflation: 15 gives an exponent of 1/30, 2 gives 0.25, and
    // at 0.5 or less the factor is used in full.
    const double exponent = config.adaptive_filter_lockup_threshold > 0.5
                                ? 0.5 / config.adaptive_filter_lockup_threshold
                                : 1.0;
    const Eigen::VectorXd q = test::vec(config.process_noise);

    AdaptiveOracle o{test::vec(before.x),           p0, Eigen::VectorXd::Zero(kStates), {}, {},
                     Eigen::VectorXd::Zero(kStates)};
    Eigen::VectorXd e1 = Eigen::VectorXd::Zero(kStates), e2 = e1, e3 = e1;
    for (Eigen::Index l = 0; l < n; ++l) {
        // A residual within one sigma counts as exactly one sigma, which makes c equal to 1 and
        // leaves the row at full weight.
        const double e = std::fabs(z(l)) < 1.0 ? 1.0 : std::fabs(z(l));
        const double c = std::min(
            1.0 + (e - 1.0) * (e - 1.0) / (90.1 - 10.0 * (std::min(shape, 10.0) - 1.0) + e - 1.0),
            limit);
        // For a residual of 10 sigma and shape 4, c is 1 + 81 / (90.1 - 30 + 9) = 2.17, so the
        // scale is about 0.46. Since c is cut at limit, the scale does not fall below 1 / limit.
        const double scale = 1.0 / c;
        const Eigen::VectorXd k = gains.col(l);
        // The estimate moves by the square of the scale, while the downdate further on uses its
        // fourth power. At a scale of 0.5 that is a quarter of the step and a sixteenth of the
        // variance reduction.
        o.x += scale * scale * z(l) * k;
        const Eigen::VectorXd direction = h.row(l).cwiseAbs().transpose() / h.row(l).norm();
        for (Eigen::Index m = 0; m < states; ++m) {
            const double gain = config.adaptive_inflation_gain[static_cast<std::size_t>(m)];
            // A state is inflated only if this row observes it, its gain is positive and the
            // inflation gathered over earlier rows is still below 100 q. Zero process noise
            // therefore rules out inflation.
            if (!(direction(m) > 1e-6 && std::sqrt(e1(m)) < 100.0 * q(m) && gain > 0.0)) continue;
            // At full weight the base is 1 and nothing is inflated. With a scale of 0.5, a gain of
            // 3 and an exponent of 0.25 the factor is 4^0.25 = 1.41.
            double factor = std::pow((1.0 / scale - 1.0) * gain + 1.0, exponent);
            const double sigma = std::sqrt(o.p(m, m));
            if ((factor - 1.0) * sigma > 100.0 * q(m) && sigma > 0.0) {
                // After the cut, factor * sigma equals sigma + 100 q: with q = 0.01 one row adds
                // at most 1 to the standard deviation.
                factor = 100.0 * q(m) / sigma + 1.0;
                ++o.capped_factors;
            }
            // Scaling row and column together keeps p symmetric and multiplies the variance by
            // factor squared, which matches scaling column m of the factor S.
            o.p.row(m) *= factor;
            o.p.col(m) *= factor;
            e1(m) += sigma * sigma * (factor - 1.0);
        }
        o.p -= std::pow(scale, 4) * k * k.transpose();
        const Eigen::VectorXd w = projector * k;
        // e2 sums the projected gains at full weight and e3 as actually applied, so e2 exceeds e3
        // only if some row was down-weighted.
        e2 += w.cwiseProduct(w);
        e3 += std::pow(scale, 4) * w.cwiseProduct(w);
    }
    // The state limits: attitude, position and velocity estimates and standard deviations.
    for (Eigen::Index m = 0; m < 9; ++m) {
        const double limit_m = m < 3 ? 0.17 : (m < 6 ? 1e6 : 100.0);
        o.x(m) = std::clamp(o.x(m), -limit_m, limit_m);
        const double sigma = std::sqrt(o.p(m, m));
        // Scaling row and column brings the standard deviation to the limit exactly and leaves the
        // correlations with other states unchanged.
        if (limit_m < sigma) {
            o.p.row(m) *= limit_m / sigma;
            o.p.col(m) *= limit_m / sigma;
        }
    }
    const double elapsed = now - before.last_epoch_time;
    for (std::size_t m = 0; m < kStates; ++m) {
        const auto i = static_cast<Eigen::Index>(m);
        o.inflation_sigma(i) = std::sqrt(e1(i));
        // The third flag keeps its old value unless the first flag is raised in this cycle.
        o.flag_3[m] = before.adaptation_record.flag_3[m];
        if (e2(i) > 0.01 * q(i) * q(i) * elapsed && e2(i) > e3(i)) {
            o.flag_1[m] = 1;
            // The two thresholds give hysteresis: a ratio of 0.6 keeps a flag that is already set
            // (0.8 > 0.6) but does not raise a new one (0.5 < 0.6).
            o.flag_3[m] = (o.flag_3[m] != 0 ? 0.8 : 0.5) > before.adaptation_ratio[m] ? 1 : 0;
        }
    }
    const Dense p_before = test::covariance(before.S_before_time_update);
    const Eigen::VectorXd sigma_before = (projector * p_before * projector).diagonal().cwiseSqrt();
    const Eigen::VectorXd sigma_after = (projector * o.p * projector).diagonal().cwiseSqrt();
    for (Eigen::Index m = 0; m < states; ++m) {
        double floor = q(m) * std::sqrt(std::fabs(elapsed));
        if (sigma_before(m) > floor) floor = sigma_before(m);
        // This is a running average with weight 0.05 for the newest relative drop in sigma. A fall
        // from 2 to 1 over a floor of 2 contributes 0.025. If the floor is zero, the result is 0
        // and the earlier value is dropped, which avoids the division.
        o.statistics(m) = floor > 0.0 ? (sigma_before(m) - sigma_after(m)) * 0.05 / floor +
                                            0.95 * before.epoch_statistics[5 + m]
                                      : 0.0;
    }
    return o;
}

struct AdaptiveCase {
    const char* name;
    std::uint8_t level;
    double limit, shape;  // of that level
    double lockup_s;
    double inflation_gain;
    bool capped;
};

TEST(UpdateCycle, InflationFlagsAndStatisticsWithNonZeroGainsFollowTheDenseRule) {
    // The lockup times select exponents of 1/30, 1 and 0.25, and the gain of 400 in the second
    // case is large enough to reach the cap.
    const AdaptiveCase cases[] = {
        {"level 1, slow inflation", 1, 10.0, 1.0, 15.0, 0.5, false},
        {"level 2, full inflation, capped at 100 q", 2, 1000.0, 4.0, 0.5, 400.0, true},
        {"level 3, moderate", 3, 1e6, 10.0, 2.0, 3.0, false},
    };
    for (const AdaptiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Given a stack of 9 rows with residuals well outside their noise,
        Problem p = random_problem(31, 9, true);
        for (unsigned r = 0; r < 9; ++r) {
            p.z(r) *= 20.0;
            p.state->stack.z[r] = p.z(r);
        }
        NavFilterState& state = *p.state;
        // a covariance before the time update unlike the one after it, earlier statistics,
        // and earlier third flags against adaptation ratios either side of 0.5 and 0.8,
        state.S_before_time_update = state.S;
        // A factor 1.3 times larger means standard deviations 1.3 times larger, so the statistics
        // have a drop to measure even apart from the update.
        for (double& v : state.S_before_time_update) v *= 1.3;
        // Parity sets the old flag and the remainder by 3 sets the ratio, so six consecutive
        // states cover each combination: 0.6 depends on the old flag, 0.4 sets it either way and
        // 1.0 clears it either way.
        for (std::size_t m = 0; m < kStates; ++m) {
            state.epoch_statistics[5 + m] = 0.01 * static_cast<double>(m);
            state.adaptation_record.flag_3[m] = m % 2;
            state.adaptation_ratio[m] = m % 3 == 0 ? 0.6 : (m % 3 == 1 ? 0.4 : 1.0);
        }
        // and a configuration that inflates some states, with process noise that leaves the
        // first flag clear on others,
        FilterConfiguration config = plain_configuration();
        config.adaptive_filter_level = c.level;
        config.adaptive_filter_lockup_threshold = c.lockup_s;
        for (std::size_t m = 0; m < kStates; ++m) {
            config.adaptive_inflation_gain[m] = m % 4 == 3 ? 0.0 : c.inflation_gain;
            // With q = 10 the first flag needs e2 above 0.01 * 100 * 0.5 = 0.5, while q = 0.01
            // needs only 5e-7.
            config.process_noise[m] = m >= 30 ? 10.0 : 0.01;
        }
        const std::unique_ptr<NavFilterState> before = std::make_unique<NavFilterState>(state);
        const AdaptiveOracle expected = adaptive_oracle(p, *before, config, c.limit, c.shape, 0.5);

        // when the cycle applies the stack,
        apply_measurement_stack(state, config, 0.5);

        // then estimate, covariance, inflation, flags and statistics are the dense rule's.
        const Dense p_filter = test::covariance(state.S);
        EXPECT_LT((p_filter - expected.p).cwiseAbs().maxCoeff(),
                  1e-10 * expected.p.cwiseAbs().maxCoeff());
        EXPECT_LT((test::vec(state.x) - expected.x).cwiseAbs().maxCoeff(),
                  1e-10 * expected.x.cwiseAbs().maxCoeff());
        std::size_t inflated = 0, first_flags = 0, third_flags = 0;
        for (std::size_t m = 0; m < kStates; ++m) {
            const auto i = static_cast<Eigen::Index>(m);
            const AdaptationRecord& record = state.adaptation_record;
            EXPECT_NEAR(record.inflation_sigma[m], expected.inflation_sigma(i),
                        1e-9 * (1.0 + expected.inflation_sigma(i)))
                << m;
            EXPECT_EQ(record.flag_1[m], expected.flag_1[m]) << m;
            EXPECT_EQ(record.flag_2[m], 0) << m;
            EXPECT_EQ(record.flag_3[m], expected.flag_3[m]) << m;
            EXPECT_NEAR(state.epoch_statistics[5 + m], expected.statistics(i), 1e-9) << m;
            inflated += expected.inflation_sigma(i) > 0.0;
            first_flags += expected.flag_1[m];
            third_flags += expected.flag_3[m];
        }
        // The cases reach what they are for: inflation on some states and not on others,
        // flags both ways.
        EXPECT_GT(inflated, 10u);
        EXPECT_LT(inflated, kStates);
        EXPECT_GT(first_flags, 0u);
        EXPECT_LT(first_flags, kStates);
        EXPECT_GT(third_flags, 0u);
        // The comparison works in both directions: a case not meant to reach the cap fails if it
        // does.
        EXPECT_EQ(expected.capped_factors > 0, c.capped);
    }
}

TEST(UpdateCycle, ANonFiniteRowIsRefusedAndTheOthersStillGoIn) {
    // Given three rows of which the second holds a NaN design element
    Problem p = random_problem(11, 3, false);
    p.state->stack.h[1 * kStates + 5] = std::numeric_limits<double>::quiet_NaN();
    const Dense p_prior = test::covariance(p.state->S);
    const Eigen::VectorXd x_prior = test::vec(p.state->x);

    // When the cycle applies the stack
    apply_measurement_stack(*p.state, plain_configuration(), 0.5);

    // Then the NaN row is refused, the other two rows are the dense update, and all is finite
    EXPECT_EQ(p.state->refused_rows, 1u);
    Dense h(2, kStates);
    h << p.h.row(0), p.h.row(2);
    Dense noise = Dense::Zero(2, 2);
    // The noise is uncorrelated here, so dropping the refused row just deletes its row and column
    // from the factor.
    noise(0, 0) = p.noise(0, 0);
    noise(1, 1) = p.noise(2, 2);
    Eigen::VectorXd z(2);
    z << p.z(0), p.z(2);
    expect_dense_kalman_update(p_prior, x_prior, h, noise, z, *p.state);
    // Finiteness needs its own check, since Eigen's maxCoeff does not define its result by default
    // when a NaN is present.
    EXPECT_TRUE(test::dense(p.state->S).allFinite());
}

TEST(UpdateCycle, OnlyNonFiniteRowsLeaveStateAndFactorUntouched) {
    Problem p = random_problem(12, 2, false);
    // The two rows are spoiled in different places, one in the residual and one in the noise
    // factor, and both must be refused.
    p.state->stack.z[0] = std::numeric_limits<double>::infinity();
    p.state->stack.r[1 * kMaxMeasurementRows + 1] = std::numeric_limits<double>::quiet_NaN();
    const StateMatrix before = p.state->S;
    const PerState x_before = p.state->x;
    apply_measurement_stack(*p.state, plain_configuration(), 0.5);
    EXPECT_EQ(p.state->refused_rows, 2u);
    // Exact equality is intended: with no row left, S and x must not even pick up rounding.
    EXPECT_EQ(p.state->S, before);
    EXPECT_EQ(p.state->x, x_before);
}

TEST(UpdateCycle, ADisabledStateGetsNoCorrectionEvenWhenObserved) {
    Problem p = random_problem(13, 6, false);
    FilterConfiguration config = plain_configuration();
    config.state_enabled[state_index(ES_ACCEL_BIAS)] = 0;
    for (unsigned r = 0; r < 6; ++r) {
        // Only the stack is changed, since no dense oracle runs in this test. A 1.0 in all six
        // rows makes the state clearly observed, so an unchanged estimate must come from the
        // disabled flag.
        p.state->stack.h[r * kStates + state_index(ES_ACCEL_BIAS)] = 1.0;
    }
    const double before = p.state->x[state_index(ES_ACCEL_BIAS)];
    apply_measurement_stack(*p.state, config, 0.5);
    EXPECT_EQ(p.state->x[state_index(ES_ACCEL_BIAS)], before);
}

TEST(UpdateCycle, AStackWithoutRowsChangesNothing) {
    Problem p = random_problem(14, 0, false);
    const StateMatrix before = p.state->S;
    const PerState x_before = p.state->x;
    apply_measurement_stack(*p.state, plain_configuration(), 0.5);
    EXPECT_EQ(p.state->S, before);
    EXPECT_EQ(p.state->x, x_before);
    EXPECT_EQ(p.state->epoch_statistics[4], 0.0);
}

TEST(UpdateCycle, AdaptiveLevelDownWeightsALargeResidual) {
    // A residual far outside its sigma moves the estimate less at level 1 than at level 0.
    Problem level0 = random_problem(15, 1, false);
    // The same seed gives both problems the same prior, so the single x_prior below serves both
    // and the step lengths can be compared.
    Problem level1 = random_problem(15, 1, false);
    level0.state->stack.z[0] = 50.0;
    level1.state->stack.z[0] = 50.0;
    const PerState x_prior = level0.state->x;
    FilterConfiguration config = plain_configuration();
    apply_measurement_stack(*level0.state, config, 0.5);
    config.adaptive_filter_level = 1;
    apply_measurement_stack(*level1.state, config, 0.5);
    const double step0 = (test::vec(level0.state->x) - test::vec(x_prior)).norm();
    const double step1 = (test::vec(level1.state->x) - test::vec(x_prior)).norm();
    EXPECT_GT(step0, 0.0);
    EXPECT_LT(step1, step0);
}

struct ScaleCase {
    double residual;
    double limit;
    double shape;
    double expected;
};

TEST(AdaptiveNoiseScale, HandValues) {
    // With a residual of 10 the denominator is 90.1 - 10 * (shape - 1) + 9: 99.1 for shape 1, 69.1
    // for 4 and 9.1 for 10. A NaN residual or limit gives no scaling, and a NaN shape acts like
    // shape 1.
    const ScaleCase cases[] = {
        {10.0, 10.0, 1.0, 1.0 / (1.0 + 81.0 / 99.1)},
        {1.0, 10.0, 1.0, 1.0},
        {0.3, 10.0, 1.0, 1.0},
        {std::nan(""), 10.0, 1.0, 1.0},
        {10.0, 1000.0, 4.0, 1.0 / (1.0 + 81.0 / 69.1)},
        {10.0, 1e6, 10.0, 1.0 / (1.0 + 81.0 / 9.1)},
        {10.0, 1e6, 25.0, 1.0 / (1.0 + 81.0 / 9.1)},  // shape is capped at 10
        {1000.0, 10.0, 1.0, 0.1},                     // never below 1/limit
        {10.0, 0.5, 1.0, 1.0},                        // a limit below 1 means no scaling
        {10.0, std::nan(""), 1.0, 1.0},
        {10.0, 10.0, std::nan(""), 1.0 / (1.0 + 81.0 / 99.1)},
    };
    for (const ScaleCase& c : cases) {
        std::array<double, kMaxMeasurementRows> e{};
        e.fill(c.residual);
        std::array<double, kMaxMeasurementRows> s{};
        adaptive_noise_scale(e, c.limit, c.shape, s);
        EXPECT_DOUBLE_EQ(s[0], c.expected) << c.residual << " " << c.limit << " " << c.shape;
        // Equal inputs must give equal outputs, so this shows that the scaling also reaches entry
        // 47.
        EXPECT_EQ(s[47], s[0]);
    }
}

TEST(LimitStates, ClampsEstimatesAndStandardDeviations) {
    PerState x{};
    x[0] = 0.2;
    x[1] = std::nan("");
    x[5] = -2e6;
    x[8] = 99.0;
    StateMatrix s{};
    for (std::size_t i = 1; i <= kStates; ++i) {
        s[sm(i, i)] = 0.01;
    }
    s[sm(1, 1)] = 0.3;
    s[sm(1, 2)] = 0.4;  // column 2 has norm 0.4000125: scaled to 0.17
    limit_states(x, s);
    EXPECT_EQ(x[0], 0.17);
    // A NaN estimate ends at the lower limit, so it does not survive the clamping.
    EXPECT_EQ(x[1], -0.17);
    EXPECT_EQ(x[5], -1e6);
    EXPECT_EQ(x[8], 99.0);
    EXPECT_NEAR(s[sm(1, 1)], 0.17, 1e-15);
    EXPECT_NEAR(std::hypot(s[sm(1, 2)], s[sm(2, 2)]), 0.17, 1e-15);
    // A column already within its limit must stay exactly as it was.
    EXPECT_EQ(s[sm(3, 3)], 0.01);
}

TEST(CholeskyDowndate, RemovesTheRankOneTermOrReportsWhyNot) {
    std::mt19937 rng(21);
    const StateMatrix s = test::random_factor(rng, 1.0, 0.1);
    PerState v{};
    std::uniform_real_distribution<double> unit(-0.1, 0.1);
    for (double& e : v) {
        e = unit(rng);
    }
    StateMatrix work{};
    // The return value is 0 on success, 1 if the result would not be positive definite and 2 for a
    // zero on the diagonal. In both failures work ends up as a copy of the input factor, not a
    // half-finished downdate.
    ASSERT_EQ(cholesky_downdate(s, v, work), 0);
    const Eigen::VectorXd vv = test::vec(v);
    const Dense expected = test::covariance(s) - vv * vv.transpose();
    EXPECT_LT((test::covariance(work) - expected).cwiseAbs().maxCoeff(), 1e-13);

    // Too large a downdate would leave no positive definite matrix.
    PerState big = v;
    big[0] = 10.0;
    EXPECT_EQ(cholesky_downdate(s, big, work), 1);
    EXPECT_EQ(work, s);  // s has no lower part, so the copy is exact

    StateMatrix singular = s;
    // One zero on the diagonal makes the factor singular, which is reported separately from a
    // downdate that is too large.
    singular[sm(7, 7)] = 0.0;
    EXPECT_EQ(cholesky_downdate(singular, v, work), 2);
    EXPECT_EQ(work, singular);
}

}  // namespace update_cycle_test
}  // namespace sarnex
