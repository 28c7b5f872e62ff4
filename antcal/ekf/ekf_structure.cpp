// Block structure and work space of the calibration EKF, and the IMU-rate step.

#include "antcal/ekf/calibration_ekf.h"

namespace AntCal {

namespace {

constexpr std::uint8_t ekf_err_state_vec::*state_members[7] = {
    &ekf_err_state_vec::pos_ecef,     &ekf_err_state_vec::vel_ecef,
    &ekf_err_state_vec::att_ecef,     &ekf_err_state_vec::acc_bias_veh,
    &ekf_err_state_vec::gyr_bias_veh, &ekf_err_state_vec::pos_arm1_veh,
    &ekf_err_state_vec::pos_arm2_veh,
};

}  // namespace

AntCalEkf::~AntCalEkf() { cleanup(); }

void AntCalEkf::cleanup() { ekf_workspace_free(ekf_workspace); }

std::uint8_t AntCalEkf::state_index(int table_position) const {
    return state_block_index.*state_members[table_position];
}

bool AntCalEkf::filter_init_structure() {
    state_block_index = ekf_err_state_vec{};
    state_block_count = 0;
    for (int k = 0; k < 7; ++k) {
        if (block_enabled[k] != 0) {
            state_block_index.*state_members[k] = state_block_count++;
        } else {
            correct_block[k] = 0;
        }
    }
    // A measurement needs the state it observes.
    if (block_enabled[block_pos] == 0) meas_enabled[meas_pos1] = meas_enabled[meas_pos2] = 0;
    if (block_enabled[block_vel] == 0) meas_enabled[meas_vel1] = meas_enabled[meas_vel2] = 0;

    proc_block_index = ekf_err_proc_noise_vec{};
    proc_block_count = 2;

    meas_block_index = ekf_err_meas_vec{};
    meas_block_count = 0;
    const auto add_receiver = [&](std::uint8_t& used, int pos, int vel, std::uint8_t& pos_index,
                                  std::uint8_t& vel_index) {
        if (used == 0) return;
        const std::uint8_t before = meas_block_count;
        if (meas_enabled[pos] != 0) pos_index = meas_block_count++;
        if (meas_enabled[vel] != 0) vel_index = meas_block_count++;
        if (meas_block_count == before) used = 0;
    };
    add_receiver(gnss1_used, meas_pos1, meas_vel1, meas_block_index.pos_arm1_veh,
                 meas_block_index.vel_arm1_veh);
    add_receiver(gnss2_used, meas_pos2, meas_vel2, meas_block_index.pos_arm2_veh,
                 meas_block_index.vel_arm2_veh);
    obs_block_index = meas_block_index;
    obs_block_count = meas_block_count;

    return ekf_workspace_init(ekf_workspace, 3u * state_block_count, 3u * meas_block_count, 0,
                              3u * proc_block_count, 3u * obs_block_count);
}

bool AntCalEkf::filter_minor(std::uint64_t slot) {
    if (buffer == nullptr) return false;
    AntCalSampleMinorCycle& cycle = buffer->minor.samples[slot];
    if (!minor_cycle_propagate(cycle, buffer->minor.times.data[slot], earth))
        ++skipped_minor_cycles;
    return epoch_time >= next_epoch_time;
}

}  // namespace AntCal
