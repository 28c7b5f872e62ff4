// Block structure and work space of the calibration EKF, and the IMU-rate step.

#include <array>
#include <cstddef>

#include "antcal/ekf/calibration_ekf.h"

namespace AntCal {

namespace {

using StateIndices = std::array<std::uint8_t, 7>;

// The index bytes in table order, and back: named members read and written one by one.
StateIndices indices_of(const ekf_err_state_vec& v) {
    // This order has to match the block_ constants, which state_vec_of uses to index the same
    // array.
    return {v.pos_ecef,     v.vel_ecef,     v.att_ecef,    v.acc_bias_veh,
            v.gyr_bias_veh, v.pos_arm1_veh, v.pos_arm2_veh};
}

ekf_err_state_vec state_vec_of(const StateIndices& i) {
    ekf_err_state_vec v;
    v.pos_ecef = i[block_pos];
    v.vel_ecef = i[block_vel];
    v.att_ecef = i[block_att];
    v.acc_bias_veh = i[block_acc_bias];
    v.gyr_bias_veh = i[block_gyr_bias];
    v.pos_arm1_veh = i[block_arm1];
    v.pos_arm2_veh = i[block_arm2];
    return v;
}

}  // namespace

AntCalEkf::~AntCalEkf() { cleanup(); }

void AntCalEkf::cleanup() { ekf_workspace_free(ekf_workspace); }

std::uint8_t AntCalEkf::state_index(int table_position) const {
    return indices_of(state_block_index)[static_cast<std::size_t>(table_position)];
}

// Packs the enabled blocks without gaps. With only position, velocity, attitude and the first arm
// enabled, the arm gets index 3, the count is 4 and the error state has 12 elements. Call it again
// after changing an enable flag, since indices and matrix sizes must agree.
bool AntCalEkf::filter_init_structure() {
    StateIndices index;
    index.fill(absent_state_block);
    state_block_count = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        if (block_enabled[k] != 0) {
            index[k] = state_block_count++;
        } else {
            // Nothing here turns the flag back on, so a block enabled again later needs it set by
            // the caller.
            correct_block[k] = 0;
        }
    }
    state_block_index = state_vec_of(index);
    // A measurement needs the state it observes.
    if (block_enabled[block_pos] == 0) meas_enabled[meas_pos1] = meas_enabled[meas_pos2] = 0;
    if (block_enabled[block_vel] == 0) meas_enabled[meas_vel1] = meas_enabled[meas_vel2] = 0;

    proc_block_index = ekf_err_proc_noise_vec{};
    // One block for accelerometer noise and one for gyro noise, whichever states are enabled, so Q
    // is 6 x 6.
    proc_block_count = 2;

    meas_block_index = ekf_err_meas_vec{};
    meas_block_count = 0;
    // Numbers a receiver's blocks, position before velocity, and clears its used flag if it has
    // none. If receiver 1 gives velocity only and receiver 2 both, the indices are 0, then 1 and
    // 2.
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
    // Noise blocks share the measurement numbering, because filter_update adds R_obs to H P H^T
    // element by element.
    obs_block_index = meas_block_index;
    obs_block_count = meas_block_count;

    return ekf_workspace_init(ekf_workspace, 3u * state_block_count, 3u * meas_block_count, 0,
                              3u * proc_block_count, 3u * obs_block_count);
}

// True means that an epoch is due, not that the step succeeded: a failed propagation is only
// counted.
bool AntCalEkf::filter_minor(std::uint64_t slot) {
    if (buffer == nullptr) return false;
    AntCalSampleMinorCycle& cycle = buffer->minor.samples[slot];
    if (!minor_cycle_propagate(cycle, buffer->minor.times.data[slot], earth))
        ++skipped_minor_cycles;
    return epoch_time >= next_epoch_time;
}

}  // namespace AntCal
