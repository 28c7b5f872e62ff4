// Feeding the update back, and the limits on biases and lever arms, as hand cases.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <string>

#include "antcal/ekf/calibration_ekf.h"
#include "ekf_harness.h"
#include "support/case_name.h"

namespace correction_test {

using case_name::PrintTo;

using namespace AntCal;
using M3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using Dense = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using V3 = Eigen::Vector3d;

// Returns a copy, so a matrix read before a call is not changed by it. The map needs rows * cols
// values in row order without gaps.
Dense dense(const ekf_err_mat_t& m) { return Eigen::Map<const Dense>(m.data, m.rows, m.cols); }

// Exercises filter_apply_correction on its own: no IMU step or measurement is fed, and the tests
// write its inputs straight into the work space and the newest state.
class Correction : public ::testing::Test {
  protected:
    void start(bool gnss2) {
        antcal_test::HarnessStart s;
        s.gnss2 = gnss2;
        s.nav.position[0] = 6378137.0;
        s.nav.attitude[0] = s.nav.attitude[4] = s.nav.attitude[8] = 1.0;
        s.time = 100.0;
        harness.run_epochs = false;
        ASSERT_TRUE(harness.start(s));
        // A correlated updated covariance, and nothing to add.
        const int n = static_cast<int>(harness.ekf.ekf_workspace.n_state);
        // The product a * a^T is symmetric with no negative eigenvalue, and the added 0.01 on the
        // diagonal makes the sum positive definite. The off-diagonal terms show whether the whole
        // matrix is carried over. p_upd stays as the test's own copy to compare with.
        const Dense a = Dense::Random(n, n);
        p_upd = 1e-3 * a * a.transpose() + 1e-2 * Dense::Identity(n, n);
        Eigen::Map<Dense>(harness.ekf.ekf_workspace.P_upd.data, n, n) = p_upd;
    }
    AntCalState& state() { return harness.newest().state; }
    Dense excess() const {
        const ekf_err_mat_t& e = harness.ekf.ekf_workspace.e;
        return dense(e);
    }
    antcal_test::EkfHarness harness;
    Dense p_upd;
};

TEST_F(Correction, UpdateIsFedBackIntoStateNavigationAndResults) {
    start(true);
    AntCalEkf& ekf = harness.ekf;
    ekf_err_mat_t& dx = ekf.ekf_workspace.dx;
    // Each state gets its own value, from 0.001 for the first to 0.021 for the 21st, so a mixed-up
    // block or axis shows. Steps this large pass the gyro bias limit of 0.0017453 seen in the
    // table below, and the gyro bias is not compared here.
    for (std::uint32_t i = 0; i < dx.rows; ++i) dx.at(i, 0) = 1e-3 * (i + 1);
    ekf.ekf_workspace.z.at(0, 0) = 42.0;
    const AntCalState before = state();
    ekf.filter_apply_correction(harness.newest_slot());

    const ekf_err_state_vec& b = ekf.state_block_index;
    // A block index counts groups of three states, so block 2 would cover rows 6 to 8 and give
    // 0.007, 0.008 and 0.009.
    const auto delta = [&](std::uint8_t block) {
        return V3(1e-3 * (3 * block + 1), 1e-3 * (3 * block + 2), 1e-3 * (3 * block + 3));
    };
    const V3 p = V3(before.pos[0], before.pos[1], before.pos[2]) + delta(b.pos_ecef);
    EXPECT_EQ(V3(state().pos), p);
    EXPECT_EQ(V3(ekf.current_nav.position), p);
    EXPECT_EQ(V3(state().accel_bias), delta(b.acc_bias_veh));
    EXPECT_EQ(V3(ekf.results.accel_bias), delta(b.acc_bias_veh));
    EXPECT_EQ(V3(ekf.results.arm2), delta(b.pos_arm2_veh));
    // R (I - [delta x]), then one orthonormalisation step: the result is a rotation close to it.
    const V3 d = delta(b.att_ecef);
    M3 dxm;
    dxm << 0, -d.z(), d.y(), d.z(), 0, -d.x(), -d.y(), d.x(), 0;
    const M3 expected = M3::Identity() - dxm;
    const M3 r = Eigen::Map<const M3>(state().att);
    // The expected matrix is itself not an exact rotation, so this check only shows that the turn
    // has the right sign and size. The next one shows that the rows are orthonormal.
    EXPECT_LT((r - expected).cwiseAbs().maxCoeff(), 1e-4);
    // One step from a deviation of |delta|^2 leaves about (3/4) |delta|^4.
    EXPECT_LT((r * r.transpose() - M3::Identity()).cwiseAbs().maxCoeff(), 1e-7);
    EXPECT_EQ(Eigen::Map<const M3>(ekf.current_nav.attitude), r);

    // P = P+, sigmas from its diagonal, x the update until it is zeroed, z copied.
    EXPECT_EQ(dense(ekf.ekf_workspace.P), p_upd);
    EXPECT_DOUBLE_EQ(ekf.results.arm1_sigma[1],
                     std::sqrt(p_upd(3 * b.pos_arm1_veh + 1, 3 * b.pos_arm1_veh + 1)));
    EXPECT_DOUBLE_EQ(ekf.current_nav.velocity_sigma[2],
                     std::sqrt(p_upd(3 * b.vel_ecef + 2, 3 * b.vel_ecef + 2)));
    EXPECT_EQ(dense(ekf.ekf_workspace.x).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(ekf.ekf_workspace.z_last.at(0, 0), 42.0);
}

// The cases fill this by position: four vectors set before the correction, the same four as they
// should be after it, then whether P grows. arm2_after is not checked when gnss2 is false.
struct LimitCase {
    std::string name;
    bool gnss2;
    V3 arm1;
    V3 arm2;
    V3 accel_bias;
    V3 gyro_bias;
    V3 arm1_after;
    V3 arm2_after;
    V3 accel_bias_after;
    V3 gyro_bias_after;
    bool covariance_grows;
};

// Correction already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Limits : public Correction, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, HandCases) {
    const LimitCase& c = GetParam();
    start(c.gnss2);
    AntCalEkf& ekf = harness.ekf;
    for (int k = 0; k < 3; ++k) {
        state().arm1.arm[k] = c.arm1[k];
        state().arm2.arm[k] = c.arm2[k];
        state().accel_bias[k] = c.accel_bias[k];
        state().gyro_bias[k] = c.gyro_bias[k];
    }
    ekf.filter_apply_correction(harness.newest_slot());

    const double tol = 1e-12;
    EXPECT_LT((V3(state().arm1.arm) - c.arm1_after).norm(), tol);
    EXPECT_LT((V3(ekf.results.arm1) - c.arm1_after).norm(), tol);
    if (c.gnss2) {
        EXPECT_LT((V3(state().arm2.arm) - c.arm2_after).norm(), tol);
        EXPECT_LT((V3(ekf.results.arm2) - c.arm2_after).norm(), tol);
    }
    EXPECT_LT((V3(state().accel_bias) - c.accel_bias_after).norm(), tol);
    EXPECT_LT((V3(ekf.results.accel_bias) - c.accel_bias_after).norm(), tol);
    EXPECT_LT((V3(state().gyro_bias) - c.gyro_bias_after).norm(), tol);

    // e holds what the limits removed; P grows by e e^T only when an arm was scaled.
    const ekf_err_state_vec& b = ekf.state_block_index;
    const Dense e = excess();
    const auto e3 = [&](std::uint8_t block) { return V3(e.block<3, 1>(3 * block, 0)); };
    EXPECT_LT((e3(b.pos_arm1_veh) - (c.arm1 - c.arm1_after)).norm(), tol);
    EXPECT_LT((e3(b.acc_bias_veh) - (c.accel_bias - c.accel_bias_after)).norm(), tol);
    EXPECT_LT((e3(b.gyr_bias_veh) - (c.gyro_bias - c.gyro_bias_after)).norm(), tol);
    // An arm scaled from 12 m to 10 m leaves 2 in e, so its variance grows by 4 m^2. Dense(...)
    // evaluates the sum, which gives both branches one type.
    const Dense expected_p = c.covariance_grows ? Dense(p_upd + e * e.transpose()) : p_upd;
    EXPECT_LT((dense(ekf.ekf_workspace.P) - expected_p).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_DOUBLE_EQ(ekf.results.arm1_sigma[0],
                     std::sqrt(expected_p(3 * b.pos_arm1_veh, 3 * b.pos_arm1_veh)));
}

// Has to stand above the table that uses it, since objects initialised at run time are set up in
// the order they are written.
const double side = std::sqrt(20.0);  // arms of length 6 whose ends lie 8 m apart
// The baseline limit needs both receivers, so 12 m with receiver 2 off goes to 10 m, not 5 m. An 8
// m baseline scales both arms by 5 / 8 = 0.625, and 4 becomes 2.5. In BaselineThenLength, (30, 8)
// becomes (18.75, 5), still 19.4 m long, and is then cut to 10 m. Biases are clamped per axis with
// their sign kept. In the last case the 0.002 cut off the bias is part of e, so it enters P along
// with the arm's 1 m.
const LimitCase limit_cases[] = {
    {"NothingToLimit",
     true,
     {1, 0, -1},
     {-1, 0, -1},
     {0.05, 0, 0},
     {0, 0.001, 0},
     {1, 0, -1},
     {-1, 0, -1},
     {0.05, 0, 0},
     {0, 0.001, 0},
     false},
    {"ArmOf12mScaledTo10m",
     false,
     {12, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {10, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     true},
    {"Baseline8mScaledTo5m",
     true,
     {side, 4, 0},
     {side, -4, 0},
     {0, 0, 0},
     {0, 0, 0},
     {side * 0.625, 2.5, 0},
     {side * 0.625, -2.5, 0},
     {0, 0, 0},
     {0, 0, 0},
     true},
    {"BaselineThenLength",
     true,
     {30, 0, 0},
     {30, 8, 0},
     {0, 0, 0},
     {0, 0, 0},
     {10, 0, 0},
     {18.75 * 10 / std::hypot(18.75, 5.0), 5.0 * 10 / std::hypot(18.75, 5.0), 0},
     {0, 0, 0},
     {0, 0, 0},
     true},
    {"AccelBiasClampedCovarianceKept",
     true,
     {0, 0, 0},
     {0, 0, 0},
     {0.2, -0.05, -0.3},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0.098, -0.05, -0.098},
     {0, 0, 0},
     false},
    {"GyroBiasClamped",
     false,
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {-0.01, 0.001, 0.002},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {-0.0017453, 0.001, 0.0017453},
     false},
    {"BiasExcessJoinsAScaledArm",
     false,
     {0, 0, 11},
     {0, 0, 0},
     {0.1, 0, 0},
     {0, 0, 0},
     {0, 0, 10},
     {0, 0, 0},
     {0.098, 0, 0},
     {0, 0, 0},
     true},
};

INSTANTIATE_TEST_SUITE_P(Table, Limits, ::testing::ValuesIn(limit_cases), case_name::ByName());

}  // namespace correction_test
