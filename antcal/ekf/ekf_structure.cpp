// Block structure and work space of the calibration EKF, the minor-ring look-up and the
// IMU-rate step.

#include <algorithm>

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

bool minor_ring_locate(AntCalMinorRingPlace& place, const AntCalMinorRing& ring, double t,
                       double window) {
    if (ring.count == 0 || ring.capacity == 0) return false;
    const std::uint64_t n = std::min(ring.count, ring.capacity);
    const std::uint64_t oldest = (ring.count + ring.capacity - n) % ring.capacity;
    const double e = ring.times[(ring.count + ring.capacity - 1) % ring.capacity].time;
    double b = ring.times[oldest].time_prev;
    if (window > 0.0) b = e - std::min(e - b, window);
    if (t > e || t < b) return false;

    std::uint64_t lo = 0;
    std::uint64_t hi = n - 1;  // the newest entry's time is at or after t
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (ring.times[(oldest + mid) % ring.capacity].time >= t) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    const std::uint64_t slot = (oldest + lo) % ring.capacity;
    const AntCalSampleTime& entry = ring.times[slot];
    place.index = slot;
    place.time = t;
    place.fraction =
        entry.time > entry.time_prev ? (t - entry.time_prev) / (entry.time - entry.time_prev) : 1.0;
    return true;
}

bool AntCalEkf::filter_minor(std::uint64_t slot) {
    AntCalSampleMinorCycle& cycle = minor_ring.cycles[slot];
    if (!minor_cycle_propagate(cycle, minor_ring.times[slot], earth)) ++skipped_minor_cycles;
    return epoch_time >= next_epoch_time;
}

}  // namespace AntCal
