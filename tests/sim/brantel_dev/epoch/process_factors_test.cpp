// The process factors: their coefficients and sigmas at the defaults, and the covariance they
// carry over several epochs against a dense propagation of the same model, for each combination
// of variable groups.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "sim/brantel_dev/epoch/epoch_terms.h"
#include "sim/brantel_dev/epoch/process_noise.h"
#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {
namespace {

// Each expected sigma is a round number times the square root of 0.2 s, 0.4472, as for a random
// walk: 1e-3 gives 4.472e-4 and 3e-4 gives 1.342e-4. The c values lie just above 1 and divide the
// old error in the step, so they shrink it slightly towards zero.
TEST(ProcessNoise, DefaultsAtAFifthOfASecondGiveTheHandValues) {
    const ProcessNoise n = process_noise(default_filter_settings(), 0.2, false, 0.0);
    struct Case {
        const char* name;
        double value;
        double expected;
        double tolerance;
    };
    // Each tolerance is one unit in the last digit written in the expected value.
    const Case cases[] = {
        {"position sigma", n.position_sigma, 8.944e-5, 1e-8},
        {"position c", n.position_c, 1.00000298, 1e-8},
        {"velocity sigma", n.velocity_sigma, 4.472e-4, 1e-7},
        {"velocity c", n.velocity_c, 1.000447, 1e-6},
        {"tilt and yaw sigma", n.attitude_sigma, 1.342e-4, 1e-7},
        {"tilt and yaw c", n.attitude_c, 1.00134, 1e-5},
        {"accel bias sigma", n.accel_bias_sigma, 8.944e-7, 1e-10},
        {"gyro bias sigma", n.gyro_bias_sigma, 4.472e-9, 1e-12},
        {"pressure bias sigma", n.pressure_bias_sigma, 4.472e-3, 1e-6},
        {"pressure bias c", n.pressure_bias_c, 1.00149, 1e-5},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, c.tolerance) << c.name;
}

// Vibration adds to variances, not sigmas: the position term grows with the cube of the step,
// 0.008 * 0.25 * 2 = 0.004, and the velocity term with the step itself, 0.2 * 0.25 * 3 = 0.15.
// Both calls pass the level 0.25, so the flag alone decides.
TEST(ProcessNoise, VibrationAddsToPositionAndVelocityOnlyWhenCounted) {
    FilterSettings s = default_filter_settings();
    s.vibration_noise_scale = 2.0;
    s.vibration_noise_gain = 3.0;
    const ProcessNoise off = process_noise(s, 0.2, false, 0.25);
    const ProcessNoise on = process_noise(s, 0.2, true, 0.25);
    EXPECT_DOUBLE_EQ(on.position_sigma * on.position_sigma,
                     off.position_sigma * off.position_sigma + 0.008 * 0.25 * 2.0);
    EXPECT_DOUBLE_EQ(on.velocity_sigma * on.velocity_sigma,
                     off.velocity_sigma * off.velocity_sigma + 0.2 * 0.25 * 3.0);
    EXPECT_EQ(on.attitude_sigma, off.attitude_sigma);
}

// The specific force is the velocity increment over its duration, so dividing by a zero duration
// would give infinities that spread into the skew matrix. The force is expected to be exactly zero
// instead, even though the increment is not.
TEST(EpochTerms, AnEpochWithoutIntegratedTimeHasNoSpecificForce) {
    NavSolution epoch;
    epoch.epoch_delta.velocity.value = Vector3{1.0, 2.0, 3.0};
    epoch.epoch_delta.duration = 0.0;
    const EpochTerms t = epoch_terms(epoch, 200'000'000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.specific_force[i], 0.0);
        for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(t.force_skew(i, j)));
    }
}

// State order of the dense model: position 0-2, velocity 3-5, tilt 6-7, yaw 8, accel bias
// 9-11, gyro bias 12-14. A case keeps the states of the groups it holds.
constexpr int n_states = 15;

struct Group {
    VariableType type;
    int first_state;
    int count;
};
// The order has to follow the dense state order, as the covariance test walks this table once to
// build its state list and again to read the results with a running row number.
constexpr Group groups[] = {{VariableType::Position, 0, 3},  {VariableType::Velocity, 3, 3},
                            {VariableType::Tilt, 6, 2},      {VariableType::Yaw, 8, 1},
                            {VariableType::AccelBias, 9, 3}, {VariableType::GyroBias, 12, 3}};

// The full between-epoch model E x_new = x_old + w, w ~ N(0, diag(q)), unwhitened. A group
// that is absent has no variable, and the factors then leave its columns out: the model of a
// case is this one restricted to the states it holds.
struct DenseProcess {
    Eigen::MatrixXd e = Eigen::MatrixXd::Zero(n_states, n_states);
    Eigen::VectorXd q = Eigen::VectorXd::Zero(n_states);
};

// Each row is the old state written in terms of the new ones, which is why c multiplies the row as
// a whole and the couplings stand in the new epoch's columns.
DenseProcess dense_process(const ProcessNoise& n, double dt, const Matrix3& skew,
                           const Matrix3& mean) {
    DenseProcess d;
    Eigen::MatrixXd& e = d.e;
    for (int i = 0; i < 3; ++i) {
        e(i, i) = n.position_c;
        e(i, 3 + i) = -n.position_c * dt;
        // The minus sign comes from integrating with the new velocity. Leaving c aside, and with a
        // as the coupling term, v_old = v_new + dt * a and p_new = p_old + dt * v_old - 0.5 * dt²
        // * a, so p_old = p_new - dt * v_new - 0.5 * dt² * a. For dt = 0.2 the factor is -0.02
        // times c.
        const double k = -0.5 * dt * dt * n.position_c;
        e(i, 6) = k * skew(i, 0);
        e(i, 7) = k * skew(i, 1);
        e(i, 8) = k * skew(i, 2);
        for (int j = 0; j < 3; ++j) e(i, 9 + j) = k * mean(i, j);
        d.q(i) = n.position_sigma * n.position_sigma;

        e(3 + i, 3 + i) = n.velocity_c;
        const double kv = dt * n.velocity_c;
        e(3 + i, 6) = kv * skew(i, 0);
        e(3 + i, 7) = kv * skew(i, 1);
        e(3 + i, 8) = kv * skew(i, 2);
        for (int j = 0; j < 3; ++j) e(3 + i, 9 + j) = kv * mean(i, j);
        d.q(3 + i) = n.velocity_sigma * n.velocity_sigma;

        e(9 + i, 9 + i) = 1.0;
        d.q(9 + i) = n.accel_bias_sigma * n.accel_bias_sigma;
        e(12 + i, 12 + i) = 1.0;
        d.q(12 + i) = n.gyro_bias_sigma * n.gyro_bias_sigma;
    }
    // Tilt and yaw share one c and one sigma, so rows 6 to 8 form a single attitude block driven
    // by the gyro bias.
    for (int r = 0; r < 3; ++r) {
        e(6 + r, 6 + r) = n.attitude_c;
        for (int j = 0; j < 3; ++j) e(6 + r, 12 + j) = dt * n.attitude_c * mean(r, j);
        d.q(6 + r) = n.attitude_sigma * n.attitude_sigma;
    }
    return d;
}

// Priors large enough that every coupling column moves the position and velocity sigmas by
// far more than the tolerance: 1 m/s² of bias is 0.02 m over one epoch against 0.05 m.
constexpr double prior_sigma[n_states] = {0.05, 0.05, 0.05, 0.5, 0.5,  0.5,  0.05, 0.05,
                                          0.3,  1.0,  1.0,  1.0, 0.01, 0.01, 0.01};

TEST(ProcessFactors, CarryTheCovarianceAsADensePropagationDoesForEveryGroupCombination) {
    using T = VariableType;
    struct Case {
        const char* name;
        std::vector<T> present;
    };
    const Case cases[] = {
        {"position only", {T::Position}},
        {"with velocity", {T::Position, T::Velocity}},
        {"with tilt and yaw", {T::Position, T::Velocity, T::Tilt, T::Yaw}},
        {"with bias", {T::Position, T::Velocity, T::Tilt, T::Yaw, T::AccelBias, T::GyroBias}},
        {"with bias, no attitude", {T::Position, T::Velocity, T::AccelBias}},
    };
    // A specific force and a mean rotation that couple every group.
    const Vector3 dv{0.3, -0.2, -1.96};
    const double duration = 0.2;
    const double dt = 0.2;
    const std::int64_t interval = 200'000'000;
    const Matrix3 mean =
        Navigation::quaternion_to_dcm(Navigation::euler_to_quaternion(0.1, -0.05, 0.3));
    const Matrix3 skew = Navigation::skew_matrix(dv / duration);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<BrantelNavFilter>();
        BrantelNavFilter& f = *owner;
        f.initialize_parameters();
        std::int64_t t0 = 1'000'000'000;
        std::vector<int> states;
        for (const Group& g : groups) {
            if (std::find(c.present.begin(), c.present.end(), g.type) == c.present.end()) continue;
            for (int i = 0; i < g.count; ++i) {
                f.estimator.add_variable(epoch_key(g.type, i, t0), 0.0,
                                         prior_sigma[g.first_state + i]);
                states.push_back(g.first_state + i);
            }
        }
        // Solving here leaves estimates at the first t0 for the first process step to start from.
        ASSERT_TRUE(f.estimator.solve_and_keep());
        f.epoch.epoch_delta.velocity.value = dv;
        f.epoch.epoch_delta.duration = duration;
        f.epoch.epoch_delta.mean_rotation = mean;
        f.epoch_input.vibration_level.valid = false;

        const DenseProcess full =
            dense_process(process_noise(f.in_use, dt, false, 0.0), dt, skew, mean);
        const int n = static_cast<int>(states.size());
        Eigen::MatrixXd e(n, n), p = Eigen::MatrixXd::Zero(n, n), q = Eigen::MatrixXd::Zero(n, n);
        for (int r = 0; r < n; ++r) {
            // Picking rows and columns by state number treats an absent group as known to be zero.
            // Position, velocity and accelerometer bias, for example, keep states 0 to 5 and 9 to
            // 11, so n is 9.
            for (int k = 0; k < n; ++k) e(r, k) = full.e(states[r], states[k]);
            q(r, r) = full.q(states[r]);
            p(r, r) = prior_sigma[states[r]] * prior_sigma[states[r]];
        }
        // One inverse serves all five epochs, since force, rotation and interval stay the same. E
        // is upper triangular with a diagonal of c values and ones, so it can be inverted for each
        // selection of states.
        const Eigen::MatrixXd e_inv = e.inverse();

        for (int k = 1; k <= 5; ++k) {
            t0 += interval;
            f.epoch.step_time_ns = t0;
            f.epoch_interval_ns = interval;
            f.add_process_factors();
            // Drops the variables of the epoch before, whose information must remain in the new
            // ones; the count then equals one epoch's states again.
            f.marginalise_orphans();
            ASSERT_EQ(f.estimator.variable_count(), states.size()) << k;
            ASSERT_TRUE(f.estimator.solve_and_keep()) << k;
            // From E x_new = x_old + w follows x_new = E⁻¹ (x_old + w); q is added before the
            // mapping because w stands on the old state's side.
            p = e_inv * (p + q) * e_inv.transpose();
            int r = 0;
            for (const Group& g : groups) {
                if (std::find(c.present.begin(), c.present.end(), g.type) == c.present.end())
                    continue;
                for (int i = 0; i < g.count; ++i, ++r) {
                    const auto* est = Navigation::find_estimate(f.estimator.estimates(),
                                                                epoch_key(g.type, i, t0));
                    ASSERT_NE(est, nullptr) << k << " " << states[r];
                    const double expected = std::sqrt(p(r, r));
                    EXPECT_NEAR(est->sigma, expected, 1e-6 * expected)
                        << "epoch " << k << " state " << states[r];
                    // The closed loop: the old estimate is fed back, the new error starts at 0.
                    EXPECT_NEAR(est->value, 0.0, 1e-9) << "epoch " << k << " state " << states[r];
                }
            }
        }
        EXPECT_EQ(f.estimator.refused_adds(), 0u);
    }
}

TEST(ProcessFactors, AnEpochWithoutIntervalAddsNone) {
    auto owner = std::make_unique<BrantelNavFilter>();
    BrantelNavFilter& f = *owner;
    f.initialize_parameters();
    f.estimator.add_variable(epoch_key(VariableType::Velocity, 0, 100), 0.0, 1.0);
    ASSERT_TRUE(f.estimator.solve_and_keep());
    f.epoch.step_time_ns = 100;
    // With no interval the new key would equal the existing one, at time 100, and a process factor
    // would tie the variable to itself, so the count has to stay at 1.
    f.epoch_interval_ns = 0;
    f.add_process_factors();
    EXPECT_EQ(f.estimator.variable_count(), 1u);
    EXPECT_TRUE(f.estimator.has_variable(epoch_key(VariableType::Velocity, 0, 100)));
}

}  // namespace
}  // namespace brantel_dev
