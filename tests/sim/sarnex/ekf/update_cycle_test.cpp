#include "sim/sarnex/ekf/update_cycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ekf_oracle.h"

namespace sarnex {
namespace {

using test::Dense;

FilterConfiguration plain_configuration() {
    FilterConfiguration config = default_filter_configuration();
    config.adaptive_filter_level = 0;
    config.state_enabled.fill(1);
    config.adaptive_inflation_gain.fill(0.0);
    config.process_noise.fill(0.01);
    return config;
}

struct Problem {
    std::unique_ptr<NavFilterState> state;
    Dense h;      // n×37
    Dense noise;  // n×n factor, RᵀR the measurement covariance
    Eigen::VectorXd z;
};

// A random stack of n rows; with correlated set, the noise factor carries an upper triangle like
// the dual-antenna block does.
Problem random_problem(unsigned seed, unsigned n, bool correlated) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Problem p{test::zeroed_state(), Dense::Zero(n, kStates), Dense::Zero(n, n),
              Eigen::VectorXd::Zero(n)};
    NavFilterState& state = *p.state;
    state.S = test::random_factor(rng, 0.02, 0.002);
    for (std::size_t i = 0; i < kStates; ++i) {
        state.x[i] = 0.001 * unit(rng);
    }
    state.S_before_time_update = state.S;
    state.last_epoch_time = 0.0;
    state.adaptation_ratio.fill(1.0);
    for (unsigned r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < kStates; ++c) {
            // Sparse rows like the models write: a few states per row.
            if (unit(rng) > 0.6) {
                p.h(r, c) = unit(rng);
            }
        }
        p.z(r) = 0.05 * unit(rng);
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
            stack.h[r * kStates + c] = p.h(r, c);
        }
        for (unsigned c = 0; c < n; ++c) {
            stack.r[c * kMaxMeasurementRows + r] = p.noise(r, c);
        }
    }
    return p;
}

// The textbook update of the same problem.
void expect_dense_kalman_update(const Dense& p_prior, const Eigen::VectorXd& x_prior,
                                const Dense& h, const Dense& noise, const Eigen::VectorXd& z,
                                const NavFilterState& state) {
    const Dense innovation = h * p_prior * h.transpose() + noise.transpose() * noise;
    const Dense gain = p_prior * h.transpose() * innovation.inverse();
    const Dense p_post = p_prior - gain * h * p_prior;
    const Eigen::VectorXd x_post = x_prior + gain * z;
    const Dense p_filter = test::covariance(state.S);
    const Eigen::VectorXd x_filter = test::vec(state.x);
    EXPECT_LT((p_filter - p_post).cwiseAbs().maxCoeff(), 1e-12 * p_prior.cwiseAbs().maxCoeff());
    EXPECT_LT((x_filter - x_post).cwiseAbs().maxCoeff(),
              1e-12 + 1e-9 * x_post.cwiseAbs().maxCoeff());
    for (std::size_t c = 1; c <= kStates; ++c) {
        for (std::size_t r = c + 1; r <= kStates; ++r) {
            EXPECT_EQ(state.S[sm(r, c)], 0.0);
        }
    }
}

struct Shape {
    unsigned seed;
    unsigned rows;
    bool correlated;
};

class DenseOracle : public testing::TestWithParam<Shape> {};

TEST_P(DenseOracle, OneCycleAtLevelZeroIsTheDenseKalmanUpdate) {
    const Shape shape = GetParam();
    Problem p = random_problem(shape.seed, shape.rows, shape.correlated);
    const Dense p_prior = test::covariance(p.state->S);
    const Eigen::VectorXd x_prior = test::vec(p.state->x);

    apply_measurement_stack(*p.state, plain_configuration(), 0.5);

    expect_dense_kalman_update(p_prior, x_prior, p.h, p.noise, p.z, *p.state);
    EXPECT_EQ(p.state->refused_rows, 0u);
    EXPECT_EQ(p.state->epoch_statistics[4], static_cast<double>(shape.rows));
    // The whitened sum of squares is the innovation's Mahalanobis length.
    const Dense innovation = p.h * p_prior * p.h.transpose() + p.noise.transpose() * p.noise;
    const double mahalanobis = p.z.dot(innovation.inverse() * p.z);
    EXPECT_NEAR(p.state->epoch_statistics[3], mahalanobis, 1e-9 * mahalanobis);
}

INSTANTIATE_TEST_SUITE_P(RandomShapes, DenseOracle,
                         testing::Values(Shape{1, 1, false}, Shape{2, 3, false}, Shape{3, 7, false},
                                         Shape{4, 12, true}, Shape{5, 20, false},
                                         Shape{6, 37, true}, Shape{7, 48, false}));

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
    noise(0, 0) = p.noise(0, 0);
    noise(1, 1) = p.noise(2, 2);
    Eigen::VectorXd z(2);
    z << p.z(0), p.z(2);
    expect_dense_kalman_update(p_prior, x_prior, h, noise, z, *p.state);
    EXPECT_TRUE(test::dense(p.state->S).allFinite());
}

TEST(UpdateCycle, OnlyNonFiniteRowsLeaveStateAndFactorUntouched) {
    Problem p = random_problem(12, 2, false);
    p.state->stack.z[0] = std::numeric_limits<double>::infinity();
    p.state->stack.r[1 * kMaxMeasurementRows + 1] = std::numeric_limits<double>::quiet_NaN();
    const StateMatrix before = p.state->S;
    const PerState x_before = p.state->x;
    apply_measurement_stack(*p.state, plain_configuration(), 0.5);
    EXPECT_EQ(p.state->refused_rows, 2u);
    EXPECT_EQ(p.state->S, before);
    EXPECT_EQ(p.state->x, x_before);
}

TEST(UpdateCycle, ADisabledStateGetsNoCorrectionEvenWhenObserved) {
    Problem p = random_problem(13, 6, false);
    FilterConfiguration config = plain_configuration();
    config.state_enabled[state_index(ES_ACCEL_BIAS)] = 0;
    for (unsigned r = 0; r < 6; ++r) {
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
    EXPECT_EQ(x[1], -0.17);
    EXPECT_EQ(x[5], -1e6);
    EXPECT_EQ(x[8], 99.0);
    EXPECT_NEAR(s[sm(1, 1)], 0.17, 1e-15);
    EXPECT_NEAR(std::hypot(s[sm(1, 2)], s[sm(2, 2)]), 0.17, 1e-15);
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
    singular[sm(7, 7)] = 0.0;
    EXPECT_EQ(cholesky_downdate(singular, v, work), 2);
    EXPECT_EQ(work, singular);
}

}  // namespace
}  // namespace sarnex
