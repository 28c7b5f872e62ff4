#include "sim/sarnex/adapter/sarnex_simulation.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "sim/frame/copy_groups.h"
#include "sim/monitors/rule_keys.h"
#include "sim/sarnex/adapter/alignment_sources.h"
#include "sim/sarnex/adapter/receiver_innovations.h"
#include "sim/sarnex/adapter/unshown_correction.h"
#include "sim/sarnex/ekf/epoch_step.h"
#include "sim/sarnex/ekf/initialisation.h"
#include "sim/sarnex/navigator/strapdown_navigator.h"
#include "zebdata/zeb_data.h"

const std::uint16_t SarnexSimulation::MIN_DA_DIFF_LEVER_ARM_CM = 25;
const std::uint16_t SarnexSimulation::MAX_DA_DIFF_LEVER_ARM_CM = 500;
const double SarnexSimulation::MIN_EPOCH_INTERVAL = 0.1;
const std::uint8_t SarnexSimulation::USED = 2;

SarnexSimulation::SarnexSimulation() : filter_config(sarnex::default_filter_configuration()) {}

SarnexSimulation::~SarnexSimulation() = default;

bool SarnexSimulation::initialize() {
    const bool reset_done = reset();
    initialized = true;
    user_accel_bias = {0, 0, 0};
    user_gyro_bias = {0, 0, 0};
    user_accel_scale = {0, 0, 0};
    user_gyro_scale = {0, 0, 0};
    epoch_interval = 0.5;
    output_interval = 0.02;
    return reset_done;
}

bool SarnexSimulation::reset() {
    strapdown = sarnex::StrapdownState{};
    sarnex::strapdown_initialize(strapdown);
    frame_memory = sarnex::NavigationFrameMemory{};
    sarnex::reset_navigation_frame_memory(frame_memory);
    local_frame = {};
    alignment_aid = {};
    sensor_errors = {};
    correction = {};
    output = {};
    navigator_solution = {};
    current_history_record = {};
    aiding_sensors = {};
    sarnex::reset_history(history_state);
    sarnex::reset_gnss(gnss_storage, gnss_engine);
    nav_filter.clear();
    sarnex::nav_filter_initialize(*nav_filter);
    epoch_measurements = {};
    gate_refusals = {};
    contradicted_fix = {};
    position_sigma_before_m = std::numeric_limits<double>::infinity();
    attitude_took_contradicted_fix = false;
    contradicted_fix_coming_back = false;
    comeback_rule = nullptr;
    withheld.clear();
    disagreeing_pull = {};
    comeback_span = {};
    filter_restart_due = false;
    tilt_at_rest = {};
    standing_drift = {};
    velocity_across_body = {};
    vertical_gyro_lean = {};
    start_record_index = 0;
    clock = sarnex::RunClock{};
    sim_time = 0.0;
    last_sensor_time = 0.0;
    last_epoch_ns = 0;
    last_output_ns = 0;
    epoch_count = 0;
    return true;
}

SimulationType SarnexSimulation::sim_type() { return static_cast<SimulationType>(3); }

bool SarnexSimulation::is_data_sufficient(ZEB_Data& data) {
    auto any = [](const auto& series) { return series.size() > 0; };
    const bool time = any(data.gps_timestamp) || any(data.sensor_gps_timestamp);
    const bool gyro = any(data.delta_theta) || any(data.scaled_gyro);
    const bool accel = any(data.delta_velocity) || any(data.scaled_accel);
    bool position = false, velocity = false, raw = false;
    for (int r = 0; r <= 1; ++r) {
        position = position || any(data.gnss_pos_llh[r]) || any(data.gnss_pos_ecef[r]);
        velocity = velocity || any(data.gnss_vel_ned[r]) || any(data.gnss_vel_ecef[r]);
        raw = raw || (any(data.gnss_raw[r]) && any(data.gnss_satellite_status[r]) &&
                      any(data.gnss_clock_info_2[r]) && any(data.gnss_gps_ephemeris[r]));
    }
    return time && gyro && accel && position && velocity && raw;
}

bool SarnexSimulation::time_at(ZEB_Data& store, std::uint64_t index, double& t) {
    if (index < store.gps_timestamp.size()) {
        const auto& stamp = store.gps_timestamp.samples.at(index).second;
        t = stamp.week_number * 604800.0 + stamp.tow;
        return true;
    }
    if (index < store.sensor_gps_timestamp.size()) {
        const auto& stamp = store.sensor_gps_timestamp.samples.at(index).second;
        t = stamp.week_number * 604800.0 + stamp.tow;
        return true;
    }
    return false;
}

std::uint64_t SarnexSimulation::start_run(ZEB_Data& in, ZEB_Data& out) {
    reset();
    set_simulation_settings();
    step_interval = 0.01;
    out.clear();
    // The recorded series pass through; the filter series come only from the simulation.
    copy_groups(in, out, true, true, false, true);

    // The first time stamp at or after the start second. A recording with none (or with no
    // stamps at all) has no start: the run is refused rather than stepping from time 0.
    const double start_second = std::ceil(start_time);
    const std::uint64_t stamp_count =
        in.gps_timestamp.size() > 0 ? in.gps_timestamp.size() : in.sensor_gps_timestamp.size();
    double t0 = 0.0;
    bool found = false;
    for (start_record_index = 0; start_record_index < stamp_count; ++start_record_index) {
        if (time_at(in, start_record_index, t0) && !(start_second > t0)) {
            found = true;
            break;
        }
    }
    if (!found) {
        throw std::runtime_error(
            stamp_count == 0 ? std::string("the recording holds no GPS time stamps")
                             : "the recording holds no time stamp at or after the start time " +
                                   std::to_string(start_second) + " s");
    }

    clock = sarnex::RunClock{t0, 0};
    sim_time = clock.seconds();
    last_output_ns = 0;
    // The first epoch comes 0.3 s into the run, then one every epoch interval.
    last_epoch_ns = -200'000'000;
    // Past the last recorded time stamp no sample is ever found again: the increments would
    // repeat the last ones for as long as the stop time asks (hours of made-up motion, or a run
    // that never ends for a stop time far beyond the recording). The run ends there instead.
    last_stamp_time = t0;
    time_at(in, stamp_count - 1, last_stamp_time);

    // A stop before the start still takes the one step that finds the time past the stop.
    const double span = (stop_time - start_time) / step_interval;
    if (stop_time < start_time) return 1;
    if (span >= 18446744073709549568.0) {  // the largest double below 2^64
        return std::numeric_limits<std::uint64_t>::max();
    }
    return span >= 1.0 ? static_cast<std::uint64_t>(span) : 0;
}

bool SarnexSimulation::run_over() const {
    return sim_time > stop_time || sim_time > last_stamp_time;
}

bool SarnexSimulation::run(ZEB_Data& in, ZEB_Data& out,
                           const std::function<void(double)>& progress) {
    const std::uint64_t count = start_run(in, out);
    double last_reported = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        step(in, out);
        if (run_over()) break;
        if (progress) {
            const double p = static_cast<double>(i) / static_cast<double>(count) * 100.0;
            if (p - last_reported >= 1.0) {
                progress(p);
                last_reported = p;
            }
        }
    }
    return true;
}

bool SarnexSimulation::step(ZEB_Data& in, ZEB_Data& out) {
    translate_sensor_input_data(in);
    // The IMU delay shifts the navigator's clock against the recording; it is an offset, so
    // it goes onto the bus time only and the step itself stays 0.01 s of recorded time.
    bus[sarnex::bus_time] += imu_delay;
    apply_user_bias_and_scaling(bus);
    output.dt = bus[sarnex::bus_dt];
    const auto& rel = filter_config.relative_position_coordinates;
    if (rel[0] == 0.0 && rel[1] == 0.0 && rel[2] == 0.0) filter_config.relative_position_frame = 0;
    ++step_count;
    filter_config.output_interval = 0.02;

    const bool levelled_before = strapdown.current_record.mode != 0;
    sarnex::strapdown_step(strapdown, bus, local_frame, alignment_aid, output.navigator,
                           current_history_record, filter_config, sensor_errors, correction,
                           output.status, navigator_solution, navigator_invalid);
    if (!levelled_before && strapdown.current_record.mode != 0) {
        if (strapdown.levelling_waited_for_turn != 0)
            levelled_after_turn();
        else if (strapdown.levelled_while_rocking != 0)
            gate_refusals.levelled_while_rocking(sim_time);
        else if (strapdown.levelling_waited_for_settling != 0)
            levelled_after_settling();
    }
    tilt_at_rest.step(sim_time, bus, output.navigator[1], output.navigator[2], output.filter[1],
                      output.filter[2], strapdown.current_record.mode != 0);
    standing_drift.step(sim_time, bus);
    vertical_gyro_lean.step(sim_time, bus, output.navigator, output.filter,
                            output.status.filter_mode == 1);
    heading_confirmation.step(bus, output.navigator, strapdown.current_record.mode != 0);
    // The delay is the same at every step, so the push cadence can run on the run's clock.
    sarnex::push_history(history_state, current_history_record, clock.elapsed_ns);

    // The epoch keeps its 2-ms margin; the output, counted exactly, needs none.
    constexpr std::int64_t epoch_margin_ns = 2'000'000;
    const std::int64_t now_ns = clock.elapsed_ns;
    if (sarnex::period_elapsed(last_epoch_ns, now_ns,
                               sarnex::whole_ns(epoch_interval) - epoch_margin_ns)) {
        run_epoch(in);
        last_epoch_ns = now_ns;
    }
    if (sarnex::period_elapsed(last_output_ns, now_ns, sarnex::whole_ns(output_interval))) {
        standing_drift.output(
            sim_time, output.navigator, output.filter,
            output.status.filter_mode >= 3 && output.status.position_warning == 0);
        standing_drift.heading(sim_time, output.navigator, output.filter,
                               output.status.filter_mode >= 3, gate_refusals.trusted());
        velocity_across_body.output(sim_time, output.navigator, output.filter,
                                    output.status.filter_mode >= 3,
                                    output.status.velocity_warning == 0);
        translate_filter_output_data(out, output);
        withheld.record(sim_time, withholding_rule(output));
        last_output_ns = now_ns;
    }
    clock.elapsed_ns += sarnex::whole_ns(step_interval);
    sim_time = clock.seconds();
    return true;
}

void SarnexSimulation::levelled_after_turn() {
    gate_refusals.levelled_after_turn(sim_time);
    // While the levelling waited, the EKF ran its epochs on a navigator without an attitude
    // (level, heading 0) through the turn: the covariance it built from that motion belongs to
    // no navigation. On a town drive started in a 10-deg/s bend the yaw took corrections of up
    // to 14 deg an epoch on a straight after the course heading and went out valid 19.6 deg
    // off. The filter starts afresh at the next epoch, as at a run's first.
    filter_restart_due = true;
}

void SarnexSimulation::levelled_after_settling() {
    // The records it levelled on agree with the force now: its tilt needs no confirming. The
    // EKF's epochs through the wait, on a navigator without an attitude, are dropped all the same.
    filter_restart_due = true;
}

void SarnexSimulation::run_epoch(ZEB_Data& in) {
    process_gnss(in);
    take_epoch_input();
    run_filter_epoch();
    ++epoch_count;
}

void SarnexSimulation::take_epoch_input() {
    // Fresh copies at every epoch: the rules, the noise model and the filter's status bytes
    // change the filter's input, never the engine's own sets.
    epoch_measurements.receivers = {gnss_engine.receiver1_set, gnss_engine.receiver2_set};
    epoch_measurements.dual_antenna = gnss_engine.dual_antenna_set;
    epoch_measurements.aiding = aiding_sensors;
    apply_simulation_rules();
    epoch_measurements.aiding.speed.sigma = 0.2;
    update_noise_models_with_vibration_estimates();
}

void SarnexSimulation::process_gnss(ZEB_Data& in) {
    sarnex::GnssSwitches switches;
    switches.exclude_receiver = {exclude_receiver_1, exclude_receiver_2, exclude_receiver_3};
    switches.exclude_gps = exclude_gps;
    switches.exclude_glonass = exclude_glonass;
    switches.exclude_galileo = exclude_galileo;
    switches.force_autonomous = force_autonomous;
    switches.sbas_disable = sbas_disable;
    sarnex::process_gnss(in, sim_time, navigator_solution, switches, gnss_storage, gnss_engine);
    // Epoch time, heading, spread and search flag travel as four doubles.
    static_assert(sizeof(output.dual_antenna_heading) ==
                  sizeof(gnss_engine.dual_antenna_set.course));
    static_assert(std::is_trivially_copyable_v<sarnex::GnssCourseRecord>);
    std::memcpy(output.dual_antenna_heading.data(), &gnss_engine.dual_antenna_set.course,
                sizeof(output.dual_antenna_heading));
}

void SarnexSimulation::watch_taken_positions() {
    const double sigma_m = sarnex::position_solution_sigma_m(epoch_measurements);
    if (sigma_m > 0.0) contradicted_fix.solution_sigma(sigma_m);
    // The position sigmas go out as three of them.
    const std::array<double, 80>& f = output.filter;
    const double filter_sigma_m =
        std::sqrt((f[23] * f[23] + f[24] * f[24] + f[25] * f[25]) / 3.0) / 3.0;
    contradicted_fix.correction(
        sim_time, {correction[4], correction[5], correction[6]}, filter_sigma_m,
        sarnex::position_contradicts_filter(epoch_measurements, position_sigma_before_m));
    position_sigma_before_m = filter_sigma_m;
    const auto innovations = receiver_innovations();
    // Receivers the filter weighs down rather than refuses still pull it: once what it took from
    // them while they disagreed stands beyond its own sigmas, it must show itself back.
    if (innovations && disagreeing_pull.epoch(!innovations->first.within_combined_sigmas(),
                                              sarnex::taken_corrections(correction, output.filter,
                                                                        local_frame.ecef_to_ned))) {
        contradicted_fix_coming_back = true;
        comeback_rule = Navigation::rule_key::disagreeing_pull;
    }
    if (contradicted_fix.following()) {
        attitude_took_contradicted_fix = true;
        contradicted_fix_coming_back = true;
        comeback_rule = Navigation::rule_key::contradicted_fix;
        comeback_span.restart();
    } else if (contradicted_fix_coming_back) {
        // An epoch without a receiver's position and velocity (a 1-Hz receiver's half seconds,
        // an outage) says nothing either way.
        if (innovations && comeback_span.add(sim_time, innovations->first, innovations->second))
            contradicted_fix_coming_back = false;
    }
}

std::optional<std::pair<Navigation::AgreementResidual, Navigation::AgreementResidual>>
SarnexSimulation::receiver_innovations() const {
    const std::array<double, 80>& f = output.filter;
    return sarnex::receiver_innovations({epoch_measurements,
                                         {&gnss_engine.receiver1_set, &gnss_engine.receiver2_set},
                                         local_frame.ecef_to_ned,
                                         {f[23] / 3.0, f[24] / 3.0, f[25] / 3.0},
                                         {f[26], f[27], f[28]}});
}

std::array<std::array<double, 3>, 2> SarnexSimulation::antennas_from_reference() const {
    const auto from_reference = [&](const std::array<double, 3>& arm) {
        const std::array<double, 3>& point = filter_config.vehicle_reference_point;
        return std::array<double, 3>{arm[0] - point[0], arm[1] - point[1], arm[2] - point[2]};
    };
    return {from_reference(filter_config.antenna_1_lever_arm),
            from_reference(filter_config.antenna_2_lever_arm)};
}

std::array<std::optional<Navigation::AgreementResidual>, 2>
SarnexSimulation::solutions_against_navigation() const {
    const std::array<double, 80>& f = output.filter;
    return sarnex::solutions_against_navigation(
        {{&gnss_engine.receiver1_set, &gnss_engine.receiver2_set},
         antennas_from_reference(),
         output.navigator,
         local_frame.ecef_to_ned,
         {f[23] / 3.0, f[24] / 3.0, f[25] / 3.0}});
}

void SarnexSimulation::confirm_heading() {
    const bool confirmed = heading_confirmation.epoch(
        {{&gnss_engine.receiver1_set, &gnss_engine.receiver2_set},
         antennas_from_reference(),
         local_frame.ecef_to_ned,
         output.navigator},
        output.filter[3]);
    if (confirmed && output.status.filter_mode >= 3) gate_refusals.heading_confirmed(sim_time);
}

void SarnexSimulation::run_filter_epoch() {
    sarnex::compute_navigation_frame(history_state.ring, filter_config, frame_memory, local_frame);
    // The sources as the filter receives them, before its models mark the copy.
    const sarnex::AlignmentAidSources sources = sarnex::alignment_aid_sources(epoch_measurements);
    // The velocity models leave their residuals in the receivers' velocities: a cruise the filter
    // follows shows a residual under the rest speed, and a stand read from it would anchor the
    // moving vehicle at every epoch, let the tilt check judge a steady bend as a stand, or keep
    // the gate from ever seeing the heading in motion.
    const bool receiver_heard = sarnex::receiver_heard(epoch_measurements);
    const std::optional<double> receiver_speed_m_s = sarnex::receiver_speed_m_s(epoch_measurements);
    standing_drift.epoch(sim_time, receiver_heard, receiver_speed_m_s);
    velocity_across_body.epoch(sim_time, receiver_heard);
    const std::array<sarnex::ReferencePointSource, 2> reference_points =
        sarnex::reference_point_sources(epoch_measurements);
    const bool had_heading = output.status.filter_mode >= 3;
    const bool course_aid = sarnex::aid_is_course(alignment_aid);
    const std::uint8_t restart = filter_restart_due ? 1 : 0;
    filter_restart_due = false;
    // Corrections of a filter that starts afresh owe nothing to those before.
    if (restart != 0) disagreeing_pull.restart();
    sarnex::nav_filter_step(*nav_filter, restart, history_state.ring, epoch_measurements,
                            filter_config, bus[sarnex::bus_time],
                            {correction, sensor_errors, local_frame, output.status});
    output.filter = nav_filter->output_values;
    if (!had_heading && output.status.filter_mode >= 3 && course_aid) {
        gate_refusals.course_heading_aligned(sim_time);
        heading_confirmation.restart(sim_time);
    }
    if (sarnex::heading_correction_beyond_sigmas(correction, output.filter,
                                                 local_frame.ecef_to_ned)) {
        gate_refusals.heading_corrected_beyond_sigmas(sim_time);
        heading_confirmation.restart(sim_time);
    }
    for (const auto& residual : solutions_against_navigation())
        if (residual) gate_refusals.receiver_position(*residual);
    gate_refusals.course_departure(sarnex::heading_against_course(output.navigator, output.filter));
    gate_refusals.epoch(sim_time, epoch_measurements, receiver_speed_m_s);
    confirm_heading();
    if (tilt_at_rest.epoch(sim_time, receiver_heard, receiver_speed_m_s))
        gate_refusals.tilt_contradicted_before_return(sim_time);
    if (vertical_gyro_lean.epoch(sim_time, receiver_heard))
        gate_refusals.tilt_contradicted_before_return(sim_time);
    watch_taken_positions();
    // The aid follows the filter's status of this epoch: the epoch whose update first gives the
    // filter a mode already hands the navigator its reference direction.
    const sarnex::HistoryRecord& latest =
        history_state.ring[sarnex::newest_history_slot(history_state.ring)];
    sarnex::compute_alignment_aid(sources, latest, output.status, filter_config, local_frame,
                                  alignment_aid);
    sarnex::update_reference_position(reference_points, filter_config, frame_memory, local_frame);
}
