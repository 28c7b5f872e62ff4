#include "sim/sarnex/ekf/dual_antenna_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "aiding_scene.h"
#include "ekf_oracle.h"
#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/ekf/update_cycle.h"
#include "sim/sarnex/gnss/dual_antenna_heading.h"
#include "sim/sarnex/kernels/svd/svd.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {
namespace {

using test::AidingScene;
using test::Dense;
using test::kSceneNow;
using test::Vec3;

const DualAntennaArms kArms{{0.8, -0.3, -1.2}, {-0.5, 0.4, -1.0}, {}, {}};

DualAntennaArms arms_of(const AidingScene& s) {
    DualAntennaArms a = kArms;
    a.error_1 = s.lever_arm_error_1;
    a.error_2 = s.lever_arm_error_2;
    return a;
}

// Rows as the engine writes them: design rows in cycles per metre of baseline, values in cycles,
// the σ already widened by the filter.
DualAntennaMeasurementSet block(double t, const std::array<std::uint8_t, 8>& levels) {
    DualAntennaMeasurementSet set{};
    PseudorangeBlock& b = set.pseudorange;
    b.time = t;
    const double rows[8][3] = {{3.1, -1.2, 4.0},  {-2.5, 3.3, 1.1},  {0.4, -4.2, 2.2},
                               {1.9, 2.8, -3.6},  {-3.0, -0.7, 2.9}, {2.2, 0.9, 1.7},
                               {-1.1, 2.4, -2.0}, {0.6, 1.5, 3.9}};
    for (std::size_t i = 0; i < 8; ++i) {
        b.line_of_sight_x[i] = rows[i][0];
        b.line_of_sight_y[i] = rows[i][1];
        b.line_of_sight_z[i] = rows[i][2];
        b.value[i] = 0.3 * static_cast<double>(i) - 1.0;
        b.sigma[i] = 0.26 + 0.01 * static_cast<double>(i);
        b.level[i] = levels[i];
    }
    return set;
}

constexpr std::array<std::uint8_t, 8> kSixRows{5, 5, 5, 5, 5, 5, 0, 0};

// The noise the rows are meant to carry, built directly from its definition: σ′² on the
// diagonal, 25 m along the down direction and along the baseline, 10⁻¹² m isotropic.
Dense shaped_covariance(const PseudorangeBlock& b, const std::vector<std::size_t>& slots,
                        const Eigen::Vector3d& down, const Eigen::Vector3d& baseline_unit) {
    const auto k = static_cast<Eigen::Index>(slots.size());
    Dense e(3, k);
    Dense c = Dense::Zero(k, k);
    for (Eigen::Index j = 0; j < k; ++j) {
        const std::size_t i = slots[static_cast<std::size_t>(j)];
        e.col(j) << b.line_of_sight_x[i], b.line_of_sight_y[i], b.line_of_sight_z[i];
        c(j, j) = b.sigma[i] * b.sigma[i];
    }
    const Eigen::VectorXd ed = e.transpose() * down;
    const Eigen::VectorXd eu = e.transpose() * baseline_unit;
    return c + 625.0 * ed * ed.transpose() + 625.0 * eu * eu.transpose() +
           1e-24 * e.transpose() * e;
}

Eigen::Vector3d down_of(const AidingScene& s) { return {s.level[2], s.level[5], s.level[8]}; }

// The unit baseline in ECEF at the block time t.
Eigen::Vector3d baseline_unit_of(const AidingScene& s, const DualAntennaArms& arms,
                                 double t = kSceneNow) {
    const NavigationStateAtTime nav = state_at_time(s.history, t);
    Eigen::Vector3d b;
    for (int i = 0; i < 3; ++i) {
        const auto u = static_cast<std::size_t>(i);
        b(i) = arms.antenna_1[u] + arms.error_1[u] - arms.antenna_2[u] - arms.error_2[u];
    }
    return Eigen::Map<const Eigen::Matrix3d>(nav.attitude.data()) * b.normalized();
}

// The stack's noise factor over rows first..first+k-1 (1-based).
Dense noise_block(const MeasurementStack& stack, std::size_t first, std::size_t k) {
    Dense r(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k));
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            r(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) =
                stack.r[(first - 1 + j) * kMaxMeasurementRows + (first - 1 + i)];
        }
    }
    return r;
}

double relative_gap(const Dense& a, const Dense& b) {
    return (a - b).cwiseAbs().maxCoeff() / b.cwiseAbs().maxCoeff();
}

TEST(DualAntennaModel, RowsAreTheDerivativesOfTheirOwnPrediction) {
    std::vector<int> all;
    for (int s = 1; s <= static_cast<int>(kStates); ++s) all.push_back(s);
    test::expect_rows_are_derivatives(
        "dual antenna",
        [](AidingScene& s) {
            DualAntennaMeasurementSet set = block(kSceneNow - 0.2, kSixRows);
            const PseudorangeBlock measured = set.pseudorange;
            ModelContext c = s.context();
            dual_antenna_heading_update(c, set, s.level, arms_of(s));
            return test::predictions(s.stack, {measured.value.begin(), measured.value.begin() + 6});
        },
        all);
}

TEST(DualAntennaModel, NoiseBlockIsTheFactorOfTheShapedCovariance) {
    // Given eight usable rows
    AidingScene s;
    DualAntennaMeasurementSet set = block(kSceneNow, {5, 5, 5, 5, 5, 5, 5, 5});
    const PseudorangeBlock before = set.pseudorange;
    ModelContext c = s.context();
    // When the model appends them
    dual_antenna_heading_update(c, set, s.level, arms_of(s));
    // Then R holds an upper-triangular factor of their covariance and nothing below it
    ASSERT_EQ(s.stack.row_count, 8u);
    const Dense r = noise_block(s.stack, 1, 8);
    EXPECT_TRUE(r.isUpperTriangular(0.0));
    const Dense expected = shaped_covariance(before, {0, 1, 2, 3, 4, 5, 6, 7}, down_of(s),
                                             baseline_unit_of(s, arms_of(s)));
    EXPECT_LT(relative_gap(r.transpose() * r, expected), 1e-13);
    EXPECT_EQ(set.pseudorange.status, MEAS_CONSIDERED | MEAS_APPLIED);
}

TEST(DualAntennaModel, DroppingALowerRowKeepsTheRemainingRowsNoise) {
    // Given a first row of wide-lane kind (4) among L1-fix rows
    AidingScene s;
    DualAntennaMeasurementSet set = block(kSceneNow, {4, 5, 5, 5, 5, 5, 0, 0});
    const PseudorangeBlock before = set.pseudorange;
    ModelContext c = s.context();
    dual_antenna_heading_update(c, set, s.level, arms_of(s));
    // Then slots 2..6 go in, and their noise is a factor of exactly their own covariance
    ASSERT_EQ(s.stack.row_count, 5u);
    EXPECT_EQ(set.pseudorange.level[0], 0);
    EXPECT_EQ(set.pseudorange.value[0], 0.0);
    const std::vector<std::size_t> used{1, 2, 3, 4, 5};
    const Dense covariance =
        shaped_covariance(before, used, down_of(s), baseline_unit_of(s, arms_of(s)));
    const Dense r = noise_block(s.stack, 1, 5);
    EXPECT_TRUE(r.isUpperTriangular(0.0));
    EXPECT_LT(relative_gap(r.transpose() * r, covariance), 1e-13);
    // ... equal, up to row signs, to the dense Cholesky factor of that covariance
    const Dense cholesky = covariance.llt().matrixU();
    EXPECT_LT(relative_gap(r.cwiseAbs(), cholesky.cwiseAbs()), 1e-9);
    for (Eigen::Index i = 0; i < 5; ++i) {
        EXPECT_NE(r(i, i), 0.0) << "row " << i + 1 << " lost its own noise";
    }

    // The block cut from a factor of all six rows would miss the dropped row's share.
    const Dense all =
        shaped_covariance(before, {0, 1, 2, 3, 4, 5}, down_of(s), baseline_unit_of(s, arms_of(s)));
    const Dense full_factor = all.llt().matrixU();
    const Dense cut = full_factor.bottomRightCorner(5, 5);
    EXPECT_GT(relative_gap(cut.transpose() * cut, covariance), 1e-3);
}

struct LevelCase {
    const char* name;
    std::array<std::uint8_t, 8> levels;
    std::uint32_t rows_before;
    double age_s;
    std::vector<std::size_t> used;  // slots (0-based) that get rows
    std::uint8_t status;
    bool reaches_rows = true;  // false: refused before any slot is looked at
};

TEST(DualAntennaModel, LevelRuleBudgetAndStatus) {
    const LevelCase cases[] = {
        {"a level-3 row between fixes", {5, 5, 3, 5, 0, 0, 0, 0}, 0, 0.0, {0, 1, 3}, 0x03},
        {"row 48 is the last", {5, 5, 5, 5, 0, 0, 0, 0}, 47, 0.0, {0}, 0x03},
        {"no row in the block", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0.0, {}, 0x01, false},
        {"wide-lane rows only", {4, 4, 4, 0, 0, 0, 0, 0}, 0, 0.0, {}, 0x01},
        {"no room", {5, 5, 0, 0, 0, 0, 0, 0}, 48, 0.0, {}, 0x21, false},
        {"too old", {5, 5, 0, 0, 0, 0, 0, 0}, 0, 4.000001, {}, 0x09, false},
        {"from the future", {5, 5, 0, 0, 0, 0, 0, 0}, 0, -0.01, {}, 0x09, false},
        {"oldest accepted", {5, 5, 0, 0, 0, 0, 0, 0}, 0, 4.0, {0, 1}, 0x03},
    };
    for (const LevelCase& k : cases) {
        AidingScene s;
        s.stack.row_count = k.rows_before;
        DualAntennaMeasurementSet set = block(kSceneNow - k.age_s, k.levels);
        const PseudorangeBlock before = set.pseudorange;
        ModelContext c = s.context();
        dual_antenna_heading_update(c, set, s.level, arms_of(s));
        const PseudorangeBlock& after = set.pseudorange;
        EXPECT_EQ(after.status, k.status) << k.name;
        EXPECT_EQ(s.stack.row_count, k.rows_before + k.used.size()) << k.name;
        if (k.reaches_rows) {
            for (std::size_t i = 0; i < 8; ++i) {
                const bool used = std::find(k.used.begin(), k.used.end(), i) != k.used.end();
                EXPECT_EQ(after.level[i], used ? before.level[i] : 0) << k.name << " " << i;
                if (!used) {
                    EXPECT_EQ(after.value[i], 0.0) << k.name << " " << i;
                }
            }
            // The noise sits in the upper triangle of the appended rows and nowhere else.
            const std::size_t first = k.rows_before + 1;
            const std::size_t n = k.used.size();
            for (std::size_t col = 1; col <= kMaxMeasurementRows; ++col) {
                for (std::size_t row = 1; row <= kMaxMeasurementRows; ++row) {
                    const bool inside = row >= first && col >= row && col < first + n;
                    const double v = s.stack.r[(col - 1) * kMaxMeasurementRows + row - 1];
                    if (!inside) {
                        EXPECT_EQ(v, 0.0) << k.name << " R(" << row << "," << col << ")";
                    }
                }
            }
            if (n > 0) {
                const Dense r = noise_block(s.stack, first, n);
                const Dense expected = shaped_covariance(
                    before, k.used, down_of(s), baseline_unit_of(s, arms_of(s), before.time));
                EXPECT_LT(relative_gap(r.transpose() * r, expected), 1e-13) << k.name;
            }
        } else if (!k.reaches_rows) {
            EXPECT_EQ(after.level, before.level) << k.name;
            EXPECT_EQ(after.value, before.value) << k.name;
        }
    }
}

TEST(DualAntennaModel, EqualLeverArmsLeaveOnlyTheRowSigmas) {
    // Given no baseline: the shaping falls back to 10⁻¹² m, the rows still go in
    AidingScene s;
    DualAntennaArms arms{{0.3, 0.2, -1.0}, {0.3, 0.2, -1.0}, {}, {}};
    DualAntennaMeasurementSet set = block(kSceneNow, kSixRows);
    const PseudorangeBlock before = set.pseudorange;
    ModelContext c = s.context();
    dual_antenna_heading_update(c, set, s.level, arms);
    ASSERT_EQ(s.stack.row_count, 6u);
    const Dense r = noise_block(s.stack, 1, 6);
    for (Eigen::Index i = 0; i < 6; ++i) {
        for (Eigen::Index j = 0; j < 6; ++j) {
            const double expected = i == j ? before.sigma[static_cast<std::size_t>(i)] : 0.0;
            EXPECT_NEAR(std::fabs(r(i, j)), expected, 1e-11) << i << "," << j;
        }
        // With no baseline the prediction is 0: the residual is the measured value.
        EXPECT_EQ(s.stack.z[static_cast<std::size_t>(i)],
                  before.value[static_cast<std::size_t>(i)]);
    }
}

TEST(DualAntennaModel, GateIsThirtyWidenedSigmas) {
    AidingScene s;
    DualAntennaMeasurementSet probe = block(kSceneNow, {5, 0, 0, 0, 0, 0, 0, 0});
    ModelContext pc = s.context();
    dual_antenna_heading_update(pc, probe, s.level, arms_of(s));
    const double predicted = block(kSceneNow, {}).pseudorange.value[0] - probe.pseudorange.value[0];
    const double sigma = probe.pseudorange.sigma[0];
    for (const double offset : {29.9, 30.1}) {
        AidingScene t;
        DualAntennaMeasurementSet set = block(kSceneNow, {5, 0, 0, 0, 0, 0, 0, 0});
        set.pseudorange.value[0] = predicted + offset * sigma;
        ModelContext c = t.context();
        dual_antenna_heading_update(c, set, t.level, arms_of(t));
        EXPECT_EQ((set.pseudorange.status & MEAS_OVER_GATE) != 0, offset > 30.0) << offset;
        EXPECT_EQ(t.stack.row_count, 1u);
    }
}

TEST(DualAntennaModel, SigmasAreWidenedByAQuarterMetre) {
    DualAntennaMeasurementSet set{};
    set.pseudorange.sigma = {0.0, 0.3, 1.0, 0.01, 0.0, 0.0, 0.0, 0.0};
    widen_dual_antenna_sigmas(set);
    EXPECT_EQ(set.pseudorange.sigma[0], 0.25);
    EXPECT_DOUBLE_EQ(set.pseudorange.sigma[1], std::sqrt(0.09 + 0.0625));
    EXPECT_DOUBLE_EQ(set.pseudorange.sigma[2], std::sqrt(1.0625));
    EXPECT_DOUBLE_EQ(set.pseudorange.sigma[3], std::sqrt(0.0001 + 0.0625));
}

FilterConfiguration plain_configuration() {
    FilterConfiguration config = default_filter_configuration();
    config.adaptive_filter_level = 0;
    config.state_enabled.fill(1);
    config.adaptive_inflation_gain.fill(0.0);
    config.process_noise.fill(0.01);
    config.antenna_1_lever_arm = kArms.antenna_1;
    config.antenna_2_lever_arm = kArms.antenna_2;
    config.dual_antenna_enabled = 1;
    config.heading_enabled = 0;
    config.magnetometer_enabled = 0;
    config.pressure_enabled = 0;
    config.speed_enabled = 0;
    config.vert_gyro_enabled = 0;
    config.zupt_enabled = 0;
    config.wheeled_vehicle_enabled = 0;
    config.angular_zupt_enabled = 0;
    return config;
}

// A filter whose history is the scene's and whose factor is random.
std::unique_ptr<NavFilterState> filter_on(const AidingScene& s, unsigned seed) {
    std::mt19937 rng(seed);
    auto state = test::zeroed_state();
    state->S = test::random_factor(rng, 0.02, 0.002);
    state->S_before_time_update = state->S;
    state->adaptation_ratio.fill(1.0);
    state->history_after_time_update = s.history;
    state->local_frame.ecef_to_ned = s.level;
    for (std::size_t i = 0; i < 3; ++i) {
        state->posted_sensor_errors[ES_LEVER_ARM_1 - 1 + i] = s.lever_arm_error_1[i];
        state->posted_sensor_errors[ES_LEVER_ARM_2 - 1 + i] = s.lever_arm_error_2[i];
    }
    return state;
}

TEST(DualAntennaModel, OneCycleWithTheCorrelatedBlockIsTheDenseKalmanUpdate) {
    // Given a filter at level 0, aligned but not yet navigating (no GNSS rows), and a block whose
    // second row is dropped, so its noise is not a cut of a factor of all rows
    AidingScene s(PerState{}, 2);
    auto state = filter_on(s, 21);
    EpochMeasurements m{};
    m.dual_antenna = block(kSceneNow - 0.1, {5, 3, 5, 5, 5, 5, 5, 0});
    DualAntennaMeasurementSet widened = m.dual_antenna;
    widen_dual_antenna_sigmas(widened);
    ModelContext c = s.context();
    DualAntennaMeasurementSet rows = widened;
    dual_antenna_heading_update(c, rows, s.level, arms_of(s));
    const auto n = static_cast<Eigen::Index>(s.stack.row_count);
    ASSERT_EQ(n, 6);
    Dense h(n, kStates);
    Eigen::VectorXd z(n);
    for (Eigen::Index r = 0; r < n; ++r) {
        z(r) = s.stack.z[static_cast<std::size_t>(r)];
        for (std::size_t col = 0; col < kStates; ++col) {
            h(r, static_cast<Eigen::Index>(col)) =
                s.stack.h[static_cast<std::size_t>(r) * kStates + col];
        }
    }
    const Dense noise =
        shaped_covariance(widened.pseudorange, {0, 2, 3, 4, 5, 6}, down_of(s),
                          baseline_unit_of(s, arms_of(s), widened.pseudorange.time));
    const Dense p_prior = test::covariance(state->S);
    const Eigen::VectorXd x_prior = test::vec(state->x);

    // When one cycle runs
    measurement_update_cycle(*state, m, plain_configuration(), kSceneNow);

    // Then it equals the textbook update with the rows' full covariance
    EXPECT_EQ(state->epoch_statistics[4], static_cast<double>(n));
    EXPECT_EQ(state->refused_rows, 0u);
    EXPECT_EQ(m.dual_antenna.pseudorange.sigma, widened.pseudorange.sigma);
    const Dense innovation = h * p_prior * h.transpose() + noise;
    const Dense gain = p_prior * h.transpose() * innovation.inverse();
    const Dense p_post = p_prior - gain * h * p_prior;
    const Eigen::VectorXd x_post = x_prior + gain * z;
    EXPECT_LT((test::covariance(state->S) - p_post).cwiseAbs().maxCoeff(),
              1e-11 * p_prior.cwiseAbs().maxCoeff());
    EXPECT_LT((test::vec(state->x) - x_post).cwiseAbs().maxCoeff(),
              1e-12 + 1e-8 * x_post.cwiseAbs().maxCoeff());
    EXPECT_GT(x_post.cwiseAbs().maxCoeff(), 1e-4);  // the rows did move the estimate
    EXPECT_NEAR(state->epoch_statistics[3], z.dot(innovation.inverse() * z),
                1e-8 * z.dot(innovation.inverse() * z));
}

TEST(DualAntennaModel, RunsOnlyWhenEnabledAndEveryRecordIsAligned) {
    struct Case {
        std::uint8_t enabled;
        std::uint8_t mode_of_one_record;
        std::uint8_t status;
    };
    for (const Case k : {Case{1, 2, 0x03}, Case{0, 2, 0x00}, Case{1, 1, 0x00}}) {
        AidingScene s(PerState{}, 2);
        s.history[7].mode = k.mode_of_one_record;
        auto state = filter_on(s, 3);
        EpochMeasurements m{};
        m.dual_antenna = block(kSceneNow, kSixRows);
        FilterConfiguration config = plain_configuration();
        config.dual_antenna_enabled = k.enabled;
        measurement_update_cycle(*state, m, config, kSceneNow);
        EXPECT_EQ(m.dual_antenna.pseudorange.status, k.status);
        EXPECT_EQ(m.dual_antenna.pseudorange.sigma[0] != 0.26, k.status != 0);
    }
}

TEST(DualAntennaModel, ANonFiniteRowIsRefusedWithoutTouchingTheFilter) {
    // Given a block with a NaN sigma in its third row
    AidingScene s(PerState{}, 2);
    auto state = filter_on(s, 5);
    const StateMatrix s_before = state->S;
    EpochMeasurements m{};
    m.dual_antenna = block(kSceneNow, kSixRows);
    m.dual_antenna.pseudorange.sigma[2] = std::numeric_limits<double>::quiet_NaN();
    // When the cycle runs
    measurement_update_cycle(*state, m, plain_configuration(), kSceneNow);
    // Then the rows the NaN reached are refused and the filter is as it was
    EXPECT_GT(state->refused_rows, 0u);
    for (std::size_t i = 0; i < kStates; ++i) {
        EXPECT_TRUE(std::isfinite(state->x[i]));
    }
    for (std::size_t i = 0; i < state->S.size(); ++i) {
        EXPECT_TRUE(std::isfinite(state->S[i]));
    }
    EXPECT_EQ(state->S, s_before);
}

TEST(DualAntennaModel, ARefusedRowLeavesTheOtherRowsTheirJointNoise) {
    // Given six rows of which the second has a NaN value (its design and noise are finite)
    AidingScene s(PerState{}, 2);
    auto state = filter_on(s, 31);
    EpochMeasurements m{};
    m.dual_antenna = block(kSceneNow, kSixRows);
    m.dual_antenna.pseudorange.value[1] = std::numeric_limits<double>::quiet_NaN();
    DualAntennaMeasurementSet widened = m.dual_antenna;
    widen_dual_antenna_sigmas(widened);
    ModelContext c = s.context();
    DualAntennaMeasurementSet rows = widened;
    dual_antenna_heading_update(c, rows, s.level, arms_of(s));
    ASSERT_EQ(s.stack.row_count, 6u);
    const std::vector<Eigen::Index> kept{0, 2, 3, 4, 5};
    Dense h(5, kStates);
    Eigen::VectorXd z(5);
    for (Eigen::Index r = 0; r < 5; ++r) {
        const auto row = static_cast<std::size_t>(kept[static_cast<std::size_t>(r)]);
        z(r) = s.stack.z[row];
        for (std::size_t col = 0; col < kStates; ++col) {
            h(r, static_cast<Eigen::Index>(col)) = s.stack.h[row * kStates + col];
        }
    }
    // The remaining rows' noise is their part of the joint covariance.
    const Dense noise = shaped_covariance(widened.pseudorange, {0, 2, 3, 4, 5}, down_of(s),
                                          baseline_unit_of(s, arms_of(s)));
    const Dense p_prior = test::covariance(state->S);
    const Eigen::VectorXd x_prior = test::vec(state->x);

    // When the cycle runs
    measurement_update_cycle(*state, m, plain_configuration(), kSceneNow);

    // Then that row is refused and the other five are the textbook update with that noise
    EXPECT_EQ(state->refused_rows, 1u);
    EXPECT_EQ(state->epoch_statistics[4], 5.0);
    const Dense innovation = h * p_prior * h.transpose() + noise;
    const Dense gain = p_prior * h.transpose() * innovation.inverse();
    const Dense p_post = p_prior - gain * h * p_prior;
    const Eigen::VectorXd x_post = x_prior + gain * z;
    EXPECT_LT((test::covariance(state->S) - p_post).cwiseAbs().maxCoeff(),
              1e-11 * p_prior.cwiseAbs().maxCoeff());
    EXPECT_LT((test::vec(state->x) - x_post).cwiseAbs().maxCoeff(),
              1e-12 + 1e-8 * x_post.cwiseAbs().maxCoeff());
}

// The block the GNSS engine writes for the antennas where the scene's attitude puts them: exact
// ranges to six far satellites, carrier phase in cycles growing with range, single differences
// antenna 1 minus antenna 2, double differences against satellite 0 with the design rows
// (f_o·u_o − f_r·u_r)/c, decorrelated through the SVD of a covariance factor in which the
// reference satellite has a share in every row.
DualAntennaMeasurementSet engine_written_block(const AidingScene& truth,
                                               const DualAntennaArms& arms) {
    const NavigationStateAtTime nav = state_at_time(truth.history, kSceneNow);
    const Eigen::Matrix3d a = Eigen::Map<const Eigen::Matrix3d>(nav.attitude.data());
    Eigen::Vector3d arm_1;
    Eigen::Vector3d arm_2;
    for (int i = 0; i < 3; ++i) {
        const auto u = static_cast<std::size_t>(i);
        arm_1(i) = arms.antenna_1[u] + arms.error_1[u];
        arm_2(i) = arms.antenna_2[u] + arms.error_2[u];
    }
    const Eigen::Vector3d p(nav.position.data());
    const Eigen::Vector3d p1 = p + a * arm_1;
    const Eigen::Vector3d p2 = p + a * arm_2;
    const Eigen::Vector3d mid = 0.5 * (p1 + p2);
    const double c = 299792458.0;
    const double f = 1575.42e6;
    const Eigen::Vector3d sats[6] = {{2.0e7, 1.0e7, 1.5e7},  {1.2e7, -1.4e7, 1.9e7},
                                     {2.5e7, 0.3e7, -0.4e7}, {0.5e7, 1.8e7, 2.0e7},
                                     {1.9e7, -0.2e7, 2.2e7}, {2.2e7, 1.5e7, 0.6e7}};
    std::array<double, 6> single{};
    std::array<Eigen::Vector3d, 6> u;
    for (std::size_t k = 0; k < 6; ++k) {
        single[k] = ((sats[k] - p1).norm() - (sats[k] - p2).norm()) * f / c;
        u[k] = (sats[k] - mid).normalized();
    }
    std::array<double, 8> fixed{};
    std::array<double, 24> design{};
    for (std::size_t row = 0; row < 5; ++row) {
        fixed[row] = single[0] - single[row + 1];
        for (std::size_t i = 0; i < 3; ++i) {
            const auto e = static_cast<Eigen::Index>(i);
            design[row + 8 * i] = (f * u[row + 1](e) - f * u[0](e)) / c;
        }
    }
    std::array<double, 64> factor{};
    for (std::size_t col = 0; col < 5; ++col) {
        for (std::size_t row = 0; row <= col; ++row) {
            factor[row + 8 * col] = row == col ? 0.02 + 0.004 * static_cast<double>(col) : 0.006;
        }
    }
    std::array<double, 64> left{};
    std::array<double, 64> singular{};
    std::array<double, 64> right{};
    EXPECT_TRUE(svd_8x8(factor, left, singular, right));
    DualAntennaMeasurementSet set{};
    write_dual_antenna_rows(set, fixed, singular, right, design, {1, 0, 0}, kRowKindL1Fix);
    set.pseudorange.time = kSceneNow;
    return set;
}

TEST(DualAntennaModel, ResidualsOfAnEngineWrittenBlockVanishAtTheTrueAttitude) {
    // Given the engine's block for the true attitude
    AidingScene s;
    const DualAntennaArms arms = arms_of(s);
    DualAntennaMeasurementSet set = engine_written_block(s, arms);
    widen_dual_antenna_sigmas(set);

    // When the model reads it at the true attitude
    ModelContext ctx = s.context();
    dual_antenna_heading_update(ctx, set, s.level, arms);

    // Then every row goes in with a residual of a tiny fraction of a cycle
    ASSERT_EQ(s.stack.row_count, 5u);
    for (std::size_t r = 0; r < 5; ++r) {
        EXPECT_LT(std::fabs(s.stack.z[r]), 1e-6) << "row " << r + 1;
    }
    // ... while a heading error of a milliradian shows in them
    PerState yaw{};
    const Eigen::Vector3d down = down_of(s);
    for (int i = 0; i < 3; ++i) yaw[static_cast<std::size_t>(i)] = 1e-3 * down(i);
    AidingScene turned(yaw);
    DualAntennaMeasurementSet again = engine_written_block(s, arms);
    widen_dual_antenna_sigmas(again);
    ModelContext tc = turned.context();
    dual_antenna_heading_update(tc, again, turned.level, arms);
    double largest = 0.0;
    for (std::size_t r = 0; r < 5; ++r) largest = std::max(largest, std::fabs(turned.stack.z[r]));
    EXPECT_GT(largest, 1e-3);
}

TEST(DualAntennaModel, OneCycleTurnsAHeadingErrorTowardsTheTruth) {
    // Given a filter whose history is turned 10 mrad about the down axis from the truth, with an
    // attitude uncertainty of 20 mrad, and the engine's block for the true attitude. (The scene's
    // baseline is not level, so the correction need not be a pure turn about the down axis.)
    const AidingScene truth;
    const double error_rad = 0.01;
    const Eigen::Vector3d down = down_of(truth);
    PerState turn{};
    for (int i = 0; i < 3; ++i) turn[static_cast<std::size_t>(i)] = -error_rad * down(i);
    AidingScene wrong(turn, 2);
    auto state = filter_on(wrong, 1);
    state->S = StateMatrix{};
    for (std::size_t k = 1; k <= kStates; ++k) state->S[sm(k, k)] = k <= 3 ? 0.02 : 1e-3;
    state->S_before_time_update = state->S;
    EpochMeasurements m{};
    m.dual_antenna = engine_written_block(truth, arms_of(truth));

    // When one cycle runs
    measurement_update_cycle(*state, m, plain_configuration(), kSceneNow);

    // Then the corrected baseline's azimuth in the local level moves back towards the truth
    const auto azimuth = [&](const AidingScene& scene, const Eigen::Vector3d& rotation) {
        const Eigen::Vector3d beta = baseline_unit_of(scene, arms_of(truth));
        const Eigen::Vector3d corrected = beta + rotation.cross(beta);
        const Eigen::Vector3d n(truth.level[0], truth.level[3], truth.level[6]);
        const Eigen::Vector3d e(truth.level[1], truth.level[4], truth.level[7]);
        return std::atan2(corrected.dot(e), corrected.dot(n));
    };
    const Eigen::Vector3d x(state->x[0], state->x[1], state->x[2]);
    const double true_azimuth = azimuth(truth, Eigen::Vector3d::Zero());
    const double before = azimuth(wrong, Eigen::Vector3d::Zero()) - true_azimuth;
    const double after = azimuth(wrong, x) - true_azimuth;
    EXPECT_LT(before, -0.5 * error_rad);  // the turn shows in the baseline's azimuth
    EXPECT_GT(after, before);
    EXPECT_LT(std::fabs(after), 0.8 * std::fabs(before)) << before << " -> " << after;
    EXPECT_EQ(m.dual_antenna.pseudorange.status, MEAS_CONSIDERED | MEAS_APPLIED);
}

}  // namespace
}  // namespace sarnex
