#pragma once
// One calibration run on an engine: the calibration EKF, its initialisation stages, the
// initialisation and calibration phases, the driving guidance and the record's progress and
// quality fields. The worker builds one per engine and drives it phase by phase; the EKF's work
// space is freed by `cleanup` before the engine is destroyed.

#include <cstdint>
#include <string>

#include "antcal/calibration/imu_turn.h"
#include "antcal/ekf/calibration_ekf.h"
#include "antcal/engine/engine.h"

namespace AntCal {

// Attitude handed from the attitude stage to the location stage (degrees).
struct AntCalInitAttitude {
    double angles_deg[3] = {0.0, 0.0, 0.0};  // roll, pitch, yaw
    double sigma_deg[3] = {0.0, 0.0, 0.0};
    bool yaw_done = false;
    bool roll_pitch_done = false;
};

// The location stage's solution.
struct AntCalInitLocation {
    double position[3] = {0.0, 0.0, 0.0};
    double velocity[3] = {0.0, 0.0, 0.0};
    double attitude[9] = {};
    double position_sigma = 0.0;
    double velocity_sigma = 0.0;
    double attitude_sigma = 0.0;
};

// The receivers' velocity summary that the attitude stage works from.
struct AntCalGnssVelocitySummary {
    double speed = 0.0;     // x
    double accuracy = 0.0;  // y
    double north = 0.0;     // vN
    double east = 0.0;      // vE
};

// Week number and time of week of a GPS time in seconds, valid flags 3.
zeb::data_shared::GpsTimestamp gps_timestamp_of(double t);

// Why the calibration phase failed; the worker names it in the record's final text.
enum class CalibrationFault {
    none,
    stalled,        // an epoch's receiver data stopped coming
    diverged,       // the estimate or its covariance is no longer sound
    gnss_lost,      // no usable receiver sample for longer than the IMU data held
    time_reversed,  // the recording's time ran backwards: it is not one drive
    few_updates,    // most epochs ended without an update
    disconnected,   // the device dropped off the link before the drive was over
    imu_gap,        // the IMU data has a hole longer than the calibration bridges
    arm_limit,      // the arms at the end were scaled by a limit: they are the limit's
    imu_turned,     // the drive shows the IMU turned in the vehicle: its axes are not the vehicle's
};

// The most IMU periods one minor cycle may span: up to four lost samples are bridged, each
// taken to repeat the one that arrives after them; a longer hole in the IMU data (a pause of
// the link or the logger, time stamps stepped forward) would carry the inertial solution across
// motion that was never measured.

inline constexpr double kMaxBridgedImuPeriods = 5.0;

class AntCalRun {
  public:
    explicit AntCalRun(AntLeverCal_Internal& engine);
    ~AntCalRun();
    AntCalRun(const AntCalRun&) = delete;
    AntCalRun& operator=(const AntCalRun&) = delete;

    // --- phases ---
    bool init_devices(bool& stopped, bool& no_gnss);
    // Fails with `fault` naming why: an epoch's receiver data that can no longer arrive, an
    // estimate that is no longer sound, a gap in the receivers' measurements longer than the
    // IMU data held, time that runs backwards, or most epochs without an update.
    bool calibrate(bool& stopped, CalibrationFault& fault);
    void update_quality_stats(double unused = 0.0);
    // Frees the EKF's work space.
    void cleanup();

    // --- initialisation stages ---
    bool filter_init_devices(std::uint8_t init_mode);
    bool filter_init_attitude(AntCalInitAttitude& attitude, std::uint8_t init_mode,
                              const double user_attitude[3], const double user_sigma[3],
                              bool user_roll_pitch);
    bool filter_init_attitude_pitch_roll(double& pitch, double& roll, double& pitch_sigma,
                                         double& roll_sigma, double speed);
    bool filter_init_attitude_heading(double& yaw, double& yaw_sigma, double speed, double accuracy,
                                      double north, double east);
    bool filter_init_location(AntCalInitLocation& out, const AntCalInitAttitude& attitude);
    bool filter_init_location_corr(double position[3], double velocity[3], double& position_sigma,
                                   double& velocity_sigma, const AntCalSampleGNSS& sample,
                                   const AntCalSampleTime& sample_time, const double attitude[9],
                                   const double gravity[3], const double arm[3],
                                   const double arm_sigma[3]);
    void filter_init_finalize(const AntCalInitLocation& location);
    bool filter_init();
    AntCalGnssVelocitySummary gnss_velocity_summary() const;

    // --- output records (only while run files are recorded) ---
    void filter_write(std::uint64_t slot, bool updated);
    void filter_write_ins(std::uint64_t slot, bool with_uncertainty);
    void filter_write_ins_unc(std::uint64_t slot, const double c_nb[9]);
    void filter_write_settings(std::uint64_t slot, double t);
    void filter_write_residual();
    // Writes the rest of `solution` to the run's ".solution.bin" and closes it; false, with
    // `error` naming the file, when it cannot be written.
    bool write_solution_file(std::string& error);
    // Appends the solution's whole minor cycles to ".solution.bin" (created at the first
    // append) and lets them go.
    void append_solution();
    bool writing() const;

    // --- the IMU's axes against the vehicle's motion ---
    // Pitched beyond this (deg), the IMU's x axis stands nearer the vertical than the level.
    static constexpr double kMostPitchOfALevelXAxisDeg = 45.0;
    // Adds a minor cycle's IMU step to the estimate of the IMU's turn.
    void note_vehicle_motion(std::uint64_t slot);
    // Adds the receivers' velocity of the pending epoch, when both samples are measurements.
    void note_receiver_motion();
    // True, with `failure_text` naming it, when the drive shows the IMU turned in the vehicle.
    bool imu_axes_not_vehicle();
    ImuTurnEstimate imu_turn;

    // --- guidance ---
    bool filter_feedback(std::uint64_t slot);
    // Yaw increment of a minor cycle: its bias-compensated delta theta about the vehicle's z.
    double yaw_increment(std::uint64_t slot) const;

    AntLeverCal_Internal& engine;
    AntLeverCal_Internal_Settings& record;
    AntCalBuffer& buffer;
    AntCalEkf ekf;
    // The calibration's own solution in the device filter's series; kept apart from the run's
    // recording, whose filter series hold the device's own samples.
    ZEB_Data solution;
    AppendingRecording solution_file;

    std::uint64_t processed_minor_index = 0;
    std::uint64_t gnss1_missed_epochs = 0, gnss2_missed_epochs = 0;

    double right_turn_sum = 0.0;
    double left_turn_sum = 0.0;
    double turn_target = 6.283185307179586;
    double turn_imbalance_limit = 1.5707963267948966;
    double straight_rate_limit = 0.017453292519943295;
    double straight_window = 4.0;
    std::uint8_t turn_amount_check = 1, turn_balance_check = 1, straight_line_check = 1;

    // Epochs that closed with an update, and without one (no usable receiver sample, or an
    // update the filter refused: ekf.refused_updates).
    std::uint64_t updates = 0;
    std::uint64_t failed_updates = 0;
    // GPS time of the last epoch updated; the calibration's start before the first.
    double last_update_time = 0.0;
    // Epochs due since the calibration started, by the newest minor cycle's time.
    std::uint64_t epochs_due() const;

    // The hole in the IMU data that ended the run: where it starts (drive time of the sample
    // before it) and how long it is; zero when there was none.
    double imu_gap_at = 0.0, imu_gap_length = 0.0;
    // The final text of a failure that needs more than a fixed text (a hole in the IMU data,
    // time that ran backwards, priors beyond the arms' limits, an estimate held at them); empty
    // for the others.
    std::string failure_text;
    // Set when the initialisation ended while its levelling still waited for the vehicle to
    // stand still: the drive had no rest to level at.
    bool no_rest_to_level = false;
    // The levelling runs only once the devices' stage has passed (30 s of IMU data and 2 s of
    // receiver solutions), on the rest of the moment: a rest at the start must last until then.
    // How long the drive stood still from its start, and the drive time at which the levelling
    // could first run (s).
    double rest_at_start_s = 0.0;
    double levelling_from_s = 0.0;
    bool rest_at_start_over = false;
    // Whether the vehicle stands still as the levelling wants it: the receivers' speed and the
    // IMU's specific force over the last 4 s within its limits.
    bool still_enough_to_level() const;
    // Follows the rest at the start of the drive, pass by pass, until the vehicle first moves.
    void note_rest_at_start();

  private:
    // What one pass of the calibration phase came to.
    enum class EpochOutcome {
        waiting,
        processed,
        stalled,
        diverged,
        feedback_failed,
        gnss_lost,
        time_reversed,
        imu_gap
    };
    // What a receiver holds for the pending epoch.
    enum class EpochSample {
        measurement,  // a usable sample, in `slot`
        none,         // none that is usable, and none can still come
        pending,      // nothing yet
    };
    // Steps 5 to 8 of a pass: the pending epoch's batch of minor cycles, once its receiver
    // samples are in or can no longer come.
    EpochOutcome calibration_pass();
    EpochSample epoch_sample(int receiver, std::uint64_t& slot) const;
    // Minor cycle l from its predecessor p: propagation, and the epoch update when l closes it
    // (or, without a measurement, the covariance carried over the epoch).
    EpochOutcome process_minor_cycle(std::uint64_t p, std::uint64_t l, bool measured);
    // The record's counts of the epochs and their updates, from the calibration phase on.
    void publish_update_counts();
    // Whether the newest minor cycle closes a hole in the IMU data too long to bridge; notes it
    // in the record and in `failure_text` (whose first words `prefix` gives) when it does.
    bool imu_gap_at_newest(const char* prefix);
    // Whether the newest minor cycle is stamped before the one before it, or so soon after it
    // that it falls short of the IMU's pace (AntCalBuffer::interval_short_of_pace): the device's
    // clock stepped back, and the data after the step is not the same stretch of time as the
    // data before it. Names the step on the debug channel and sets `failure_text` (whose first
    // words `prefix` gives) when it is.
    bool time_stepped_back_at_newest(const char* prefix);
    // Refuses priors whose arms the EKF would scale at once: false, with the failure text.
    bool arm_priors_within_limits();
    // Withdraws the arms from the record: a failed run gives no result.
    void withdraw_arms();
    bool calibrating = false;
    void progress_step(float target, float& shown);
    void publish_texts();
    void publish_results();
    std::uint64_t newest_minor() const { return sample_time_newest_slot(buffer.minor.times); }
};

}  // namespace AntCal
