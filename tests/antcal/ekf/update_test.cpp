// The epoch cycle against dense textbook computations of the same problem.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "antcal/ekf/calibration_ekf.h"
#include "antcal/ekf/matrix_kernels.h"
#include "antcal/ekf/rotation_kernels.h"
#include "ekf_harness.h"
#include "support/case_name.h"

namespace {

using case_name::PrintTo;

using namespace AntCal;
using M3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using Dense = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

Dense dense(const ekf_err_mat_t& m) { return Eigen::Map<const Dense>(m.data, m.rows, m.cols); }

void set_dense(ekf_err_mat_t& m, const Dense& d) { Eigen::Map<Dense>(m.data, m.rows, m.cols) = d; }

M3 cross(const Eigen::Vector3d& v) {
    M3 m;
    m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
    return m;
}

struct SizeCase {
    const char* name;
    bool gnss1;
    bool gnss2;
    bool arm_states;
};

const SizeCase size_cases[] = {{"states21", true, true, true},
                               {"states18", true, false, true},
                               {"states15", true, true, false}};

// A filter part-way into an epoch: a turning, accelerating vehicle, 43 IMU steps since the last
// epoch, a random covariance, and a sample of each receiver in use at `offset` s before the
// newest step.
class EpochFixture : public ::testing::TestWithParam<SizeCase> {
  protected:
    void SetUp() override {
        const SizeCase& c = GetParam();
        std::mt19937 rng(23);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        antcal_test::HarnessStart s;
        s.gnss1 = c.gnss1;
        s.gnss2 = c.gnss2;
        s.nav.position[0] = 4.2e6;
        s.nav.position[1] = 0.7e6;
        s.nav.position[2] = 4.7e6;
        s.nav.velocity[0] = 8.0;
        s.nav.velocity[1] = -5.0;
        const Eigen::Vector3d axis = Eigen::Vector3d(u(rng), u(rng), u(rng)).normalized();
        Eigen::Map<M3>(s.nav.attitude) = Eigen::AngleAxisd(2.0, axis).toRotationMatrix();
        const double arm1[3] = {1.2, -0.4, -1.5}, arm2[3] = {-0.8, 0.5, -1.4};
        for (int k = 0; k < 3; ++k) {
            s.priors.arm1[k] = arm1[k];
            s.priors.arm2[k] = arm2[k];
            s.priors.accel_bias[k] = 0.01 * u(rng);
            s.priors.gyro_bias[k] = 1e-4 * u(rng);
        }
        s.time = 5000.0;
        harness.run_epochs = false;
        if (!c.arm_states) {
            harness.ekf.block_enabled[block_arm1] = 0;
            harness.ekf.block_enabled[block_arm2] = 0;
        }
        ASSERT_TRUE(harness.start(s));
        for (int step = 1; step <= 43; ++step) {
            const double dv[3] = {0.02 + 0.005 * u(rng), 0.003 * u(rng), -0.0102 + 0.001 * u(rng)};
            const double dth[3] = {0.0005 * u(rng), 0.0005 * u(rng), 0.003 + 0.0005 * u(rng)};
            harness.imu(dv, dth, 5000.0 + 0.01 * step + 1e-4 * u(rng));
        }
        fill_epoch(rng);
    }

    void fill_epoch(std::mt19937& rng) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        AntCalEkf& ekf = harness.ekf;
        ekf.prev_epoch_time = 5000.0;
        ekf.epoch_time = harness.newest_time().time;
        const AntCalState& st = harness.newest().state;
        for (int r = 0; r < 2; ++r) {
            const AntCalState::LeverArm& arm = r == 0 ? st.arm1 : st.arm2;
            antcal_test::GnssSample g;
            g.time = ekf.epoch_time - offset;
            for (int k = 0; k < 3; ++k) {
                g.position_ecef[k] = arm.antenna_pos[k] + 0.5 * u(rng);
                g.velocity_ecef[k] = arm.antenna_vel[k] + 0.1 * u(rng);
            }
            g.position_accuracy = 0.3 + 0.1 * r;
            g.velocity_accuracy = 0.05;
            gnss_slot[r] = harness.add_gnss(r + 1, g);
        }
        epoch_slot = harness.newest_slot();

        const int n = static_cast<int>(ekf.ekf_workspace.n_state);
        const Dense a = Dense::Random(n, n);
        set_dense(ekf.ekf_workspace.P, 0.01 * a * a.transpose() + 0.001 * Dense::Identity(n, n));
    }

    bool major() { return harness.ekf.filter_major(epoch_slot, gnss_slot[0], gnss_slot[1]); }
    // Whether P is `p` propagated over the epoch, process noise included: what an epoch that
    // closes without an update must leave (the propagation itself is checked against dense
    // formulas below).
    ::testing::AssertionResult carried_from(const Dense& p) const {
        const ekf_err_workspace_t& w = harness.ekf.ekf_workspace;
        const Dense phi = dense(w.Phi), g = dense(w.G);
        const Dense expected = phi * p * phi.transpose() + g * dense(w.Q) * g.transpose();
        const double error = (dense(w.P) - expected).cwiseAbs().maxCoeff();
        if (error <= 1e-12 * expected.cwiseAbs().maxCoeff()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "P is " << error << " off the propagated P";
    }
    // carried_from for a P that the floor the EKF keeps under each variance has lifted: the
    // off-diagonal elements are the propagated ones, each diagonal element is the propagated one
    // when that is positive or, where it fell under the largest floor (1e-4 m squared), lifted
    // to a positive value no larger.
    ::testing::AssertionResult carried_and_floored_from(const Dense& p) const {
        const ekf_err_workspace_t& w = harness.ekf.ekf_workspace;
        const Dense phi = dense(w.Phi), g = dense(w.G);
        const Dense expected = phi * p * phi.transpose() + g * dense(w.Q) * g.transpose();
        const Dense got = dense(w.P);
        const double tolerance = 1e-12 * std::max(1.0, expected.cwiseAbs().maxCoeff());
        constexpr double kLargestFloor = 1e-8;
        for (Eigen::Index i = 0; i < got.rows(); ++i) {
            for (Eigen::Index j = 0; j < got.cols(); ++j) {
                const double e = expected(i, j), v = got(i, j);
                // A variance is never left at zero or below.
                const bool carried = std::abs(v - e) <= tolerance && (i != j || v > 0.0);
                const bool lifted =
                    i == j && e < kLargestFloor && v > 0.0 && v >= e && v <= kLargestFloor;
                if (!carried && !lifted)
                    return ::testing::AssertionFailure()
                           << "P(" << i << "," << j << ") is " << v << ", propagated " << e;
            }
        }
        return ::testing::AssertionSuccess();
    }
    bool measure() {
        return harness.ekf.filter_update_meas_jac(epoch_slot, gnss_slot[0], gnss_slot[1]);
    }
    double gnss_time(int receiver) const {
        const auto& ring = receiver == 1 ? harness.buffer.gnss1 : harness.buffer.gnss2;
        return ring.times.data[gnss_slot[receiver - 1]].time;
    }

    double offset = 0.0134;
    antcal_test::EkfHarness harness;
    std::uint64_t epoch_slot = 0;
    std::uint64_t gnss_slot[2] = {0, 0};
};

TEST_P(EpochFixture, CovariancePropagationEqualsDensePhiPPhiTPlusGQGT) {
    AntCalEkf& ekf = harness.ekf;
    const Dense p = dense(ekf.ekf_workspace.P);
    ASSERT_TRUE(major());

    // Phi, G and Q built here from the epoch's body integrals by the model's block formulas.
    const int n = static_cast<int>(ekf.ekf_workspace.n_state);
    const AntCalIntegral::Body& body = harness.newest().integral.body;
    const M3 m = Eigen::Map<const M3>(body.attitude_dt);
    const Eigen::Vector3d v = Eigen::Map<const Eigen::Vector3d>(body.rotated_delta_velocity);
    const double dt = harness.newest_time().time - ekf.prev_epoch_time;
    const ekf_err_state_vec& b = ekf.state_block_index;
    Dense phi = Dense::Identity(n, n);
    phi.block<3, 3>(3 * b.pos_ecef, 3 * b.vel_ecef) = dt * M3::Identity();
    phi.block<3, 3>(3 * b.vel_ecef, 3 * b.att_ecef) = -cross(v);
    phi.block<3, 3>(3 * b.vel_ecef, 3 * b.acc_bias_veh) = -m.transpose();
    phi.block<3, 3>(3 * b.att_ecef, 3 * b.gyr_bias_veh) = -m.transpose();
    Dense g = Dense::Zero(n, 6);
    g.block<3, 3>(3 * b.vel_ecef, 0) = m.transpose();
    g.block<3, 3>(3 * b.att_ecef, 3) = m.transpose();
    Dense q = Dense::Zero(6, 6);
    const double mean_dt = harness.buffer.interval_stats[0].mean;
    EXPECT_NEAR(mean_dt, dt / 43.0, 1e-5);
    q.diagonal() << Eigen::Vector3d::Constant(AntCalEkfConfig::accel_noise_density / mean_dt),
        Eigen::Vector3d::Constant(AntCalEkfConfig::gyro_noise_density / mean_dt);

    const Dense expected = phi * p * phi.transpose() + g * q * g.transpose();
    EXPECT_LT((dense(ekf.ekf_workspace.P_pred) - expected).cwiseAbs().maxCoeff(),
              1e-12 * expected.cwiseAbs().maxCoeff());
    EXPECT_EQ(dense(ekf.ekf_workspace.Phi), phi);
}

TEST_P(EpochFixture, MeasurementUpdateEqualsDenseKalmanUpdate) {
    AntCalEkf& ekf = harness.ekf;
    ASSERT_TRUE(major());
    const ekf_err_workspace_t& w = ekf.ekf_workspace;
    const Dense pm = dense(w.P_pred), h = dense(w.H), r = dense(w.R_obs);
    const Dense s = h * pm * h.transpose() + r;
    const Dense k = pm * h.transpose() * s.inverse();
    const Dense innovation = dense(w.z) - dense(w.h);
    const Dense dx = k * innovation;
    const Dense pp = pm - k * s * k.transpose();

    EXPECT_LT((dense(w.S) - s).cwiseAbs().maxCoeff(), 1e-12 * s.cwiseAbs().maxCoeff());
    EXPECT_LT((dense(w.K) - k).cwiseAbs().maxCoeff(), 1e-9 * k.cwiseAbs().maxCoeff());
    EXPECT_LT((dense(w.dx) - dx).cwiseAbs().maxCoeff(), 1e-9 * dx.cwiseAbs().maxCoeff());
    EXPECT_LT((dense(w.P_upd) - pp).cwiseAbs().maxCoeff(), 1e-9 * pm.cwiseAbs().maxCoeff());
    EXPECT_EQ(dense(w.r), innovation);
    // The observation noise is the receivers' accuracies squared.
    EXPECT_DOUBLE_EQ(r(0, 0), 0.09);
    EXPECT_DOUBLE_EQ(r(3, 3), 0.0025);
}

TEST_P(EpochFixture, PredictedAndUpdatedCovariancesAreExactlySymmetricAndPositiveDefinite) {
    // Rounding in the products leaves the textbook forms slightly asymmetric; from epoch to
    // epoch the update amplifies that part until P is no covariance at all. Both steps hand on
    // an exactly symmetric, positive definite matrix.
    AntCalEkf& ekf = harness.ekf;
    ASSERT_TRUE(major());
    const Dense p_pred = dense(ekf.ekf_workspace.P_pred);
    const Dense p_upd = dense(ekf.ekf_workspace.P_upd);
    EXPECT_EQ(p_pred, p_pred.transpose());
    EXPECT_EQ(p_upd, p_upd.transpose());
    EXPECT_EQ(Eigen::LLT<Dense>(p_upd).info(), Eigen::Success);
}

TEST_P(EpochFixture, ReceiversFarMorePreciseThanThePredictionKeepTheCovarianceDefinite) {
    // Given a loose prediction (100 m, 100 m/s, 100 rad) and receivers down to 10 µm, when the
    // update runs, then the updated covariance stays positive definite: the short form
    // P- - K S K^T subtracts two nearly equal matrices there and its rounding leaves negative
    // variances.
    AntCalEkf& ekf = harness.ekf;
    const int n = static_cast<int>(ekf.ekf_workspace.n_state);
    Dense loose = Dense::Identity(n, n);
    for (int i = 0; i < 9; ++i) loose(i, i) = 1e4;  // position, velocity, attitude
    for (const double accuracy : {1e-2, 1e-3, 1e-4, 1e-5}) {
        set_dense(ekf.ekf_workspace.P, loose);
        for (int r = 0; r < 2; ++r) {
            AntCalSampleGNSS& g = harness.gnss_sample(r + 1, gnss_slot[r]);
            g.pos_ecef_accuracy = accuracy;
            g.vel_ecef_accuracy = accuracy;
        }
        ASSERT_TRUE(major()) << accuracy;
        const Dense p_upd = dense(ekf.ekf_workspace.P_upd);
        EXPECT_EQ(Eigen::LLT<Dense>(p_upd).info(), Eigen::Success) << accuracy;
        Dense work = p_upd;
        ekf_err_mat_t w{work.data(), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n)};
        EXPECT_TRUE(ekf_mat_is_positive_definite(ekf.ekf_workspace.P_upd, w)) << accuracy;
    }
}

TEST_P(EpochFixture, PredictedMeasurementIsTheInsAntennaAtTheSampleTime) {
    // The model runs the epoch's integrals backwards to the sample time; the INS history in the
    // ring, interpolated here, gives the same antenna position and velocity to well below the
    // receivers' noise.
    AntCalEkf& ekf = harness.ekf;
    ASSERT_TRUE(major());
    const double tg = gnss_time(1);
    EXPECT_DOUBLE_EQ(ekf.gnss1_meas_time, tg);
    // The step that holds tg, and the one before it.
    std::uint64_t j = harness.newest_slot();
    while (harness.times[j].time_prev >= tg) --j;
    const AntCalSampleTime& tj = harness.times[j];
    const double f = (tg - tj.time_prev) / (tj.time - tj.time_prev);
    const AntCalState& s0 = harness.cycles[j - 1].state;
    const AntCalState& s1 = harness.cycles[j].state;
    const Eigen::Vector3d p0 = Eigen::Map<const Eigen::Vector3d>(s0.pos);
    const Eigen::Vector3d p1 = Eigen::Map<const Eigen::Vector3d>(s1.pos);
    const M3 r0 = Eigen::Map<const M3>(s0.att);
    const M3 r1 = Eigen::Map<const M3>(s1.att);
    const M3 rg = r0 + f * (r1 - r0);
    const Eigen::Vector3d arm = Eigen::Map<const Eigen::Vector3d>(s1.arm1.arm);
    const Eigen::Vector3d expected = p0 + f * (p1 - p0) + rg.transpose() * arm;
    double h_pos[3];
    ASSERT_NE(ekf.ekf_err_get_meas_model_vec(ekf.meas_block_index.pos_arm1_veh, h_pos), nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(h_pos[k], expected[k], 2e-3);
    const Eigen::Vector3d v0 = Eigen::Map<const Eigen::Vector3d>(s0.vel);
    const Eigen::Vector3d v1 = Eigen::Map<const Eigen::Vector3d>(s1.vel);
    const Eigen::Vector3d w =
        Eigen::Map<const Eigen::Vector3d>(harness.cycles[j].increments.angular_rate);
    const Eigen::Vector3d expected_v = v0 + f * (v1 - v0) + rg.transpose() * w.cross(arm);
    double h_vel[3];
    ASSERT_NE(ekf.ekf_err_get_meas_model_vec(ekf.meas_block_index.vel_arm1_veh, h_vel), nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(h_vel[k], expected_v[k], 2e-3);
}

TEST_P(EpochFixture, JacobianMatchesNumericalDerivativeOfThePrediction) {
    // Columns of position, attitude and lever arm (which the prediction reads directly) against
    // central differences of the predicted measurement.
    AntCalEkf& ekf = harness.ekf;
    ASSERT_TRUE(measure());
    const Dense h_jac = dense(ekf.ekf_workspace.H);
    AntCalState& st = harness.newest().state;
    const ekf_err_state_vec& b = ekf.state_block_index;

    const auto predict = [&]() {
        EXPECT_TRUE(measure());
        return dense(ekf.ekf_workspace.h);
    };
    const auto check_column = [&](int column, auto perturb, const char* what) {
        // The prediction is linear in each of these: a large step loses nothing.
        const double eps = 1e-2;
        const std::uint64_t n = antcal_test::EkfHarness::capacity;
        const std::vector<AntCalSampleMinorCycle> saved(harness.cycles, harness.cycles + n);
        perturb(eps);
        const Dense plus = predict();
        std::copy(saved.begin(), saved.end(), harness.cycles);
        perturb(-eps);
        const Dense minus = predict();
        std::copy(saved.begin(), saved.end(), harness.cycles);
        const Dense numeric = (plus - minus) / (2 * eps);
        EXPECT_LT((numeric - h_jac.col(column)).cwiseAbs().maxCoeff(), 1e-5) << what << column;
    };
    for (int k = 0; k < 3; ++k) {
        check_column(
            3 * b.pos_ecef + k, [&](double d) { st.pos[k] += d; }, "position ");
        // An attitude error over the epoch turns the epoch cycle's attitude and every R^T dv
        // summed since the last epoch alike.
        check_column(
            3 * b.att_ecef + k,
            [&](double d) {
                Eigen::Vector3d delta = Eigen::Vector3d::Zero();
                delta[k] = d;
                M3 r = Eigen::Map<M3>(st.att);
                r = r * (M3::Identity() - cross(delta));
                Eigen::Map<M3> view(st.att);
                view = r;
                for (std::uint64_t slot = 0; slot < antcal_test::EkfHarness::capacity; ++slot) {
                    AntCalSampleMinorCycle& c = harness.cycles[slot];
                    Eigen::Map<Eigen::Vector3d> v(c.integral.body.rotated_delta_velocity);
                    v = v + delta.cross(Eigen::Vector3d(v));
                }
            },
            "attitude ");
        if (b.pos_arm1_veh != absent_state_block)
            check_column(
                3 * b.pos_arm1_veh + k, [&](double d) { st.arm1.arm[k] += d; }, "arm 1 ");
        if (b.pos_arm2_veh != absent_state_block)
            check_column(
                3 * b.pos_arm2_veh + k, [&](double d) { st.arm2.arm[k] += d; }, "arm 2 ");
    }
}

TEST_P(EpochFixture, ASampleAtTheEpochTimePredictsTheCycleAntenna) {
    offset = 0.0;
    std::mt19937 rng(5);
    fill_epoch(rng);
    AntCalEkf& ekf = harness.ekf;
    ASSERT_TRUE(measure());
    const AntCalState& st = harness.newest().state;
    double h_pos[3], h_vel[3];
    ekf.ekf_err_get_meas_model_vec(ekf.meas_block_index.pos_arm1_veh, h_pos);
    ekf.ekf_err_get_meas_model_vec(ekf.meas_block_index.vel_arm1_veh, h_vel);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(h_pos[k], st.arm1.antenna_pos[k], 1e-9);
        EXPECT_NEAR(h_vel[k], st.arm1.antenna_vel[k], 1e-12);
    }
    const Dense h = dense(ekf.ekf_workspace.H);
    const int row = 3 * ekf.meas_block_index.pos_arm1_veh;
    const int col = 3 * ekf.state_block_index.vel_ecef;
    EXPECT_EQ(h.block(row, col, 3, 3).cwiseAbs().maxCoeff(), 0.0);
}

TEST_P(EpochFixture, AReceiverWithoutASampleInTheEpochFailsIt) {
    // Given a receiver in use whose chosen sample lies before the previous epoch (or after this
    // one), when the epoch runs, then it fails, the state stays and the covariance is carried
    // on as propagated over the epoch.
    AntCalEkf& ekf = harness.ekf;
    const Dense p = dense(ekf.ekf_workspace.P);
    const AntCalState state = harness.newest().state;
    for (const int receiver : {1, 2}) {
        if ((receiver == 1 ? ekf.gnss1_used : ekf.gnss2_used) == 0) continue;
        AntCalSampleRing<AntCalSampleGNSS>& ring = harness.buffer.gnss(receiver - 1);
        double& t = ring.times.data[gnss_slot[receiver - 1]].time;
        const double kept = t;
        for (const double bad :
             {ekf.prev_epoch_time - 0.1, ekf.prev_epoch_time, ekf.epoch_time + 0.001}) {
            t = bad;
            set_dense(ekf.ekf_workspace.P, p);
            EXPECT_FALSE(major()) << receiver << " " << bad;
            EXPECT_TRUE(carried_from(p)) << receiver << " " << bad;
        }
        t = kept;
    }
    set_dense(ekf.ekf_workspace.P, p);
    EXPECT_EQ(std::memcmp(&state, &harness.newest().state, sizeof(state)), 0);
    EXPECT_TRUE(major());
}

TEST_P(EpochFixture, ASampleThatIsNoMeasurementOrABrokenInnovationFailsTheEpoch) {
    // Given epochs whose receiver sample is no measurement (a value that is not finite, an
    // accuracy that is not positive) or whose innovation covariance is singular or not positive
    // definite, when the epoch runs, then it fails, only the broken innovations count as
    // refused, the error state and the INS state stay as they were, and the covariance is
    // carried on as propagated over the epoch.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Bad {
        const char* name;
        double accuracy;
        double position;
        bool refused;
        bool zero_covariance;
        bool negative_covariance;
    };
    const Bad cases[] = {{"NaN accuracy", nan, 0.0, false, false, false},
                         {"infinite accuracy", inf, 0.0, false, false, false},
                         {"zero accuracy", 0.0, 0.0, false, false, false},
                         {"negative accuracy", -0.3, 0.0, false, false, false},
                         {"infinite position", 0.3, inf, false, false, false},
                         {"NaN position", 0.3, nan, false, false, false},
                         // No covariance, no process noise and receivers whose variances
                         // underflow to zero: S = 0.
                         {"singular", 1e-200, 0.0, true, true, false},
                         // A covariance that is no longer one: its negative pivots would turn
                         // the gain around.
                         {"not positive definite", 0.3, 0.0, true, false, true}};
    AntCalEkf& ekf = harness.ekf;
    std::uint64_t refused = 0;
    AntCalSampleGNSS& g1 = harness.gnss_sample(1, gnss_slot[0]);
    AntCalSampleGNSS& g2 = harness.gnss_sample(2, gnss_slot[1]);
    const AntCalSampleGNSS kept1 = g1, kept2 = g2;
    const Dense kept_p = dense(ekf.ekf_workspace.P);
    const double kept_interval = harness.buffer.interval_stats[0].mean;
    for (const Bad& c : cases) {
        g1.pos_ecef_accuracy = c.accuracy;
        if (c.position != 0.0) g1.pos_ecef[0] = c.position;
        if (c.zero_covariance) {
            const std::uint32_t n = ekf.ekf_workspace.n_state;
            set_dense(ekf.ekf_workspace.P, Dense::Zero(n, n));
            harness.buffer.interval_stats[0].mean = inf;
            g1.vel_ecef_accuracy = c.accuracy;
            g2.pos_ecef_accuracy = g2.vel_ecef_accuracy = c.accuracy;
        }
        if (c.negative_covariance) {
            const std::uint32_t n = ekf.ekf_workspace.n_state;
            set_dense(ekf.ekf_workspace.P, -Dense::Identity(n, n));
        }
        const Dense p = dense(ekf.ekf_workspace.P);
        const Dense x = dense(ekf.ekf_workspace.x);
        const AntCalState state = harness.newest().state;
        EXPECT_FALSE(major()) << c.name;
        if (c.refused) ++refused;
        EXPECT_EQ(ekf.refused_updates, refused) << c.name;
        // The floor lifts the zero and negative covariances' diagonals; the others are whole.
        if (!c.zero_covariance && !c.negative_covariance) {
            EXPECT_TRUE(carried_from(p)) << c.name;
        } else {
            EXPECT_TRUE(carried_and_floored_from(p)) << c.name;
        }
        EXPECT_EQ(dense(ekf.ekf_workspace.x), x) << c.name;
        EXPECT_EQ(std::memcmp(&state, &harness.newest().state, sizeof(state)), 0) << c.name;
        g1 = kept1;
        g2 = kept2;
        harness.buffer.interval_stats[0].mean = kept_interval;
        set_dense(ekf.ekf_workspace.P, kept_p);
    }
    // The same epoch with sound samples goes through.
    EXPECT_TRUE(major());
}

INSTANTIATE_TEST_SUITE_P(StateSizes, EpochFixture, ::testing::ValuesIn(size_cases),
                         case_name::ByName());

}  // namespace
