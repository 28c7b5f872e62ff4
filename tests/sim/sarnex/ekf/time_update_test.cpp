/*
 * Checks how the filter is carried from one epoch to the next. The history between the two times
 * gives a mean attitude and specific force, these fill the dynamics matrix F, and the factor S is
 * propagated with F, the decay rates and the process noise. The estimate x is set afresh from the
 * decay of the posted sensor errors. The tests compare the propagation with dense matrix algebra,
 * then check time_update for elapsed time, F and x, and finally the averaging over the history
 * ring.
 */
#include "sim/sarnex/ekf/time_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ekf_oracle.h"
#include "support/case_name.h"

namespace sarnex {
namespace {

using case_name::PrintTo;

using test::Dense;

struct Shape {
    const char* name;
    unsigned seed;
    double tau;
    // With 3, the zero-based states 0, 3, 6 and so on are disabled.
    unsigned disabled_every;  // 0: all enabled
};

class PropagationOracle : public testing::TestWithParam<Shape> {};

TEST_P(PropagationOracle, FactorOfPhiPPhiTransposePlusQ) {
    const Shape shape = GetParam();
    std::mt19937 rng(shape.seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    FilterConfiguration config = default_filter_configuration();
    StateMatrix f{};
    for (double& e : f) {
        // About a quarter of the entries become nonzero, the chance that a uniform draw from −1 to
        // 1 exceeds 0.5.
        e = unit(rng) > 0.5 ? unit(rng) : 0.0;
    }
    for (std::size_t j = 0; j < kStates; ++j) {
        config.process_noise[j] = 0.01 * (1.5 + unit(rng));
        // Every fifth state gets limit 0, which must give decay rate 0 and not a division by zero.
        config.state_limit[j] = j % 5 == 0 ? 0.0 : 2.0 + unit(rng);
        config.state_enabled[j] =
            shape.disabled_every != 0 && j % shape.disabled_every == 0 ? 0 : 1;
    }
    StateMatrix s = test::random_factor(rng, 0.5, 0.1);
    // The dense covariance has to be taken first, because the propagation overwrites s in place.
    const Dense p = test::covariance(s);
    const PerState k = decay_rates(config, shape.tau);

    propagate_covariance(s, f, k, shape.tau, config);

    Dense phi = Dense::Identity(kStates, kStates) + shape.tau * test::dense(f);
    Dense q = Dense::Zero(kStates, kStates);
    for (std::size_t j = 0; j < kStates; ++j) {
        // Decay comes off the diagonal of Φ for disabled states too; at this level disabling a
        // state only withholds its process noise. Clearing its part of F is left to time_update.
        phi(j, j) -= shape.tau * k[j];
        if (config.state_enabled[j] != 0) {
            q(j, j) = shape.tau * config.process_noise[j] * config.process_noise[j];
        }
        const double denominator = std::sqrt(shape.tau) * config.state_limit[j];
        // For example, noise 0.02, limit 2 and τ = 0.5 give 0.5·0.02 / (0.7071·2) ≈ 0.0071 per
        // second.
        EXPECT_EQ(k[j], denominator > 0.0 ? 0.5 * config.process_noise[j] / denominator : 0.0);
    }
    const Dense expected = phi * p * phi.transpose() + q;
    EXPECT_LT((test::covariance(s) - expected).cwiseAbs().maxCoeff(),
              1e-12 * expected.cwiseAbs().maxCoeff());
    // Comparing covariances says nothing about the form of the factor, so its upper triangular
    // shape and nonnegative diagonal are checked separately.
    for (std::size_t c = 1; c <= kStates; ++c) {
        EXPECT_GE(s[sm(c, c)], 0.0);
        for (std::size_t r = c + 1; r <= kStates; ++r) {
            EXPECT_EQ(s[sm(r, c)], 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RandomShapes, PropagationOracle,
                         testing::Values(Shape{"tau_0_5", 1, 0.5, 0},
                                         Shape{"tau_0_5_every_third_off", 2, 0.5, 3},
                                         Shape{"tau_0_01", 3, 0.01, 0},
                                         Shape{"tau_5_every_seventh_off", 4, 5.0, 7},
                                         Shape{"tau_2_5_every_second_off", 5, 2.5, 2}),
                         case_name::ByName());

HistoryRecord record_at(double t, const std::array<double, 3>& velocity) {
    HistoryRecord r{};
    r.time = t;
    r.attitude = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    r.velocity = velocity;
    r.mode = 3;
    r.valid = 1;
    return r;
}

TEST(TimeUpdate, VelocityNoiseAloneAddsTauTimesQSquared) {
    // Given no usable history (F stays zero) and no decay (limit 0)
    auto state = test::zeroed_state();
    // The zeroed history holds no valid record. With F zero and no decay, Φ is the identity, and
    // the process noise is the only thing that can change the variance.
    FilterConfiguration config = default_filter_configuration();
    config.state_limit.fill(0.0);
    config.process_noise[state_index(ES_VELOCITY)] = 0.003;
    for (std::size_t i = 1; i <= kStates; ++i) {
        state->S[sm(i, i)] = 0.1;
    }
    // When half a second passes
    time_update(*state, 10.0, 10.5, state->history, config);
    // Then the velocity variance grows by 0.5·0.003² and x stays zero
    EXPECT_NEAR(test::covariance(state->S)(6, 6) - 0.01, 4.5e-6, 1e-15);
    for (double e : state->x) {
        EXPECT_EQ(e, 0.0);
    }
}

// Time running backwards, here from 10.0 to 9.5, must change nothing: S stays equal bit for bit
// and F stays zero.
TEST(TimeUpdate, AnEpochEarlierThanThePreviousLeavesTheFactor) {
    auto state = test::zeroed_state();
    std::mt19937 rng(3);
    state->S = test::random_factor(rng, 1.0, 0.1);
    const StateMatrix before = state->S;
    time_update(*state, 10.0, 9.5, state->history, default_filter_configuration());
    EXPECT_EQ(state->S, before);
    for (double e : state->F) {
        EXPECT_EQ(e, 0.0);
    }
}

TEST(TimeUpdate, TheEstimateRestartsFromTheDecayOfTheTotals) {
    auto state = test::zeroed_state();
    FilterConfiguration config = default_filter_configuration();
    config.state_enabled.fill(1);
    // The slots of the posted errors are not the state numbers, so each check below names both the
    // state and its slot.
    state->posted_sensor_errors[1] = 0.2;    // accelerometer bias x
    state->posted_sensor_errors[5] = -0.01;  // gyro bias y
    state->posted_sensor_errors[21] = 0.3;   // lever arm 1 x
    state->posted_sensor_errors[34] = 0.05;  // misalignment 2
    state->posted_sensor_errors[15] = 1e-4;  // clock bias: no decay
    for (std::size_t i = 1; i <= kStates; ++i) {
        state->S[sm(i, i)] = 1.0;
    }
    time_update(*state, 0.0, 8.0, state->history, config);  // a gap counts as 5 s
    // The rates depend on the square root of the interval, so they must be computed for the capped
    // 5 s, not for the 8 s that passed.
    const PerState k = decay_rates(config, 5.0);
    const auto expected = [&](int es, std::size_t slot) {
        // Decay pulls a total towards zero, so a positive total gives a negative change.
        return -5.0 * k[state_index(es)] * state->posted_sensor_errors[slot];
    };
    EXPECT_EQ(state->x[state_index(ES_ACCEL_BIAS)], expected(ES_ACCEL_BIAS, 1));
    EXPECT_EQ(state->x[state_index(ES_GYRO_BIAS + 1)], expected(ES_GYRO_BIAS + 1, 5));
    EXPECT_EQ(state->x[state_index(ES_LEVER_ARM_1)], expected(ES_LEVER_ARM_1, 21));
    EXPECT_EQ(state->x[state_index(ES_MISALIGNMENT + 1)], expected(ES_MISALIGNMENT + 1, 34));
    EXPECT_EQ(state->x[state_index(ES_CLOCK_BIAS_1)], 0.0);
    // Shows that the decay rate is not zero; otherwise the equalities above could hold as 0 = 0.
    EXPECT_LT(state->x[state_index(ES_ACCEL_BIAS)], 0.0);
}

TEST(TimeUpdate, DynamicsFromAHistoryOfConstantAcceleration) {
    // Given level flight with identity attitude, accelerating 1 m/s² north-ish along ECEF x
    auto state = test::zeroed_state();
    for (std::size_t i = 0; i < history_length; ++i) {
        const double t = 9.0 + 0.05 * static_cast<double>(i);
        // The velocity along x equals t − 9, so Δv/T is 1 m/s² over any part of the history.
        state->history[i] = record_at(t, {t - 9.0, 0.0, 0.0});
    }
    state->local_frame.gravity_ecef_mps2 = {0.0, 0.0, 9.8};
    FilterConfiguration config = default_filter_configuration();
    config.state_enabled.fill(1);
    state->S[sm(1, 1)] = 1.0;
    time_update(*state, 9.5, 10.0, state->history, config);
    // Indices into f count from 0: attitude is 0 to 2, position 3 to 5 and velocity 6 to 8, one
    // less than the state numbers.
    const Dense f = test::dense(state->F);
    // f̄ = Δv/T − g = (1, 0, −9.8); velocity rows against attitude are −skew(f̄).
    EXPECT_NEAR(f(6, 1), -9.8, 1e-9);  // row x, column y: f̄3
    EXPECT_NEAR(f(6, 2), 0.0, 1e-9);
    EXPECT_NEAR(f(7, 0), 9.8, 1e-9);
    EXPECT_NEAR(f(8, 1), -1.0, 1e-9);
    EXPECT_NEAR(f(7, 2), 1.0, 1e-9);
    // −M̄ against the biases, I from velocity into position, drift into clock bias.
    EXPECT_NEAR(f(0, 12), -1.0, 1e-12);
    EXPECT_NEAR(f(6, 9), -1.0, 1e-12);
    EXPECT_EQ(f(3, 6), 1.0);
    EXPECT_EQ(f(15, 17), 1.0);
    EXPECT_EQ(f(16, 18), 1.0);
    // Scale-factor blocks: M̄·diag(M̄ᵀ·f̄) for the accelerometer, zero rate for the gyro.
    EXPECT_NEAR(f(6, 27), 1.0, 1e-9);
    EXPECT_NEAR(f(8, 29), -9.8, 1e-9);
    EXPECT_NEAR(f(0, 30), 0.0, 1e-12);
}

TEST(TimeUpdate, DisabledStatesLoseTheirRowsAndColumnsOfF) {
    auto state = test::zeroed_state();
    for (std::size_t i = 0; i < history_length; ++i) {
        const double t = 9.0 + 0.05 * static_cast<double>(i);
        state->history[i] = record_at(t, {t - 9.0, 0.0, 0.0});
    }
    FilterConfiguration config = default_filter_configuration();  // scale factors disabled
    // The test depends on this default. The same motion with the scale factors enabled gives an
    // entry of 1 at row 6, column 27 of F, so the zeros below come from disabling.
    ASSERT_EQ(config.state_enabled[state_index(ES_ACCEL_SCALE)], 0);
    time_update(*state, 9.5, 10.0, state->history, config);
    for (std::size_t i = 1; i <= kStates; ++i) {
        // The range runs over the accelerometer and gyro scale factors and stops before the first
        // misalignment state.
        for (int j = ES_ACCEL_SCALE; j < ES_MISALIGNMENT; ++j) {
            EXPECT_EQ(state->F[sm(i, j)], 0.0);
            EXPECT_EQ(state->F[sm(j, i)], 0.0);
        }
    }
}

TEST(MeanAttitude, ASingleRecordKeepsTheDefaults) {
    HistoryRing history{};
    // One record gives no interval to average over, so the mid time and span are taken from the
    // defaults passed in, and the attitude sum is not divided.
    history[3] = record_at(9.7, {1.0, 2.0, 3.0});
    MeanAttitude defaults{};
    defaults.mid_time = -1.0;
    const MeanAttitude mean = mean_attitude_between(9.5, 10.0, history, defaults);
    EXPECT_EQ(mean.mid_time, -1.0);
    EXPECT_EQ(mean.span, 0.0);
    EXPECT_EQ(mean.attitude_sum[0], 1.0);  // the plain sum
}

TEST(MeanAttitude, ConstantRateGivesTheRotationBetweenTheEnds) {
    HistoryRing history{};
    const double rate = 0.2;  // rad/s about ECEF z
    for (std::size_t i = 0; i < 11; ++i) {
        const double t = 9.5 + 0.05 * static_cast<double>(i);
        HistoryRecord r = record_at(t, {0, 0, 0});
        const double a = rate * (t - 9.5);
        // Stored by columns, this is a turn by +a about z.
        r.attitude = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
        history[i] = r;
    }
    // Records at t0 are outside the interval (t0, t1].
    const MeanAttitude mean = mean_attitude_between(9.5, 10.0, history, MeanAttitude{});
    // The first record inside is at 9.55 and the last at 10.0, so the span is 0.45 s, the middle
    // 9.775 and the turn 0.2·0.45 = 0.09 rad. Counting the record at 9.5 would give 0.5 s and 0.1
    // rad.
    EXPECT_NEAR(mean.span, 0.45, 1e-12);
    EXPECT_NEAR(mean.mid_time, 9.775, 1e-12);
    EXPECT_NEAR(mean.rotation_vector[2], rate * 0.45, 1e-12);
    EXPECT_NEAR(mean.rotation_vector[0], 0.0, 1e-12);
}

}  // namespace
}  // namespace sarnex
