#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/brantel_dev/filter/clock_fit.h"
#include "sim/brantel_dev/filter/filter_settings.h"
#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/brantel_dev/filter/nav_state.h"
#include "sim/brantel_dev/filter/sensor_input.h"
#include "sim/brantel_dev/filter/state_at_time.h"
#include "sim/brantel_dev/filter/summary_buffer.h"
#include "sim/brantel_dev/filter/variable_type.h"
#include "sim/monitors/gnss_disagreement.h"
#include "sim/monitors/levelling_lean.h"
#include "sim/monitors/standing_drift.h"
#include "sim/monitors/uncovered_earth_rate.h"
#include "sim/navigation/absorbing_square_root_filter.h"
#include "sim/navigation/ring_buffer.h"

namespace brantel_dev {

// The navigation filter of brantel_dev. A plain value object: fixed-size members only, no heap,
// no virtual operations, no threads. The adapter feeds it one IMU sample and the step's aiding
// samples, then calls imu_step and update_step once per 10-ms step.
class BrantelNavFilter {
  public:
    using HistoryRing = StateHistory;

    static constexpr std::int64_t status_step_ns = 10'000'000;
    static constexpr std::int64_t degraded_limit_ns = 5'000'000;
    static constexpr std::int64_t reset_degraded_time_ns = 10'000'000'000;
    static constexpr std::int64_t pressure_gnss_timeout_ns = 10'000'000'000;

    // --- members in the filter's order ---
    Navigation::AbsorbingSquareRootFilter<64> estimator;
    TimeSyncRing time_sync_ring;
    ClockFit clock_fit;
    // Written by the epoch; nothing in this build reads them.
    SummaryBuffer<AidingSummaryEntry> aiding_summary;
    SummaryBuffer<FramePoseOutput> frame_pose_output;
    SummaryBuffer<FrameSigmaOutput> frame_sigma_output;
    std::uint8_t running = 1;
    std::uint8_t corrections_pending = 0;
    std::uint8_t reset_requested = 0;
    // A receiver position ended a loss that had left the filter far beyond its sigmas: a new
    // alignment on the receivers waits for a speed and a turn that would not lean its levelling,
    // and keeps the heading the filter held (a heading given was the start's), or takes it from
    // their course where there was none.
    bool realign_after_loss_pending = false;
    bool heading_from_course_after_loss = false;
    // A new alignment after a course taken backing levels on its first epoch; the receivers'
    // speeds about that epoch, which come after it, judge whether the vehicle's speed changed
    // under it. `levelling_to_time`: the alignment is asked for and has yet to level;
    // `levelled_at_s`: when it levelled, until judged (negative: nothing to judge);
    // `levelled_tilt_sigma_rad`: the levelling's own tilt sigma; `realign_after_leaned_levelling`:
    // judged leaned beyond it, a new alignment waits for a steady speed.
    bool levelling_to_time = false;
    double levelled_at_s = -1.0;
    double levelled_tilt_sigma_rad = 0.0;
    bool realign_after_leaned_levelling = false;
    // The heading the new alignment keeps: yaw from north at the vehicle and its one-sigma.
    struct KeptHeading {
        double yaw_rad;
        double sigma_rad;
    };
    std::optional<KeptHeading> heading_through_loss;
    // The biases the receivers taught the filter before that loss; the new alignment starts
    // from them.
    struct LearntBiases {
        Vector3 accel_m_s2;
        Vector3 gyro_rad_s;
    };
    std::optional<LearntBiases> biases_before_loss;
    std::uint8_t epoch_pending = 0;
    std::uint8_t reset_stage = 0;
    std::uint8_t epoch_stage = 0;
    std::uint32_t step_count = 0;
    std::uint32_t epoch_interval_steps = 0;
    std::uint32_t history_interval_steps = 0;
    FilterSettings configured;
    FilterSettings in_use;
    NavSolution current;
    NavSolution epoch;
    std::int64_t epoch_time_ns = 0;
    std::int64_t epoch_interval_ns = 0;
    SensorInput live;
    SensorInput epoch_input;
    NavSolution corrections;
    HistoryRing solution_history;
    HistoryRing correction_history;
    HistoryRing epoch_solution_history;
    HistoryRing epoch_correction_history;
    FilterSettings defaults;
    std::int64_t degraded_time_ns = 0;
    // The whitened post-fit residual (north, east) of the last gravity-tilt factor; only
    // construction empties it, and the output writes its linear-acceleration row from then on.
    Navigation::RingBuffer<std::array<double, 2>, 1> gravity_residual_ring;
    // Fed by the GNSS position and velocity factors and the course alignment, read by the
    // output alone.
    Navigation::ReceiverAgreement receiver_agreement =
        Navigation::ReceiverAgreement::as_brantel_dev_judges();
    // The receivers' speeds while a course taken backing waits for a new alignment: the device
    // levels at once, so the alignment is called for only while the vehicle's speed is steady.
    Navigation::ReceiverAccelerationWatch realignment_speeds;
    // Fed by the GNSS position and velocity factors, read by the output alone: the Earth rate the
    // strapdown leaves out, as brantel_gnss_ins_dev's does.
    Navigation::UncoveredEarthRate uncovered_earth_rate;
    // Fed by the GNSS position factors and the IMU steps, read by the output alone: the
    // solution's drift from where the receivers last saw the vehicle stand.
    Navigation::StandingDrift standing_drift;
    // The solution's one-sigma horizontal uncertainty (m), which the Earth rate's displacement is
    // held against.
    static double horizontal_sigma_m(const Vector3& position_sigma);

    // --- settings ---
    // Step intervals (20 for the epoch, 5 for the history), then the defaults.
    void initialize_parameters();
    // Defaults into `defaults`, then `configured` and `in_use`.
    void set_default_parameters();
    // At the epoch hand-over: derived settings, vibration time constant, adaptive level,
    // gravity-tilt and pressure switches of `in_use`.
    void apply_adaptive_level();

    // --- status ---
    // Local gravity and the reference position from the local frame, then the status word.
    void update_reference_and_status();
    void update_filter_status();

    // --- the steps ---
    void imu_step(std::int64_t step_time_ns);
    void update_step();

    // --- IMU-rate work, in the order imu_step runs it ---
    // One stage of the five-step reset; `running` is 0 until the last stage.
    void staged_reset();
    // The last epoch's corrections folded into the solution, when they are pending.
    void apply_corrections();
    void apply_bias_and_frame_corrections();
    // Levelling, initial heading and one strapdown step of the solution and of `epoch_delta`.
    void propagate_strapdown();
    // Whether the turn over `epoch_delta` would lean a levelling on it (the receivers' speed
    // times the turn rate: the rule the other BRANTEL build waits by), and the speed they last
    // gave (negative before any).
    bool turning_too_fast_to_level() const;
    // A known receiver speed that neither changes nor turns so as to lean a levelling.
    bool steady_enough_to_level() const;
    // One IMU step's watch for the moments to align afresh on the receivers (`time_s` that of
    // the step): after a course taken backing, and after a far loss.
    void watch_for_realignment(double time_s, const Navigation::ImuSample& input);
    void realign_after_a_course_taken_backing();
    void realign_after_a_far_loss();
    void judge_levelling_after_course_taken_backing(double time_s);
    // Asks for a new alignment whose levelling the receivers' speeds about it will judge.
    void realign_on_a_course();
    // The heading the filter holds now, north at the vehicle, for a new alignment to keep.
    std::optional<KeptHeading> heading_to_keep() const;
    double receiver_speed() const;
    // The receivers' speed is under the one their noise at rest reaches.
    bool vehicle_stands() const;
    void initialise_from_heading_and_vehicle_velocity();
    void run_alignment();
    void initialise_heading_from_magnetometer();
    void initialise_altitude_references();

    // --- epoch read-out: the solved estimates into `corrections`, the frames' upkeep ---
    void read_navigation_corrections();
    void read_bias_and_frame_corrections();
    void update_local_frames();

    // --- the state at an aiding sample's time t (internal ns), from the epoch histories ---
    HistoryBracket find_history_bracket(std::int64_t t) const {
        return brantel_dev::find_history_bracket(epoch_solution_history, t);
    }
    VectorEstimate3 position_at_time(std::int64_t t) const {
        return brantel_dev::position_at_time(epoch_solution_history, epoch_correction_history, t);
    }
    VectorEstimate3 velocity_at_time(std::int64_t t) const {
        return brantel_dev::velocity_at_time(epoch_solution_history, epoch_correction_history, t);
    }
    VectorEstimate3 angular_rate_at_time(std::int64_t t) const {
        return brantel_dev::angular_rate_at_time(epoch_solution_history, t);
    }
    AttitudeEstimate attitude_at_time(std::int64_t t) const {
        return brantel_dev::attitude_at_time(epoch_solution_history, epoch_correction_history, t);
    }
    Navigation::Heading heading_at_time(std::int64_t t) const {
        return brantel_dev::heading_at_time(epoch_solution_history, epoch_correction_history, t);
    }

    // --- clock ---
    void fit_gps_clock() { brantel_dev::fit_gps_clock(time_sync_ring, clock_fit); }
    std::int64_t gps_to_internal(std::int64_t gps_ns) const {
        return gps_to_internal_ns(clock_fit, gps_ns);
    }
    std::int64_t internal_to_gps(std::int64_t internal_ns) const {
        return internal_to_gps_ns(clock_fit, internal_ns);
    }

    // --- solution read-outs at internal time t (ns), extrapolated from the current step ---
    VectorEstimate3 solution_position_ecef_at(std::int64_t t) const;
    Llh solution_position_llh_at(std::int64_t t) const;
    VectorEstimate3 solution_velocity_ecef_at(std::int64_t t) const;
    VectorEstimate3 solution_velocity_ned_at(std::int64_t t) const;
    AttitudeEstimate solution_attitude_at(std::int64_t t) const;

    // --- the epoch update's parts, in the order update_step runs them ---
    // True when the last solve estimated a variable of this type (any index, any time).
    bool variable_exists(VariableType type) const;
    // Links the previous epoch's variables to this epoch's and marginalises the old ones.
    void add_process_factors();
    // Marginalises every variable that no process factor carried to this epoch's time.
    void marginalise_orphans();
    void add_bias_priors();
    void create_sensor_aiding_variables();
    void create_aiding_variables();
    void create_magnetometer_variables();
    void add_frame_rotation_variables(std::uint8_t id);
    void add_frame_offset_variables(std::uint8_t id);
    void add_frame_variables(std::uint8_t id);
    void add_pressure_bias_variable();
    void add_accel_bias_prior();
    void add_aiding_factors();
    void remove_silent_frame_variables();
    void write_frame_outputs();

    // --- aiding factors: one factor per queued sample, at most ---
    void gnss_position_llh_update(const QueuedLlh& sample, bool enable);
    void position_aided(std::int64_t t, double cos_latitude, const Vector3& residual,
                        const Vector3& sample_sigma, const Vector3& filter_sigma);
    void gnss_position_ecef_update(const QueuedLlh& sample, bool enable);
    void gnss_velocity_ned_update(const QueuedVector& sample, bool enable);
    void gnss_velocity_ecef_update(const QueuedVector& sample, bool enable);
    void vehicle_velocity_update(const QueuedVector& sample, bool enable);
    void external_heading_update(const QueuedHeading& sample, bool enable);
    void magnetometer_update(const QueuedVector& sample, bool enable);
    void pressure_update(const QueuedScalar& sample, bool enable);
    void gravity_tilt_update(bool enable);
    void angular_zupt_update(bool enable);

    // Which aiding rings received more samples in the last epoch than they hold, one bit per
    // ring in SensorInput's order; taken at the hand-over, before the copy restarts the counts.
    std::uint16_t epoch_input_overflow = 0;

  private:
    void advance_epoch_stage();
    // The estimate of the variable (type, index) at the time of the epoch snapshot; null when
    // the last solve has none.
    const Navigation::TimedVariableEstimate* estimate_at_epoch(VariableType type,
                                                               std::uint16_t index) const;
    VectorEstimate3 velocity_at(std::int64_t t) const;
};

}  // namespace brantel_dev
