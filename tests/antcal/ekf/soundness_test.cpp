// Telling a diverged calibration filter from a usable one, and the floor under its variances.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <limits>

#include "antcal/ekf/calibration_ekf.h"
#include "antcal/engine/prior_limits.h"
#include "ekf_harness.h"

namespace {

using namespace AntCal;
using Dense = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

class Soundness : public ::testing::Test {
  protected:
    void SetUp() override {
        antcal_test::HarnessStart s;
        s.nav.position[0] = 6378137.0;
        s.nav.attitude[0] = s.nav.attitude[4] = s.nav.attitude[8] = 1.0;
        s.time = 100.0;
        harness.run_epochs = false;
        ASSERT_TRUE(harness.start(s));
    }
    Eigen::Map<Dense> p() {
        const ekf_err_mat_t& m = harness.ekf.ekf_workspace.P;
        return Eigen::Map<Dense>(m.data, m.rows, m.cols);
    }
    antcal_test::EkfHarness harness;
};

TEST_F(Soundness, AFilterIsSoundOnlyWithAFiniteStateAndAPositiveDefiniteCovariance) {
    struct Case {
        const char* name;
        std::function<void(AntCalState&, Eigen::Map<Dense>)> spoil;
        bool sound;
    };
    const ekf_err_state_vec& b = harness.ekf.state_block_index;
    const int arm = 3 * b.pos_arm1_veh;
    const int pos = 3 * b.pos_ecef;
    const Case cases[] = {
        {"as started", [](AntCalState&, Eigen::Map<Dense>) {}, true},
        {"NaN position", [](AntCalState& s, Eigen::Map<Dense>) { s.pos[1] = nan; }, false},
        {"infinite lever arm", [](AntCalState& s, Eigen::Map<Dense>) { s.arm2.arm[2] = inf; },
         false},
        {"NaN gyro bias", [](AntCalState& s, Eigen::Map<Dense>) { s.gyro_bias[0] = nan; }, false},
        {"NaN covariance", [](AntCalState&, Eigen::Map<Dense> p) { p(4, 4) = nan; }, false},
        {"negative variance", [](AntCalState&, Eigen::Map<Dense> p) { p(7, 7) = -1e-9; }, false},
        // Every variance positive, yet arm and position more than fully correlated.
        {"indefinite",
         [&](AntCalState&, Eigen::Map<Dense> p) {
             p(arm, pos) = p(pos, arm) = 2.0 * std::sqrt(p(arm, arm) * p(pos, pos));
         },
         false},
    };
    const AntCalState kept = harness.newest().state;
    const Dense kept_p = p();
    for (const Case& c : cases) {
        c.spoil(harness.newest().state, p());
        EXPECT_EQ(harness.ekf.estimate_sound(harness.newest_slot()), c.sound) << c.name;
        harness.newest().state = kept;
        p() = kept_p;
    }
}

TEST_F(Soundness, EveryVarianceKeepsItsBlocksFloor) {
    // Given a covariance whose variances rounding (or a prior sigma of zero) has driven to zero
    // or below, when it is floored, then each comes up to its block's floor and nothing else
    // changes; P is positive definite again.
    const ekf_err_state_vec& b = harness.ekf.state_block_index;
    struct Floor {
        std::uint8_t block;
        double sigma;
    };
    const Floor floors[] = {{b.pos_ecef, 1e-4},     {b.vel_ecef, 1e-5},     {b.att_ecef, 1e-7},
                            {b.acc_bias_veh, 1e-6}, {b.gyr_bias_veh, 1e-9}, {b.pos_arm1_veh, 1e-4},
                            {b.pos_arm2_veh, 1e-4}};
    const int n = static_cast<int>(p().rows());
    p() = Dense::Zero(n, n);
    p()(0, 0) = 3.0;
    p()(5, 5) = -1.0;
    harness.ekf.floor_state_covariance();
    for (const Floor& f : floors)
        for (int i = 3 * f.block; i < 3 * f.block + 3; ++i) {
            const double expected = i == 0 ? 3.0 : f.sigma * f.sigma;
            EXPECT_EQ(p()(i, i), expected) << i;
        }
    EXPECT_EQ(p().cwiseAbs().sum() - p().diagonal().cwiseAbs().sum(), 0.0);
    EXPECT_TRUE(harness.ekf.estimate_sound(harness.newest_slot()));
}

// Formerly a lever-arm prior of 1e-6 m passed the options and came back as 0.0001 m: the floor
// raised it without a word. The smallest prior sigma of each state now stays as it is.
TEST_F(Soundness, TheSmallestPriorSigmaOfEachStateIsNotRaisedByTheFloor) {
    const ekf_err_state_vec& b = harness.ekf.state_block_index;
    struct Prior {
        std::uint8_t block;
        const PriorLimit& limit;
    };
    const Prior priors[] = {{b.acc_bias_veh, kAccelBiasSigmaLimit},
                            {b.gyr_bias_veh, kGyroBiasSigmaLimit},
                            {b.pos_arm1_veh, kLeverArmSigmaLimit},
                            {b.pos_arm2_veh, kLeverArmSigmaLimit}};
    const int n = static_cast<int>(p().rows());
    p() = Dense::Identity(n, n);
    for (const Prior& prior : priors)
        for (int i = 3 * prior.block; i < 3 * prior.block + 3; ++i)
            p()(i, i) = prior.limit.min_sigma * prior.limit.min_sigma;
    const Dense given = p();
    harness.ekf.floor_state_covariance();
    for (const Prior& prior : priors)
        for (int i = 3 * prior.block; i < 3 * prior.block + 3; ++i)
            EXPECT_EQ(p()(i, i), given(i, i)) << "block " << int(prior.block) << " row " << i;
}

}  // namespace
