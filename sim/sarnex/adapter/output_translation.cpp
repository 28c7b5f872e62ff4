// The navigator's and the EKF's results as filter-set samples of the output store, every 0.02 s
// of simulation time, and the adapter's rules around the epoch.
#include <cmath>
#include <cstring>
#include <numbers>

#include "sim/monitors/rule_keys.h"
#include "sim/sarnex/adapter/gnss_output_status.h"
#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "sim/sarnex/adapter/unshown_correction.h"
#include "sim/sarnex/navigator/strapdown_navigator.h"
#include "zebdata/zeb_data.h"

namespace {

namespace df = zeb::data_filter;

zeb::Vector3f narrow3(const std::array<double, 80>& values, std::size_t first) {
    return {static_cast<float>(values[first]), static_cast<float>(values[first + 1]),
            static_cast<float>(values[first + 2])};
}

zeb::Vector3d wide3(const std::array<double, 80>& values, std::size_t first) {
    return {values[first], values[first + 1], values[first + 2]};
}

std::uint16_t filter_state_of(std::uint8_t mode) {
    switch (mode) {
        case 1:
            return static_cast<std::uint16_t>(df::FilterMode::VERT_GYRO);
        case 2:
            return static_cast<std::uint16_t>(df::FilterMode::AHRS);
        case 3:
            return static_cast<std::uint16_t>(df::FilterMode::FULL_NAV);
        default:
            return static_cast<std::uint16_t>(df::FilterMode::INIT);
    }
}

// Before the navigator has aligned the heading (initialising or vertical gyro), the yaw it
// reports is its start value, which no source has given: the heading is unknown. The EKF's
// heading test cannot fire then (it asks for a heading-aligned mode), so the yaw went out
// flagged as known with the EKF's sigma of a few degrees while it lay anywhere.
bool heading_unknown(const sarnex::FilterStatus& s) {
    const std::uint16_t state = filter_state_of(s.filter_mode);
    return state == static_cast<std::uint16_t>(df::FilterMode::INIT) ||
           state == static_cast<std::uint16_t>(df::FilterMode::VERT_GYRO);
}

std::uint16_t status_flags_of(const sarnex::FilterStatus& s, bool navigator_invalid, bool untrusted,
                              bool attitude_unjudged) {
    using F = df::FilterStatusFlags;
    std::uint16_t flags = s.filter_condition & F::sarnex_filter_condition;
    if (heading_unknown(s)) flags |= F::sarnex_heading_warning;
    if (attitude_unjudged) {
        flags |= F::sarnex_roll_pitch_warning | F::sarnex_heading_warning |
                 F::sarnex_velocity_warning;
    }
    if (untrusted) {
        flags |= F::sarnex_roll_pitch_warning | F::sarnex_heading_warning |
                 F::sarnex_position_warning | F::sarnex_velocity_warning;
    }
    const std::pair<std::uint8_t, std::uint16_t> warnings[] = {
        {s.roll_pitch_warning, F::sarnex_roll_pitch_warning},
        {s.heading_warning, F::sarnex_heading_warning},
        {s.position_warning, F::sarnex_position_warning},
        {s.velocity_warning, F::sarnex_velocity_warning},
        {s.imu_bias_warning, F::sarnex_imu_bias_warning},
        {s.gnss_clk_warning, F::sarnex_gnss_clk_warning},
        {s.antenna_lever_arm_warning, F::sarnex_antenna_lever_arm_warning},
        {s.mounting_transform_warning, F::sarnex_mounting_transform_warning},
    };
    for (const auto& [byte, bit] : warnings) {
        if (byte != 0) flags |= bit;
    }
    if (navigator_invalid) flags |= F::sarnex_solution_error;
    return flags;
}

// The navigator has a solution to give and the EKF's condition lets it out.
bool navigator_outputs_valid(const std::array<double, 80>& navigator, std::uint8_t filter_condition,
                             bool navigator_invalid) {
    return sarnex::navigator_output_mode(navigator) != 0 && filter_condition < 3 &&
           !navigator_invalid;
}

// The device withholds a group of the outputs itself: its navigator or condition, a mode short of
// navigating, or the EKF's own warnings.
bool device_withholds(const sarnex::SimulationOutput& result, bool navigator_invalid) {
    const sarnex::FilterStatus& s = result.status;
    return !navigator_outputs_valid(result.navigator, s.filter_condition, navigator_invalid) ||
           s.filter_mode < 3 || s.roll_pitch_warning != 0 || s.position_warning != 0 ||
           s.velocity_warning != 0;
}

sarnex::FilterStatus with_unshown_warnings(sarnex::FilterStatus s,
                                           const sarnex::UnshownCorrection& unshown) {
    if (unshown.position) s.position_warning = 1;
    if (unshown.velocity) s.velocity_warning = 1;
    if (unshown.attitude) s.roll_pitch_warning = 1;
    return s;
}

}  // namespace

bool SarnexSimulation::outputs_trusted() const {
    return gate_refusals.trusted() && !contradicted_fix.following() &&
           !contradicted_fix_coming_back && !tilt_at_rest.contradicted() &&
           !standing_drift.drifted() && !velocity_across_body.contradicted() &&
           !vertical_gyro_lean.leaned();
}

const char* SarnexSimulation::withholding_rule(const sarnex::SimulationOutput& result) const {
    namespace key = Navigation::rule_key;
    if (strapdown.current_record.mode == 0 &&
        (strapdown.levelling_waited_for_turn != 0 || strapdown.levelling_waited_for_settling != 0))
        return key::levelling_wait;
    // Short of full navigation the device withholds all but the tilt, which this alone holds.
    if (vertical_gyro_lean.leaned()) return key::vertical_gyro_lean;
    if (device_withholds(result, navigator_invalid)) return key::device_condition;
    const sarnex::UnshownCorrection unshown = sarnex::unshown_correction_beyond_sigmas(
        strapdown, correction, result.filter, local_frame.ecef_to_ned);
    if (unshown.position || unshown.velocity || unshown.attitude) return key::unshown_correction;
    if (!gate_refusals.trusted()) return key::gate_refusals;
    if (contradicted_fix.following() || attitude_took_contradicted_fix)
        return key::contradicted_fix;
    if (contradicted_fix_coming_back)
        return comeback_rule != nullptr ? comeback_rule : key::contradicted_fix;
    if (tilt_at_rest.contradicted()) return key::levelling_wait;
    if (standing_drift.drifted() || standing_drift.yaw_drifted()) return key::standing_drift;
    if (velocity_across_body.contradicted()) return key::velocity_across_vehicle;
    return nullptr;
}

bool SarnexSimulation::translate_filter_output_data(ZEB_Data& out,
                                                    const sarnex::SimulationOutput& result) const {
    const std::array<double, 80>& n = result.navigator;
    const std::array<double, 80>& f = result.filter;
    // A quantity whose output has yet to show a correction beyond its sigmas goes out with its
    // warning.
    const sarnex::FilterStatus status = with_unshown_warnings(
        result.status, sarnex::unshown_correction_beyond_sigmas(strapdown, correction, f,
                                                                local_frame.ecef_to_ned));
    // While the receivers' velocity contradicts the navigation (or has yet to confirm a heading
    // taken from the course), or the navigation follows positions it had gated as far off,
    // nothing the navigation holds goes out valid, whatever its sigmas.
    const bool trusted = outputs_trusted();
    const std::uint16_t v =
        navigator_outputs_valid(n, status.filter_condition, navigator_invalid) && trusted ? 1 : 0;
    const bool navigating = status.filter_mode >= 3;
    auto unless = [v](std::uint8_t warning) -> std::uint16_t { return warning != 0 ? 0 : v; };
    auto navigating_unless = [&](std::uint8_t warning) -> std::uint16_t {
        return navigating ? unless(warning) : 0;
    };
    const double t = sim_time;

    zeb::data_shared::GpsTimestamp stamp;
    stamp.tow = std::fmod(t, 604800.0);
    stamp.week_number =
        static_cast<std::uint16_t>(static_cast<std::int64_t>(std::floor(t / 604800.0)));
    stamp.valid_flags = 3;
    out.filter_gps_timestamp.add_entry(t, stamp);

    df::Status filter_status;
    filter_status.filter_state = filter_state_of(status.filter_mode);
    filter_status.dynamics_mode = 0;
    filter_status.status_flags =
        status_flags_of(status, navigator_invalid, !trusted, attitude_took_contradicted_fix);
    out.filter_status.add_entry(t, filter_status);

    // A yaw turned at a stand beyond its sigmas withholds the attitude alone: the position and
    // velocity the standing vehicle holds stay where the receivers or the stand put them.
    const std::uint16_t attitude_flags =
        attitude_took_contradicted_fix || standing_drift.yaw_drifted()
            ? 0
            : unless(status.roll_pitch_warning);
    // An attitude the navigation took from positions it had gated as far off drives its
    // velocity off in every turn and change of speed, at the sigmas of its settled filter, which
    // the receivers' velocities it weighs do not take back in time: the velocity goes with it.
    const std::uint16_t velocity_flags =
        attitude_took_contradicted_fix ? 0 : navigating_unless(status.velocity_warning);
    const std::uint16_t bias_flags = unless(status.imu_bias_warning);

    df::EulerAngles euler;
    euler.roll = static_cast<float>(n[1]);
    euler.pitch = static_cast<float>(n[2]);
    euler.yaw = static_cast<float>(n[3]);
    euler.valid_flags = attitude_flags;
    out.filter_euler_angles.add_entry(t, euler);

    df::AttitudeQuaternion quaternion;
    for (std::size_t i = 0; i < 4; ++i) quaternion.q[i] = static_cast<float>(n[4 + i]);
    quaternion.valid_flags = attitude_flags;
    out.filter_attitude_quaternion.add_entry(t, quaternion);

    df::AttitudeDcm dcm;
    for (std::size_t i = 0; i < 9; ++i) dcm.dcm.m[i] = static_cast<float>(n[8 + i]);
    dcm.valid_flags = attitude_flags;
    out.filter_attitude_dcm.add_entry(t, dcm);

    df::AccelBias accel_bias;
    accel_bias.bias = narrow3(n, 32);
    accel_bias.valid_flags = bias_flags;
    out.filter_accel_bias.add_entry(t, accel_bias);

    df::GyroBias gyro_bias;
    gyro_bias.bias = narrow3(n, 35);
    gyro_bias.valid_flags = bias_flags;
    out.filter_gyro_bias.add_entry(t, gyro_bias);

    df::PositionLlh llh;
    llh.latitude = n[23];
    llh.longitude = n[24];
    llh.ellipsoid_height = n[25];
    llh.valid_flags = navigating_unless(status.position_warning);
    out.filter_position_llh.add_entry(t, llh);

    df::VelocityNed ned;
    ned.north = static_cast<float>(n[26]);
    ned.east = static_cast<float>(n[27]);
    ned.down = static_cast<float>(n[28]);
    ned.valid_flags = velocity_flags;
    out.filter_velocity_ned.add_entry(t, ned);

    df::EcefPos ecef_pos;
    ecef_pos.position_ecef = wide3(n, 17);
    ecef_pos.valid_flags = navigating_unless(status.position_warning);
    out.filter_ecef_pos.add_entry(t, ecef_pos);

    df::EcefVel ecef_vel;
    ecef_vel.velocity_ecef = narrow3(n, 20);
    ecef_vel.valid_flags = velocity_flags;
    out.filter_ecef_vel.add_entry(t, ecef_vel);

    df::RelPosNed rel_pos;
    rel_pos.relative_position = wide3(n, 29);
    rel_pos.valid_flags = unless(status.position_warning);
    out.filter_rel_pos_ned.add_entry(t, rel_pos);

    df::LinearAccel linear_accel;
    linear_accel.accel = narrow3(n, 68);
    linear_accel.valid_flags = attitude_flags;
    out.filter_linear_accel.add_entry(t, linear_accel);

    df::GravityVector gravity;
    gravity.gravity = narrow3(n, 74);
    gravity.valid_flags = attitude_flags;
    out.filter_gravity_vector.add_entry(t, gravity);

    df::CompAngularRate rate;
    rate.gyro = narrow3(n, 71);
    rate.valid_flags = bias_flags;
    out.filter_comp_angular_rate.add_entry(t, rate);

    df::CompAccel comp_accel;
    comp_accel.accel = {static_cast<float>(n[68] - n[74]), static_cast<float>(n[69] - n[75]),
                        static_cast<float>(n[70] - n[76])};
    comp_accel.valid_flags = bias_flags;
    out.filter_comp_accel.add_entry(t, comp_accel);

    df::OdometerScaleFactorError odometer;
    odometer.scale_factor_error = static_cast<float>(n[67]);
    odometer.valid_flags = v;
    out.filter_odometer_scale_factor_error.add_entry(t, odometer);

    std::vector<df::ClockCorrection> clocks(2);
    for (std::size_t r = 0; r < 2; ++r) {
        clocks[r].receiver_id = static_cast<std::uint8_t>(r + 1);
        clocks[r].bias = static_cast<float>(n[46 + r]);
        clocks[r].bias_drift = static_cast<float>(n[48 + r]);
        clocks[r].valid_flags = v;
    }
    out.filter_clock_correction.add_entry(t, clocks);

    std::vector<df::MultiAntennaOffsetCorrection> offsets(2);
    for (std::size_t r = 0; r < 2; ++r) {
        offsets[r].receiver_id = static_cast<std::uint8_t>(r + 1);
        offsets[r].offset = narrow3(n, 52 + 3 * r);
        offsets[r].valid_flags = v;
    }
    out.filter_multi_antenna_offset_correction.add_entry(t, offsets);

    // Uncertainties: filter entry k belongs to navigator entry k; the position entries are
    // three sigma, as the device reports them.
    df::EulerAnglesUncertainty euler_sigma;
    euler_sigma.roll = static_cast<float>(f[1]);
    euler_sigma.pitch = static_cast<float>(f[2]);
    // Half a turn, the largest error a heading can have, while it is unknown.
    euler_sigma.yaw = static_cast<float>(heading_unknown(status) ? std::numbers::pi : f[3]);
    euler_sigma.valid_flags = v;
    out.filter_euler_angles_uncertainty.add_entry(t, euler_sigma);

    df::QuaternionAttitudeUncertainty quaternion_sigma;
    for (std::size_t i = 0; i < 4; ++i) quaternion_sigma.q[i] = static_cast<float>(f[4 + i]);
    quaternion_sigma.valid_flags = v;
    out.filter_quaternion_attitude_uncertainty.add_entry(t, quaternion_sigma);

    df::PositionLlhUncertainty llh_sigma;
    llh_sigma.north = static_cast<float>(f[23]);
    llh_sigma.east = static_cast<float>(f[24]);
    llh_sigma.down = static_cast<float>(f[25]);
    llh_sigma.valid_flags = v;
    out.filter_position_llh_uncertainty.add_entry(t, llh_sigma);

    df::VelocityNedUncertainty ned_sigma;
    ned_sigma.north = static_cast<float>(f[26]);
    ned_sigma.east = static_cast<float>(f[27]);
    ned_sigma.down = static_cast<float>(f[28]);
    ned_sigma.valid_flags = v;
    out.filter_velocity_ned_uncertainty.add_entry(t, ned_sigma);

    df::EcefPosUncertainty ecef_pos_sigma;
    ecef_pos_sigma.pos_uncertainty = narrow3(f, 17);
    ecef_pos_sigma.valid_flags = v;
    out.filter_ecef_pos_uncertainty.add_entry(t, ecef_pos_sigma);

    df::EcefVelUncertainty ecef_vel_sigma;
    ecef_vel_sigma.vel_uncertainty = narrow3(f, 20);
    ecef_vel_sigma.valid_flags = v;
    out.filter_ecef_vel_uncertainty.add_entry(t, ecef_vel_sigma);

    df::GyroBiasUncertainty gyro_sigma;
    gyro_sigma.bias_uncert = narrow3(f, 35);
    gyro_sigma.valid_flags = v;
    out.filter_gyro_bias_uncertainty.add_entry(t, gyro_sigma);

    df::AccelBiasUncertainty accel_sigma;
    accel_sigma.bias_uncert = narrow3(f, 32);
    accel_sigma.valid_flags = v;
    out.filter_accel_bias_uncertainty.add_entry(t, accel_sigma);

    df::OdometerScaleFactorErrorUncertainty odometer_sigma;
    odometer_sigma.scale_factor_error_uncertainty = static_cast<float>(f[67]);
    odometer_sigma.valid_flags = v;
    out.filter_odometer_scale_factor_error_uncertainty.add_entry(t, odometer_sigma);

    std::vector<df::ClockCorrectionUncertainty> clock_sigmas(2);
    for (std::size_t r = 0; r < 2; ++r) {
        clock_sigmas[r].receiver_id = static_cast<std::uint8_t>(r + 1);
        clock_sigmas[r].bias_uncertainty = static_cast<float>(f[46 + r]);
        clock_sigmas[r].bias_drift_uncertainty = static_cast<float>(f[48 + r]);
        clock_sigmas[r].valid_flags = v;
    }
    out.filter_clock_correction_uncertainty.add_entry(t, clock_sigmas);

    std::vector<df::MultiAntennaOffsetCorrectionUncertainty> offset_sigmas(2);
    for (std::size_t r = 0; r < 2; ++r) {
        offset_sigmas[r].receiver_id = static_cast<std::uint8_t>(r + 1);
        offset_sigmas[r].offset_uncert = narrow3(f, 52 + 3 * r);
        offset_sigmas[r].valid_flags = v;
    }
    out.filter_multi_antenna_offset_correction_uncertainty.add_entry(t, offset_sigmas);

    // The GNSS status entries read the EKF's echo of its GNSS input: the sets as the latest
    // epoch's models marked them.
    std::vector<df::GnssPosAidStatus> aid_status(2);
    for (std::size_t r = 0; r < 2; ++r) {
        const sarnex::GnssMeasurementSet& set = epoch_measurements.receivers[r];
        const sarnex::ReceiverStatusSource receiver{set.position.time, set.position.kind,
                                                    set.pseudorange.status, set.pseudorange.level,
                                                    set.pseudorange.constellations};
        aid_status[r].receiver_id = static_cast<std::uint8_t>(r + 1);
        aid_status[r].time_of_week =
            static_cast<float>(std::fmod(receiver.position_time, 604800.0));
        aid_status[r].status = sarnex::gnss_pos_aid_status_flags(receiver);
    }
    out.filter_gnss_pos_aid_status.add_entry(t, aid_status);

    const sarnex::DualAntennaMeasurementSet& dual_set = epoch_measurements.dual_antenna;
    sarnex::DualAntennaStatusSource dual{};
    dual.carrier_phase_time = dual_set.pseudorange.time;
    dual.carrier_phase_levels = dual_set.pseudorange.level;
    dual.heading = dual_set.course.course;
    dual.heading_sigma = dual_set.course.half_speed;
    dual.heading_valid = dual_set.course.valid != 0;
    dual.receiver_1_data = epoch_measurements.receivers[0].position.kind != 0;
    dual.receiver_2_data = epoch_measurements.receivers[1].position.kind != 0;
    dual.antenna_offsets_valid = is_gnss_dual_antenna_offset_valid();
    out.filter_gnss_dual_antenna_status.add_entry(t, sarnex::dual_antenna_status(dual));
    return true;
}

bool SarnexSimulation::is_gnss_dual_antenna_offset_valid() const {
    return sarnex::dual_antenna_offset_valid(filter_config.antenna_1_lever_arm,
                                             filter_config.antenna_2_lever_arm);
}

void SarnexSimulation::apply_simulation_rules() {
    if (!sarnex::gnss_outage_active(gnss_outage_enabled, gnss_outage_start, gnss_outage_duration,
                                    sim_time)) {
        return;
    }
    // Every measurement the filter could use is hidden; the clock records stay valid.
    for (sarnex::GnssMeasurementSet& set : epoch_measurements.receivers) {
        set.position.kind = 0;
        set.velocity.valid = 0;
        set.pseudorange.level.fill(0);
        set.range_rate.valid.fill(0);
    }
    sarnex::DualAntennaMeasurementSet& dual = epoch_measurements.dual_antenna;
    dual.position.kind = 0;
    dual.pseudorange.level.fill(0);
    dual.range_rate.valid.fill(0);
}

void SarnexSimulation::update_noise_models_with_vibration_estimates() {
    const sarnex::VibrationProcessNoise noise = sarnex::vibration_process_noise(
        filter_config.adaptive_filter_level, filter_config.adaptive_vibration_enabled != 0,
        output.navigator[sarnex::navigator_velocity_vibration_entry]);
    for (int s = 4; s <= 6; ++s)
        filter_config.process_noise[sarnex::state_index(s)] = noise.position;
    for (int s = 7; s <= 9; ++s)
        filter_config.process_noise[sarnex::state_index(s)] = noise.velocity;
    // The sets are fresh copies of the engine's at every epoch, so the halving never accumulates.
    for (sarnex::GnssMeasurementSet& set : epoch_measurements.receivers) {
        for (double& sigma : set.position.sigma) sigma *= 0.5;
    }
}
