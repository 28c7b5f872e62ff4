#pragma once
// The record that an outside caller fills to start a calibration run and then polls for state,
// progress, texts and results. Its memory layout is fixed because the caller compiles against
// it: offsets in the comments are bytes from the start, little-endian, natural alignment; the
// reserved bytes are neither read nor written by the calibration.

#include <cstddef>
#include <cstdint>

#include "antcal/ekf/arm_limits.h"

namespace AntCal {

struct AntLeverCalSettings {
    enum class InitMode : uint8_t {
        Automatic = 0,       // levelled at rest, heading from the GNSS velocity driving straight
        DeviceAttitude = 1,  // the device filter's Euler angles once their sigmas are small
        UserAttitude = 2,    // heading (and roll and pitch when asked) from `user_attitude`
        RecordOnly = 3,      // record data only, never calibrate
    };

    const void* source;  // 0: live run: the host's device object; recorded run: the path
    uint8_t live;        // 8
    uint8_t stop;        // 9: stop request, read once per pass of each phase
    uint8_t reserved_10[6];
    double user_attitude[3];           // 16: roll, pitch, heading, deg
    double user_attitude_sigma[3];     // 40: deg
    double arm1_prior[3];              // 64: m, vehicle frame
    double arm2_prior[3];              // 88
    double arm1_prior_sigma[3];        // 112
    double arm2_prior_sigma[3];        // 136
    double accel_bias_prior[3];        // 160: m/s²
    double gyro_bias_prior[3];         // 184: rad/s
    double accel_bias_prior_sigma[3];  // 208
    double gyro_bias_prior_sigma[3];   // 232
    InitMode init_mode;                // 256
    uint8_t user_roll_pitch;           // 257
    uint8_t arrival_order;             // 258
    uint8_t ordered_replay;            // 259
    uint8_t save_priors;               // 260
    uint8_t load_priors;               // 261
    uint8_t record_run_files;          // 262
    uint8_t full_rate;                 // 263
    uint8_t gnss1_enabled;             // 264
    uint8_t gnss2_enabled;             // 265
    uint8_t reserved_266[6];
    int32_t state;     // 272: 1 loading, 2 initialising, 3 calibrating; final code after
    uint8_t started;   // 276
    uint8_t finished;  // 277
    uint8_t reserved_278[2];
    float progress;           // 280
    char status_text[128];    // 284
    char guidance_text[128];  // 412
    // 540: publication counter of the texts and result vectors; odd while the worker writes
    // them (see record_access.h). The rest stays reserved.
    uint32_t publication;
    uint8_t reserved_544[96];
    double elapsed_time;       // 640
    double imu_interval_mean;  // 648
    double imu_interval_std;   // 656
    uint8_t gnss1_fix_type;    // 664
    uint8_t reserved_665[7];
    double gnss1_interval_mean;  // 672
    double gnss1_interval_std;   // 680
    uint8_t gnss2_fix_type;      // 688
    uint8_t reserved_689[7];
    double gnss2_interval_mean;  // 696
    double gnss2_interval_std;   // 704
    // 712: what the calibration phase made of its epochs, in bytes the caller's layout leaves
    // free: the epochs due since it started, those updated, those closed without an update
    // (among them the updates the filter refused), and the elapsed time of the last update.
    uint32_t epochs_due;       // 712
    uint32_t epoch_updates;    // 716
    uint32_t failed_updates;   // 720
    uint32_t refused_updates;  // 724
    double last_update_time;   // 728: s, as elapsed_time
    // 736: a hole in the IMU data that ended the run (a pause of the link or the logger, or
    // time stamps that step forward): where it starts, as elapsed_time, and how long it is;
    // both 0 when there was none.
    double imu_gap_at;      // 736: s
    double imu_gap_length;  // 744: s
    // 752: the limits that scaled the lever arms at the last update (arm_limit_baseline,
    // arm_limit_length); a run ends on them as a failure, since its arms are the limit's.
    uint8_t arm_limits;  // 752
    uint8_t reserved_753[7];
    double arm1[3];              // 760
    double arm2[3];              // 784
    double arm1_sigma[3];        // 808
    double arm2_sigma[3];        // 832
    double accel_bias[3];        // 856
    double gyro_bias[3];         // 880
    double accel_bias_sigma[3];  // 904
    double gyro_bias_sigma[3];   // 928
    // 952: the IMU's turn about the vertical in the vehicle (deg, positive to the right) that the
    // drive showed, in bytes the caller's layout leaves free; not a number while the drive has
    // not shown it, and where the IMU's x axis stands nearer the vertical than the level.
    double imu_turn;     // 952
    uint8_t arm1_valid;  // 960
    uint8_t arm2_valid;  // 961
};

// Bits of `arm_limits`: the baseline limit (5 m between the antennas) and the arm length limit
// (10 m from the IMU) scaled the arms.
inline constexpr uint8_t arm_limit_baseline = arm_limits::kHitBaseline;
inline constexpr uint8_t arm_limit_length = arm_limits::kHitLength;

// The engine's name for the same record.
using AntLeverCal_Internal_Settings = AntLeverCalSettings;

static_assert(offsetof(AntLeverCalSettings, live) == 8);
static_assert(offsetof(AntLeverCalSettings, user_attitude) == 16);
static_assert(offsetof(AntLeverCalSettings, gyro_bias_prior_sigma) == 232);
static_assert(offsetof(AntLeverCalSettings, init_mode) == 256);
static_assert(offsetof(AntLeverCalSettings, gnss2_enabled) == 265);
static_assert(offsetof(AntLeverCalSettings, state) == 272);
static_assert(offsetof(AntLeverCalSettings, progress) == 280);
static_assert(offsetof(AntLeverCalSettings, status_text) == 284);
static_assert(offsetof(AntLeverCalSettings, guidance_text) == 412);
static_assert(offsetof(AntLeverCalSettings, publication) == 540);
static_assert(offsetof(AntLeverCalSettings, elapsed_time) == 640);
static_assert(offsetof(AntLeverCalSettings, gnss1_fix_type) == 664);
static_assert(offsetof(AntLeverCalSettings, gnss1_interval_mean) == 672);
static_assert(offsetof(AntLeverCalSettings, gnss2_fix_type) == 688);
static_assert(offsetof(AntLeverCalSettings, gnss2_interval_std) == 704);
static_assert(offsetof(AntLeverCalSettings, epochs_due) == 712);
static_assert(offsetof(AntLeverCalSettings, last_update_time) == 728);
static_assert(offsetof(AntLeverCalSettings, imu_gap_at) == 736);
static_assert(offsetof(AntLeverCalSettings, imu_gap_length) == 744);
static_assert(offsetof(AntLeverCalSettings, arm_limits) == 752);
static_assert(offsetof(AntLeverCalSettings, arm1) == 760);
static_assert(offsetof(AntLeverCalSettings, gyro_bias_sigma) == 928);
static_assert(offsetof(AntLeverCalSettings, imu_turn) == 952);
static_assert(offsetof(AntLeverCalSettings, arm1_valid) == 960);
static_assert(offsetof(AntLeverCalSettings, arm2_valid) == 961);

}  // namespace AntCal
