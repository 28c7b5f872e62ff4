/*
 * Checks how the filter lays out its matrices for different receiver combinations and how its
 * block accessors address them. A parametrised test builds the structure for each row of
 * layout_cases and verifies indexes, sizes and storage; the fixture tests then use one receiver 1
 * layout of 18 states and 6 measurements. Receiver and block flags must be set before
 * filter_init_structure, which derives the layout from them. Blocks are three elements wide, so
 * block b starts at element 3b.
 */
#include "antcal/ekf/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "antcal/ekf/calibration_ekf.h"
#include "support/case_name.h"

namespace {

using case_name::PrintTo;

using namespace AntCal;

// n_state is three per state block present: five fixed blocks give 15 and each lever arm adds 3.
// n_meas is 6 per receiver, a position and a velocity block. Absent blocks carry an index past the
// real ones, 7 for states and 4 for measurements.
struct LayoutCase {
    const char* name;
    bool gnss1;
    bool gnss2;
    bool arm_states;
    std::uint32_t n_state;
    std::uint32_t n_meas;
    std::uint8_t arm1_index;
    std::uint8_t arm2_index;
    ekf_err_meas_vec meas;
};

// Present blocks are numbered without gaps: receiver 2 alone gets state index 5 and measurement
// indexes 0 and 1, just as receiver 1 does when alone. The last row drops both arms but keeps both
// receivers, so only n_state shrinks.
const LayoutCase layout_cases[] = {
    {"receiver_1_only", true, false, true, 18, 6, 5, 7, {0, 1, 4, 4}},
    {"receiver_2_only", false, true, true, 18, 6, 7, 5, {4, 4, 0, 1}},
    {"both_receivers", true, true, true, 21, 12, 5, 6, {0, 1, 2, 3}},
    {"both_receivers_without_arm_states", true, true, false, 15, 12, 7, 7, {0, 1, 2, 3}},
};

class EkfLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EkfLayout, BlocksAndOneBlockOfTheStatedSize) {
    const LayoutCase& c = GetParam();
    AntCalEkf ekf;
    ekf.gnss1_used = c.gnss1;
    ekf.gnss2_used = c.gnss2;
    // Flags are only cleared here, so the test relies on a new filter having both arm blocks
    // enabled.
    if (!c.gnss1 || !c.arm_states) ekf.block_enabled[block_arm1] = 0;
    if (!c.gnss2 || !c.arm_states) ekf.block_enabled[block_arm2] = 0;
    ASSERT_TRUE(ekf.filter_init_structure());

    const ekf_err_state_vec& s = ekf.state_block_index;
    EXPECT_EQ(s.pos_ecef, 0);
    EXPECT_EQ(s.vel_ecef, 1);
    EXPECT_EQ(s.att_ecef, 2);
    EXPECT_EQ(s.acc_bias_veh, 3);
    EXPECT_EQ(s.gyr_bias_veh, 4);
    EXPECT_EQ(s.pos_arm1_veh, c.arm1_index);
    EXPECT_EQ(s.pos_arm2_veh, c.arm2_index);
    EXPECT_EQ(ekf.meas_block_index.pos_arm1_veh, c.meas.pos_arm1_veh);
    EXPECT_EQ(ekf.meas_block_index.vel_arm1_veh, c.meas.vel_arm1_veh);
    EXPECT_EQ(ekf.meas_block_index.pos_arm2_veh, c.meas.pos_arm2_veh);
    EXPECT_EQ(ekf.meas_block_index.vel_arm2_veh, c.meas.vel_arm2_veh);
    EXPECT_EQ(ekf.obs_block_index.pos_arm2_veh, c.meas.pos_arm2_veh);
    EXPECT_EQ(ekf.obs_block_count, ekf.meas_block_count);
    EXPECT_EQ(ekf.proc_block_count, 2);

    const ekf_err_workspace_t& w = ekf.ekf_workspace;
    const std::uint32_t ns = c.n_state, nm = c.n_meas, np = 6, no = c.n_meas;
    EXPECT_EQ(w.n_state, ns);
    EXPECT_EQ(w.n_meas, nm);
    EXPECT_EQ(w.n_proc, np);
    EXPECT_EQ(w.n_obs, no);
    EXPECT_EQ(w.n_spare, 0u);
    // Counts doubles by matrix shape; receiver 1 alone (ns 18, nm 6, np 6, no 6) gives 2952.
    const std::size_t stated = 6 * ns * ns + 3 * nm * nm + no * no + np * np + 4 * ns * nm +
                               2 * ns * np + 2 * nm * no + 4 * ns + 4 * nm + np + no;
    EXPECT_EQ(w.block_elements, stated);
    if (ns == 21) {
        EXPECT_EQ(w.block_elements, 4956u);  // 39,648 bytes
    }

    // Every matrix lies inside the one block, and no two overlap.
    const ekf_err_mat_t* all[] = {&w.x,           &w.z_last,
                                  &w.spare_state, &w.spare_obs,
                                  &w.spare_proc,  &w.P,
                                  &w.Q,           &w.R_obs,
                                  &w.S,           &w.K,
                                  &w.Phi,         &w.G,
                                  &w.H,           &w.spare_meas_obs,
                                  &w.x_pred,      &w.P_pred,
                                  &w.h,           &w.dx,
                                  &w.P_upd,       &w.z,
                                  &w.P_PhiT,      &w.Ppred_HT,
                                  &w.S_inv,       &w.GQGT_eeT,
                                  &w.K2,          &w.W,
                                  &w.GQ,          &w.spare_meas_obs2,
                                  &w.e,           &w.r};
    // Half-open ranges, from the first element to one past the last. Pieces that lie inside the
    // block, do not overlap and add up to block_elements must fill it without a gap.
    std::vector<std::pair<const double*, const double*>> ranges;
    std::size_t total = 0;
    for (const ekf_err_mat_t* m : all) {
        const std::size_t n = std::size_t{m->rows} * m->cols;
        total += n;
        if (n == 0) {
            EXPECT_EQ(m->data, nullptr);
            continue;
        }
        ASSERT_GE(m->data, w.block);
        ASSERT_LE(m->data + n, w.block + w.block_elements);
        ranges.emplace_back(m->data, m->data + n);
    }
    EXPECT_EQ(total, w.block_elements);
    // Once sorted by start address, each range needs comparing with its predecessor only. Equality
    // is allowed because neighbours may touch.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t k = 1; k < ranges.size(); ++k)
        EXPECT_LE(ranges[k - 1].second, ranges[k].first);

    EXPECT_EQ(w.P.rows, ns);
    EXPECT_EQ(w.H.rows, nm);
    EXPECT_EQ(w.H.cols, ns);
    EXPECT_EQ(w.G.cols, np);
    EXPECT_EQ(w.K.cols, nm);
    // P, its two relatives and Phi start as the identity, G as zero.
    for (const ekf_err_mat_t* m : {&w.P, &w.P_pred, &w.P_upd, &w.Phi})
        for (std::uint32_t i = 0; i < ns; ++i)
            for (std::uint32_t j = 0; j < ns; ++j) EXPECT_EQ(m->at(i, j), i == j ? 1.0 : 0.0);
    for (std::uint32_t i = 0; i < ns; ++i)
        for (std::uint32_t j = 0; j < np; ++j) EXPECT_EQ(w.G.at(i, j), 0.0);
}

INSTANTIATE_TEST_SUITE_P(StateSizes, EkfLayout, ::testing::ValuesIn(layout_cases),
                         case_name::ByName());

class EkfAccessors : public ::testing::Test {
  protected:
    void SetUp() override {
        ekf.gnss1_used = 1;
        ekf.gnss2_used = 0;
        ekf.block_enabled[block_arm2] = 0;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test uses a
        // workspace that was not built.
        ASSERT_TRUE(ekf.filter_init_structure());
    }
    AntCalEkf ekf;
};

// Block (1, 2) starts at H(3, 6). The fourth value, 4, lands one column to the right at H(3, 7);
// read row by row, 2 would be there and H(5, 6) would hold 7 instead of 3.
TEST_F(EkfAccessors, Mat3ArraysAreReadColumnByColumn) {
    const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(ekf.ekf_err_set_measurement_jacobian_mat3(1, 2, m));
    const ekf_err_mat_t& h = ekf.ekf_workspace.H;
    EXPECT_EQ(h.at(3, 6), 1.0);
    EXPECT_EQ(h.at(3, 7), 4.0);
    EXPECT_EQ(h.at(3, 8), 7.0);
    EXPECT_EQ(h.at(5, 6), 3.0);
}

TEST_F(EkfAccessors, AbsentOrOutOfRangeBlocksDoNothing) {
    // Lever arm 2 is absent with receiver 1 only: its index stays 7.
    const std::uint8_t arm2 = ekf.state_block_index.pos_arm2_veh;
    EXPECT_EQ(arm2, 7);
    // Copying the whole block means that a refused call shows up even if it wrote into a matrix
    // other than the one it addresses.
    const std::vector<double> before(ekf.ekf_workspace.block,
                                     ekf.ekf_workspace.block + ekf.ekf_workspace.block_elements);
    const double v[3] = {1, 2, 3};
    double out[3];
    double out33[3][3];
    // Valid indexes in this layout are 0 to 5 for state blocks and 0 to 1 for measurement, process
    // and observation blocks. Rows and columns are both tried, since each needs its own range
    // check.
    EXPECT_FALSE(ekf.ekf_err_set_state_jacobian_id3(arm2, 0));
    EXPECT_FALSE(ekf.ekf_err_set_state_jacobian_cross3(0, arm2, v));
    EXPECT_FALSE(ekf.ekf_err_set_process_noise_jacobian_id3(0, 2));
    EXPECT_FALSE(ekf.ekf_err_set_measurement_jacobian_id3(2, 0));
    EXPECT_FALSE(ekf.ekf_err_set_measurement_jacobian_mat3(0, arm2, v));
    EXPECT_FALSE(ekf.ekf_err_set_state_covariance_diag3_sigma(arm2, 1.0));
    EXPECT_FALSE(ekf.ekf_err_set_process_noise_covariance_diag3(2, 1.0));
    EXPECT_FALSE(ekf.ekf_err_set_observation_noise_covariance_diag3_sigma(2, 1.0));
    EXPECT_FALSE(ekf.ekf_err_set_meas_obs_vec(4, v));
    EXPECT_FALSE(ekf.ekf_err_set_state_vec(arm2, v));
    EXPECT_EQ(ekf.ekf_err_get_state_vec(arm2, out), nullptr);
    EXPECT_EQ(ekf.ekf_err_get_state_covariance_mat3(0, arm2, out33), nullptr);
    EXPECT_EQ(ekf.ekf_err_get_meas_model_vec(2, out), nullptr);
    // Element setters take no block index, but an element outside the matrix is refused rather
    // than written past the block.
    EXPECT_FALSE(ekf.ekf_err_set_state_jacobian_elem(18, 0, 1.0));
    // H has rows 0 to 5 here, so 6 is the first one refused, just as 18 is for the state Jacobian.
    EXPECT_FALSE(ekf.ekf_err_set_measurement_jacobian_elem(6, 0, 1.0));
    EXPECT_FALSE(ekf.ekf_err_set_state_covariance_elem_sigma(200, 1.0));
    const std::vector<double> after(ekf.ekf_workspace.block,
                                    ekf.ekf_workspace.block + ekf.ekf_workspace.block_elements);
    EXPECT_EQ(before, after);
}

TEST_F(EkfAccessors, CovarianceGettersSymmetriseAndSigmasSquare) {
    ekf_err_mat_t& p = ekf.ekf_workspace.P;
    // Unequal mirror elements make the averaging visible: (1 + 3) / 2 = 2 from either side.
    p.at(0, 4) = 1.0;
    p.at(4, 0) = 3.0;
    EXPECT_EQ(ekf.ekf_err_get_state_covariance_elem(0, 4), 2.0);
    EXPECT_EQ(ekf.ekf_err_get_state_covariance_elem(4, 0), 2.0);
    double m[3][3];
    ASSERT_NE(ekf.ekf_err_get_state_covariance_mat3(0, 1, m), nullptr);
    // Column by column: element (0, 1) of the (pos, vel) block is P(0, 4).
    EXPECT_EQ(m[1][0], 2.0);
    EXPECT_EQ(m[0][1], 0.0);

    // Block 3 covers diagonal elements 9 to 11. The sigmas are stored squared, as 0.25, 4 and 9,
    // and reading them back takes the root.
    const double sig[3] = {0.5, 2.0, 3.0};
    ASSERT_TRUE(ekf.ekf_err_set_state_covariance_diag3_sigma3(3, sig));
    EXPECT_EQ(p.at(9, 9), 0.25);
    EXPECT_EQ(p.at(11, 11), 9.0);
    double out[3];
    ASSERT_NE(ekf.ekf_err_get_state_covariance_diag3_sigma3(3, out), nullptr);
    EXPECT_EQ(out[1], 2.0);
    // A negative variance has no real root, and the getter has to show that as NaN instead of a
    // plausible sigma.
    p.at(12, 12) = -1.0;
    EXPECT_TRUE(std::isnan(ekf.ekf_err_get_state_covariance_elem_sigma(12)));

    // Squaring 0.1 and taking the root need not give back the identical double, hence the tolerant
    // comparison; 0.5 squares to exactly 0.25.
    ASSERT_TRUE(ekf.ekf_err_set_observation_noise_covariance_diag3_sigma(1, 0.1));
    ASSERT_NE(ekf.ekf_err_get_obs_noise_covariance_diag3_sigma3(1, out), nullptr);
    EXPECT_DOUBLE_EQ(out[2], 0.1);
    ASSERT_TRUE(ekf.ekf_err_set_process_noise_covariance_diag3_sigma(1, 0.5));
    EXPECT_EQ(ekf.ekf_workspace.Q.at(4, 4), 0.25);
}

// The matrices point into the one block, so their pointers must be cleared along with it or they
// would dangle.
TEST(EkfWorkspace, FreeClearsEverything) {
    ekf_err_workspace_t w;
    ASSERT_TRUE(ekf_workspace_init(w, 15, 6, 0, 6, 6));
    ekf_workspace_free(w);
    EXPECT_EQ(w.block, nullptr);
    EXPECT_EQ(w.P.data, nullptr);
    EXPECT_EQ(w.n_state, 0u);
}

}  // namespace
