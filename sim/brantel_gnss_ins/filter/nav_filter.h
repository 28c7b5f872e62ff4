#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/filter_records.h"
#include "sim/brantel_gnss_ins/filter/filter_settings.h"
#include "sim/brantel_gnss_ins/filter/filter_status.h"
#include "sim/brantel_gnss_ins/filter/nav_state.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"
#include "sim/brantel_gnss_ins/filter/residual_log.h"
#include "sim/brantel_gnss_ins/filter/sensor_input.h"
#include "sim/brantel_gnss_ins/geomagnetic/world_magnetic_model.h"
#include "sim/monitors/contradicted_fix.h"
#include "sim/monitors/gnss_disagreement.h"
#include "sim/monitors/levelling_lean.h"
#include "sim/monitors/standing_drift.h"
#include "sim/monitors/standing_in_receiver.h"
#include "sim/monitors/tilt_at_rest_check.h"
#include "sim/monitors/uncovered_earth_rate.h"

namespace brantel_gnss_ins {

using MainEstimator = SquareRootInformationFilter<64, 80>;
using SolutionHistory = RingBuffer<DeltaState, 40>;

// The navigation filter of the BRANTEL GNSS/INS plug-in: a 100-Hz strapdown navigator whose
// errors are estimated once per 0.2-s epoch by a square-root information filter over keyed
// scalar variables and fed back into the strapdown state.
//
// The simulation adapter drives it through imu_step and update_step and reads and writes its
// members directly (inputs, solution, estimator), as the device code does; everything is held
// inside the object except the residual log.
class NavFilterOrvaneGnssIns {
  public:
    NavFilterOrvaneGnssIns();
    NavFilterOrvaneGnssIns(const NavFilterOrvaneGnssIns& other);
    NavFilterOrvaneGnssIns& operator=(const NavFilterOrvaneGnssIns& other);
    ~NavFilterOrvaneGnssIns() = default;

    void initialize_filter(GpsClockModel& clock);
    bool reset_filter();
    // A new alignment at the next IMU step, from whatever the receivers say then, moving or not;
    // after a loss its heading comes from them too, not from a start heading given.
    void request_realignment();
    void request_realignment_after_loss();
    void set_default_parameters();

    void imu_step(std::int64_t t_ns);
    void update_step();

    // Queues a sample with its queue time; a full ring drops its oldest entry.
    template <typename T, std::size_t N>
    static void push_vector_sample(RingBuffer<QueuedSample<T>, N>& ring, std::int64_t queue_time_ns,
                                   const Sampled<T>& sample) {
        QueuedSample<T> queued;
        queued.queue_time_ns = queue_time_ns;
        queued.sample = sample;
        ring.push_back(queued);
    }

    static Heading heading_from_attitude(const NavState& state);
    static VectorEstimate<double, 3> lever_arm_position(const NavState& state,
                                                        const VectorEstimate<double, 3>& point);
    // What the left-out Earth rate's displacement is held against: the cosine of the state's
    // latitude and its one-sigma horizontal uncertainty (m; the state keeps three sigmas).
    static double cos_latitude(const NavState& state);
    static double horizontal_sigma_m(const NavState& state);
    // The state's position uncertainty as one sigma per axis (m), as the monitors that weigh a
    // receiver's residual against it take it: the state keeps three sigmas, as its outputs give
    // them.
    static Vector3 position_one_sigma_m(const NavState& state);

    // Bias-compensated strapdown increment from t_a to t_b out of the solution history.
    DeltaState state_at_time(const Timestamp& t_a, const Timestamp& t_b) const;
    static DeltaState bias_compensated_delta(const NavState& state, const DeltaState& delta);

    // Priors of the state variables of epoch k + 1.
    void add_position_variables();
    void add_velocity_variables();
    void add_tilt_variables();
    void add_yaw_variable();
    void add_accel_bias_variables();
    void add_gyro_bias_variables();
    void add_clock_drift_variable(int receiver);
    void add_frame_rotation_variables(int frame_id);
    void add_frame_offset_variables(int frame_id);
    void advance_epoch();

    // The parts of the two steps, in their order.
    void run_alignment();
    void apply_corrections();
    void propagate_strapdown();
    void close_epoch();
    void update_reference_position();
    void process_measurements();
    void update_filter_status();
    void check_tilt_at_rest();
    DeltaState levelling_records() const;
    bool turning_too_fast_to_level(const DeltaState& accumulated) const;
    bool speed_changing_too_fast_to_level() const;

    FilterSettings settings;
    FilterSettings epoch_settings;
    CopyStamp settings_stamp;
    NavSolution solution;
    NavSolution epoch_solution;
    CopyStamp solution_stamp;
    SensorInput input;
    SensorInput epoch_input;
    CopyStamp input_stamp;
    GpsClockModel* clock_model = nullptr;  // the simulation's, not owned
    WorldMagneticModel magnetic_model;
    ImuHistory accel_history;
    ImuHistory gyro_history;
    RingBuffer<DeltaState, 5> strapdown_records;
    // The receivers' speeds the levelling watches for the vehicle speeding up or slowing down.
    Navigation::ReceiverAccelerationWatch levelling_speeds;
    // A new alignment called for in motion (a course taken while backing, the vehicle now
    // driving forward): the reset forgets the receivers' speed, and until the next one comes the
    // levelling waits for it however long (`levelling_awaits_first_receiver_speed`), since the
    // vehicle is known to move. Kept across the reset.
    bool realigning_in_motion = false;
    // A new alignment after a loss: a start heading given stood for the drive's start, not for
    // where the vehicle points now. Kept across the reset until a heading is taken.
    bool realigning_after_loss = false;
    // The body's turn over the records closed before the levelling: a levelling that waits for
    // a turn to ease takes a given start heading across the wait by it.
    Quaternion turned_before_levelling;
    // Whether the levelling has waited for a turn to ease or the receivers' speed to settle.
    bool levelling_waited = false;
    // Whether the levelling waits now (for the receivers' first speed, a turn to ease or their
    // speed to settle): read by the record of what withheld each output alone.
    bool levelling_held = false;
    // The accelerometers' vertical against the tilt while no receiver velocity holds it.
    Navigation::TiltAtRestCheck tilt_at_rest;
    // Whether the run's recording holds receiver velocities, so that the levelling waits for the
    // first (`levelling_awaits_first_receiver_speed`); set by the simulation for its recording,
    // kept across resets. A filter fed the IMU alone levels at once, as the device does.
    bool receiver_speed_expected = false;
    SolutionHistory solution_history;
    bool running = true;
    std::int64_t imu_step_count = 0;
    std::int64_t epoch_counter = 0;
    bool update_pending = false;
    bool update_in_progress = false;
    bool reset_requested = false;
    bool heading_reset_requested = false;
    bool summary_clear_requested = false;
    bool corrections_available = false;
    std::int64_t epoch_close_time = 0;           // local ns
    std::int64_t previous_epoch_close_time = 0;  // local ns
    std::int64_t epoch_close_gps_time = 0;       // GPS ns
    std::int64_t epoch_time = 0;                 // local ns
    std::int64_t epoch_gps_time = 0;             // GPS ns
    FilterSettings default_settings;
    MainEstimator estimator;
    FactorBatch batch;
    double epoch_interval = 0.0;  // s, negative: minus the time between the last two closes
    ResidualLog residual_log;
    bool residual_logging = false;
    double gp_values[4] = {0.0, 0.0, 0.0, 0.0};
    RingBuffer<VariableEstimate, 64> applied_weights;
    // IMU samples marked valid but carrying non-finite values, passed over by the strapdown.
    std::uint64_t rejected_imu_samples = 0;
    // Delta-range sets whose interval began before the strapdown history, not applied.
    std::uint64_t delta_range_sets_before_history = 0;
    // Fed by the GNSS position and velocity updates and the course alignment, read by the
    // output alone.
    ReceiverAgreement receiver_agreement;
    // Fed by the GNSS position update and the error feedback, read by the output alone.
    ContradictedFix contradicted_fix;
    // Fed by the GNSS position update, read by the output alone.
    UncoveredEarthRate uncovered_earth_rate;
    // The yaw the solution turns while the vehicle stands, which the Earth-rate rule judges as
    // well: fed by the strapdown, the GNSS position and dual-antenna updates and the output,
    // read by the output alone.
    Navigation::StandingDrift standing;
    // Fed by the simulation adapter with both receivers' solutions, read by the output alone.
    StandingInReceiver standing_in_receiver;

  private:
    // Mean rotation (body over the epoch, into NED) and the skew of the mean specific force in
    // NED, over the backward increment from the new epoch to the old one.
    struct BackwardIncrement {
        Matrix3 mean_rotation_ned;
        Matrix3 force_skew;
    };

    // What the strapdown process rows of an epoch (position, velocity, attitude) share: the
    // backward increment, the epoch interval dt and T = |dt|, and the pull factor of the
    // random walk over it.
    struct StrapdownProcessTerms {
        BackwardIncrement increment;
        double dt = 0.0;
        double T = 0.0;
        double pull = 0.0;
    };

    void link_monitor_histories();
    bool clock_valid() const;
    ImuSample alignment_sample() const;
    std::uint64_t next_epoch() const;

    void align_levelling();
    void align_heading();
    bool align_course_heading();
    // Feeds the heading check after a heading from the course (ReceiverAgreement).
    void check_heading_with(const ImuSample& sample);
    void follow_travel_while_aligning();
    bool align_magnetometer_heading();
    void align_gnss_position();
    void align_gnss_velocity();
    void align_configured_position();
    void align_velocity();
    void align_pressure_bias();

    bool has_variable_of_type(VariableType type) const;
    bool has_estimates(VariableType type, std::uint64_t epoch, int first, int count) const;
    double old_estimate(VariableType type, int index) const;
    void ensure_variables(VariableType type);
    bool backward_increment(BackwardIncrement& out) const;
    bool strapdown_process_terms(double sigma, double bound, StrapdownProcessTerms& out) const;
    double vibration_variance() const;
    void add_process_factor(const VariableKey& key);
    void add_position_process();
    void add_velocity_process();
    void add_attitude_process(VariableType type);
    void add_random_walk_process(VariableType type, int first, int count, double sigma,
                                 double bound);
    void add_frame_process(VariableType type, int frame_id);
};

}  // namespace brantel_gnss_ins
