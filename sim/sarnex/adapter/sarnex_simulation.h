#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "sim/frame/inertial_simulation.h"
#include "sim/frame/plugin_export.h"
#include "sim/frame/withheld_outputs.h"
#include "sim/monitors/agreement_span.h"
#include "sim/monitors/contradicted_fix.h"
#include "sim/monitors/disagreeing_pull.h"
#include "sim/sarnex/adapter/gnss_gate_refusals.h"
#include "sim/sarnex/adapter/gnss_translation.h"
#include "sim/sarnex/adapter/heading_confirmation_feed.h"
#include "sim/sarnex/adapter/run_clock.h"
#include "sim/sarnex/adapter/standing_drift_feed.h"
#include "sim/sarnex/adapter/tilt_at_rest_feed.h"
#include "sim/sarnex/adapter/velocity_across_body_feed.h"
#include "sim/sarnex/adapter/vertical_gyro_lean_feed.h"
#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/navigator/history_ring.h"
#include "sim/sarnex/navigator/navigation_frame.h"
#include "sim/sarnex/navigator/strapdown_state.h"
#include "sim/sarnex/records/aiding_records.h"
#include "sim/sarnex/records/filter_configuration.h"
#include "sim/sarnex/records/inertial_data_bus.h"
#include "sim/sarnex/records/navigator_feedback.h"
#include "sim/sarnex/records/navigator_solution.h"
#include "sim/sarnex/records/simulation_output.h"

class ZEB_Data;

// The simulation class of sarnex_1103 and sarnex_1102: replays a recording through the SARNEX
// models in fixed 0.01-s steps and appends what the filter would have output. Every model state
// lives inside the object; runs of two objects of one loaded plug-in must not overlap, because
// the GNSS engine's inputs are module-level storage of the plug-in.
class ZEB_PLUGIN_EXPORT SarnexSimulation : public InertialSimulation {
  public:
    // Exported with the class for outside callers; nothing in the plug-in reads them.
    static const std::uint16_t MIN_DA_DIFF_LEVER_ARM_CM;  // 25 cm
    static const std::uint16_t MAX_DA_DIFF_LEVER_ARM_CM;  // 500 cm
    static const double MIN_EPOCH_INTERVAL;               // 0.1 s
    static const std::uint8_t USED;                       // 2

    SarnexSimulation();
    SarnexSimulation(const SarnexSimulation& other) = default;
    SarnexSimulation& operator=(const SarnexSimulation& other) = default;
    ~SarnexSimulation() override;

    bool initialize() override;
    bool reset() override;
    bool run(ZEB_Data& in, ZEB_Data& out, const std::function<void(double)>& progress) override;
    SimulationType sim_type() override;
    // "SARNEX (<build name>)": the one thing the two builds do not share.
    const char* sim_name() override;
    bool is_data_sufficient(ZEB_Data& data) override;

    bool is_initialized() const { return initialized; }
    // What `run` does before its first step: reset, settings, the copied series, the start
    // stamp. Returns the number of steps the start and stop times allow; raises
    // std::runtime_error when the recording holds no time stamp at or after the start.
    std::uint64_t start_run(ZEB_Data& in, ZEB_Data& out);
    bool step(ZEB_Data& in, ZEB_Data& out);
    // True once a step has passed the stop time or the recording's last time stamp.
    bool run_over() const;

    // Every error names the section and the key: the JSON library's for a value of the wrong
    // kind, std::invalid_argument for one beyond what the key can mean.
    void set_simulation_settings();
    bool translate_sensor_input_data(ZEB_Data& in);
    void apply_user_bias_and_scaling(sarnex::InertialDataBus& data_bus) const;
    bool translate_filter_output_data(ZEB_Data& out, const sarnex::SimulationOutput& result) const;
    // Neither the receivers' velocity contradicts the navigation nor does it follow, or has yet
    // to show itself back from, positions it had gated as far off.
    bool outputs_trusted() const;
    // The rule that withholds the outputs of `result` (its key, sim/monitors/rule_keys.h): a
    // levelling waiting for a turn to ease, else the device's condition and warnings, else the
    // first monitor, in the order of the build's rule list, that holds them; null when none.
    const char* withholding_rule(const sarnex::SimulationOutput& result) const;
    void apply_simulation_rules();
    void update_noise_models_with_vibration_estimates();
    bool is_gnss_dual_antenna_offset_valid() const;

    // The time of the index-th time stamp of the sensor set (the GPS time stamps, else the
    // sensor's own); false and t unchanged when there is no such stamp.
    static bool time_at(ZEB_Data& store, std::uint64_t index, double& t);

    // Read-only views for callers and tests.
    const sarnex::FilterConfiguration& filter_configuration() const { return filter_config; }
    const sarnex::InertialDataBus& data_bus() const { return bus; }
    const sarnex::SimulationOutput& simulation_output() const { return output; }
    // Which rule withheld each output of the last run (SimWithheldBy).
    const WithheldOutputs& withheld_outputs() const { return withheld; }
    const sarnex::HistoryRingState& history() const { return history_state; }
    const sarnex::NavFilterState& filter_state() const { return *nav_filter; }
    const sarnex::CorrectionRecord& last_correction() const { return correction; }
    // The GNSS sets the next epoch reads (the GNSS translation fills them).
    sarnex::EpochMeasurements& measurements_for_next_epoch() { return epoch_measurements; }
    const sarnex::SensorAidingRecords& sensor_aiding() const { return aiding_sensors; }
    const sarnex::NavigatorSolution& solution_for_gnss() const { return navigator_solution; }
    const sarnex::GnssEngineState& gnss_engine_state() const { return gnss_engine; }
    const sarnex::GnssAdapterStorage& gnss_inputs() const { return gnss_storage; }
    std::uint64_t steps_taken() const { return step_count; }
    double simulation_time() const { return sim_time; }
    double start() const { return start_time; }
    double stop() const { return stop_time; }
    std::uint64_t epochs_run() const { return epoch_count; }
    const std::array<double, 3>& user_accel_scale_factors() const { return user_accel_scale; }
    const std::array<double, 3>& user_gyro_scale_factors() const { return user_gyro_scale; }
    const std::array<double, 3>& user_accel_biases() const { return user_accel_bias; }
    const std::array<double, 3>& user_gyro_biases() const { return user_gyro_bias; }
    const std::array<double, 9>& imu_transform() const { return imu_data_transform; }
    double imu_delay_s() const { return imu_delay; }
    bool outage_enabled() const { return gnss_outage_enabled; }
    double outage_start() const { return gnss_outage_start; }
    double outage_duration() const { return gnss_outage_duration; }
    std::array<bool, 8> gnss_exclusions() const {
        return {exclude_receiver_1, exclude_receiver_2, exclude_receiver_3, exclude_gps,
                exclude_glonass,    exclude_galileo,    force_autonomous,   sbas_disable};
    }

  protected:
    // The settings' sections, in the device's order of keys.
    void apply_simulation_keys();
    void apply_sensor_keys();
    void apply_filter_keys();
    void apply_coupling_and_error_state_keys();
    void apply_user_sensor_keys();
    // One filter epoch: the GNSS engine, its sets into the EKF's input, the EKF.
    void run_epoch(ZEB_Data& in);
    // The navigator has just levelled after waiting for a turn to ease.
    void levelled_after_turn();
    // ... after waiting for its records to let go of a force the vehicle had ended.
    void levelled_after_settling();
    // The epoch's GNSS preparation and engine step, and the dual-antenna heading into the output.
    void process_gnss(ZEB_Data& in);
    // The engine's sets and the step's sensor aiding records become the EKF's input of the
    // epoch, with the outage rule, the speed sigma and the vibration noise model applied. A
    // derived simulation may add inputs of its own to `epoch_measurements` after these.
    virtual void take_epoch_input();

    // The EKF's epoch: the navigation frame of the newest history record, the filter step, then
    // the alignment aid (from the filter's status of this epoch) and the relative-position
    // reference point (the rovers' base station in frame 0).
    void run_filter_epoch();

    double magnetometer_sigma = 0.01;
    double pressure_sigma = 1.0;
    bool initialized = false;
    double start_time = 0.0;
    double stop_time = 0.0;
    double epoch_interval = 0.5;
    double output_interval = 0.02;
    bool gnss_outage_enabled = false;
    double gnss_outage_start = 0.0;
    double gnss_outage_duration = 0.0;
    std::array<double, 3> user_accel_bias{};
    std::array<double, 3> user_gyro_bias{};
    std::array<double, 3> user_accel_scale{};
    std::array<double, 3> user_gyro_scale{};
    std::array<double, 9> imu_data_transform{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
    bool exclude_receiver_1 = false;
    bool exclude_receiver_2 = false;
    bool exclude_receiver_3 = false;
    bool exclude_gps = false;
    bool exclude_glonass = false;
    bool exclude_galileo = false;
    bool force_autonomous = false;
    bool sbas_disable = false;
    double step_interval = 0.01;
    double imu_delay = 0.0;
    sarnex::RunClock clock{};
    double last_stamp_time = 0.0;  // the recording's last time stamp (GPS s)
    double sim_time = 0.0;         // clock.seconds(): the recording's time of the current step
    std::uint64_t start_record_index = 0;
    std::uint64_t step_count = 0;
    std::uint64_t epoch_count = 0;
    double last_sensor_time = 0.0;
    std::int64_t last_epoch_ns = 0;   // on the run's clock
    std::int64_t last_output_ns = 0;  // on the run's clock
    bool navigator_invalid = false;
    sarnex::StrapdownState strapdown{};
    sarnex::NavigationFrameMemory frame_memory{};
    sarnex::InertialDataBus bus{};
    sarnex::LocalFrameRecord local_frame{};
    sarnex::AlignmentAidRecord alignment_aid{};
    sarnex::SensorErrorRecord sensor_errors{};
    sarnex::CorrectionRecord correction{};
    sarnex::SimulationOutput output{};
    WithheldOutputs withheld;
    sarnex::FilterConfiguration filter_config;
    sarnex::NavigatorSolution navigator_solution{};
    sarnex::HistoryRecord current_history_record{};
    sarnex::SensorAidingRecords aiding_sensors{};
    sarnex::HistoryRingState history_state{};
    // The GNSS engine's inputs and state: one set per simulation object, so that runs of two
    // objects never share them.
    sarnex::GnssAdapterStorage gnss_storage{};
    sarnex::GnssEngineState gnss_engine{};
    sarnex::NavFilterBlock nav_filter;
    sarnex::EpochMeasurements epoch_measurements{};
    // Read by the output alone: while it holds, the attitude goes out flagged invalid.
    sarnex::GnssGateRefusals gate_refusals{};
    // The receivers' velocity changes against the IMU's force: what ends the gate's wait on a
    // heading early once they confirm it.
    sarnex::HeadingConfirmationFeed heading_confirmation{};
    // Read by the output alone: while the navigation follows positions it had gated as far off,
    // nothing it holds goes out valid.
    Navigation::ContradictedFix contradicted_fix{};
    // The filter's one-sigma position uncertainty after the last epoch: what a position over the
    // gate is held against before the contradicted fix counts it. None before the first epoch.
    double position_sigma_before_m = std::numeric_limits<double>::infinity();
    // Read by the output alone: the navigation has followed such positions and has yet to show
    // itself back. Once it has let go of them, what it took into its attitude keeps driving its
    // velocity and position away at the sigmas of its settled filter (after `jump_36m_10s`
    // 0.25 m/s off at 0.036 m/s for some 8 s, the position 0.45 m off down at 0.14 m in
    // stretches for 20 s): its own innovations must agree with the receivers over a span
    // before anything it holds goes out valid again.
    bool contradicted_fix_coming_back = false;
    // The monitor that set the coming back: the contradicted fix's or the disagreeing pull's key.
    const char* comeback_rule = nullptr;
    Navigation::AgreementSpan comeback_span{};
    // Read by the output alone, through the coming back: the corrections the navigation took
    // from receivers that disagreed with it, which it weighs down rather than refuses. After
    // `jump_36m_10s` claimed at the receivers' three-dimensional accuracy the jumped positions
    // pass the gate, its inflated position sigma covers the 2.7 m they pulled it, and what they
    // pulled into its velocity and attitude (north 0.39 m/s off at 0.05 m/s, attitude 1.05 deg)
    // went out valid.
    Navigation::DisagreeingPull disagreeing_pull{};
    // Read by the output alone: the navigation has followed such positions. What the filter took
    // into its attitude and its z gyro bias while it followed them stays there once they are
    // taken back, at sigmas its later updates shrink without putting it right, and nothing a
    // loosely coupled run receives judges the attitude again (the dual-antenna rows leave it):
    // it goes out invalid, with the roll/pitch and heading warnings, to the end of the run, and
    // the velocity it drives off in the turns with it (the velocity warning).
    bool attitude_took_contradicted_fix = false;
    // The navigator levelled once a turn eased: the EKF restarts at the next epoch.
    bool filter_restart_due = false;
    // Read by the output alone: without receivers, the accelerometers at a steady second
    // contradict the navigator's tilt beyond its sigmas; nothing it holds goes out valid.
    sarnex::TiltAtRestFeed tilt_at_rest{};
    // Read by the output alone: the solution of a vehicle the IMU shows standing has moved from
    // where it stood beyond its sigmas; nothing it holds goes out valid.
    sarnex::StandingDriftFeed standing_drift{};
    // Read by the output alone: through a loss of the receivers, the navigation's velocity across
    // the vehicle's body lay beyond its sigmas; nothing it holds goes out valid until they return.
    sarnex::VelocityAcrossBodyFeed velocity_across_body{};
    // Read by the output alone: in vertical-gyro operation without receivers, the tilt moved
    // against the gyros beyond its sigmas; nothing it holds goes out valid until they return.
    sarnex::VerticalGyroLeanFeed vertical_gyro_lean{};

    // After each filter epoch: the position correction it took and whether the receivers'
    // positions went over the gate, the corrections it took from receivers that disagreed with
    // it, and whether its innovations show it back.
    void watch_taken_positions();
    // The first receiver's position and velocity innovations of the epoch, if it has both.
    std::optional<std::pair<Navigation::AgreementResidual, Navigation::AgreementResidual>>
    receiver_innovations() const;
    // Each receiver's position solution of the epoch against the navigator's output at its
    // antenna, whether or not the filter took it.
    std::array<std::optional<Navigation::AgreementResidual>, 2> solutions_against_navigation()
        const;
    // The receivers' antennas from the navigator's reference point (vehicle axes).
    std::array<std::array<double, 3>, 2> antennas_from_reference() const;
    // After the gate has judged the epoch: the receivers' velocity changes, which may confirm the
    // heading its wait stands on.
    void confirm_heading();
};
