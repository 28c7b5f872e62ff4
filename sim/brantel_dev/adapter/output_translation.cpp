// The filter's current solution as samples of the filter descriptor set, all at the step's
// recorded GPS time.
#include <cmath>

#include "sim/brantel_dev/adapter/brantel_simulation.h"
#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/monitors/rule_keys.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

namespace {

using Navigation::Vector3;

constexpr double degrees_per_radian = 57.29577951308232;
// A specific force along the IMU's forward axis beyond what a levelling's tilt leaks from
// gravity (0.5 deg: 0.09 m/s^2), over 0.2 s: the vehicle's speed changes. Driving off from
// rest is judged before it reaches `course_moving_m_s`.
constexpr double course_force_span_s = 0.2;
constexpr double course_force_m_s2 = 0.2;
constexpr double course_moving_m_s = 1.0;

// What withholds the outputs now, as they were flagged: the device's own flags first, then the
// monitors in the order of the build's rule list.
struct OutputHolds {
    bool device_valid;
    bool course_awaits_judgement;
    bool catching_up;
    bool earth_rate_uncovered;
    bool drifted_while_standing;
};

const char* withholding_rule(const Navigation::ReceiverAgreement& agreement,
                             const OutputHolds& holds) {
    namespace key = Navigation::rule_key;
    if (!holds.device_valid) return key::device_state;
    if (const char* rule = agreement.withholding_rule()) return rule;
    if (holds.course_awaits_judgement) return key::heading_check;
    if (holds.catching_up) return key::unfed_correction;
    if (holds.earth_rate_uncovered) return key::uncovered_earth_rate;
    if (holds.drifted_while_standing) return key::standing_drift;
    return nullptr;
}

zeb::Vector3f narrow(const Vector3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The solution's drift from where the receivers last saw the vehicle stand, against its sigma.
// The solution's velocity read at an output carries no sigma of its own: the filter's, as it
// records it, tells how far from the rest speed a standing vehicle's solution may lie.
bool standing_drift_beyond_sigma(BrantelNavFilter& f, const Llh& here, const NavState& sd) {
    const Navigation::StandingDrift::Geodetic position{here.latitude, here.longitude, here.height};
    const double now_s = static_cast<double>(f.current.step_time_ns) * 1e-9;
    const VectorEstimate3 velocity = f.solution_velocity_ned_at(f.current.step_time_ns);
    f.standing_drift.output(now_s, f.receiver_speed(), position, sd.position.sigma,
                            norm(velocity.value),
                            std::hypot(sd.velocity.sigma[0], sd.velocity.sigma[1]));
    f.standing_drift.velocity(now_s, velocity.value, sd.velocity.sigma);
    return here.valid && (f.standing_drift.drifted(position, sd.position.sigma) ||
                          f.standing_drift.velocity_drifted());
}

// A road vehicle moves along its body: through a loss of positions the solution's velocity
// across the body is its error, which an IMU worse than the filter's priors drives off faster
// than the velocity sigmas grow. While positions aid the filter the velocity teaches the
// vehicle's forward axis.
void show_velocity_across_body(BrantelNavFilter& f, std::int64_t now, const NavState& sd) {
    const AttitudeEstimate attitude = f.solution_attitude_at(now);
    const VectorEstimate3 velocity = f.solution_velocity_ned_at(now);
    if (!attitude.valid || !velocity.valid) return;
    f.uncovered_earth_rate.solution_velocity(now, Navigation::quaternion_to_dcm(attitude.value),
                                             velocity.value, sd.velocity.sigma,
                                             sd.attitude.sigma);
}

}  // namespace

bool BrantelSimulation::translate_filter_output_data(ZEB_Data& out) {
    BrantelNavFilter& f = nav_filter;
    const NavSolution& s = f.current;
    const NavState& sd = s.strapdown;
    const std::int64_t now = s.step_time_ns;
    const double key = current_time;
    // Position, velocity, attitude and the biases are flagged invalid together, and the state
    // reads initialising, while the receivers' solutions disagree with the filter or have yet
    // to confirm a heading taken from the course, and while a correction not yet fed into the
    // outputs lies beyond three of their sigmas after a GNSS loss, and while the Earth rotation
    // the strapdown leaves out outgrows the position sigma without receiver positions (until the
    // receivers show the filter back after such a loss); a run whose heading is given and whose
    // receivers agree writes exactly what the filter holds.
    const bool catching_up = unfed_correction.uncovered(s);
    const Llh here = f.solution_position_llh_at(now);
    const double cos_latitude = std::cos(here.latitude);
    // The east distance driven since the last position, for the vertical Coriolis acceleration
    // the strapdown leaves out as it leaves out the Earth rate.
    nav_filter.uncovered_earth_rate.moved(now, f.solution_velocity_ned_at(now).value[1]);
    show_velocity_across_body(f, now, sd);
    const bool earth_rate_uncovered =
        f.uncovered_earth_rate.uncovered(now, cos_latitude,
                                         BrantelNavFilter::horizontal_sigma_m(sd.position.sigma)) ||
        f.uncovered_earth_rate.coriolis_uncovered(cos_latitude, sd.position.sigma[2],
                                                  sd.velocity.sigma[2]);
    // A course is the heading of a vehicle driving forward; one taken while it backed at a
    // steady speed looks the same (half a turn off, at a sigma of 2.6 deg) until a change of
    // speed judges it. The IMU shows the change at once, the receivers' velocities a second
    // later: while a vehicle already moving brakes or speeds up under a course not yet judged,
    // the outputs wait for that judgement.
    // A levelling the receivers' speeds showed leaned waits for its new alignment: the course
    // confirmed on it would carry the lean in its yaw.
    const bool course_awaits_judgement =
        f.realign_after_leaned_levelling || f.levelling_to_time ||
        (f.receiver_agreement.heading_from_course && !f.receiver_agreement.heading.confirmed() &&
         f.receiver_agreement.heading.receiver_speed_m_s() >= course_moving_m_s &&
         f.receiver_agreement.heading.forward_force_m_s2(course_force_span_s) > course_force_m_s2);
    const bool drifted_while_standing = standing_drift_beyond_sigma(f, here, sd);
    const AttitudeEstimate attitude = f.solution_attitude_at(now);
    f.standing_drift.heading({static_cast<double>(now) * 1e-9, here.latitude, s.gyro_bias.sigma[2],
                              sd.attitude.sigma[2],
                              Navigation::quaternion_to_euler(attitude.value)[2]});
    const bool yaw_drifted = f.standing_drift.yaw_drifted();
    const bool trusted = f.receiver_agreement.outputs_trusted() && !course_awaits_judgement &&
                         !catching_up && !earth_rate_uncovered && !drifted_while_standing;
    const auto flag = [trusted](bool valid) -> std::uint16_t { return valid && trusted ? 1 : 0; };

    zeb::data_shared::GpsTimestamp stamp;
    const auto g = static_cast<std::uint64_t>(f.internal_to_gps(now));
    const std::uint64_t week_ns = static_cast<std::uint64_t>(Navigation::nanoseconds_per_gps_week);
    const std::uint64_t week = g / week_ns;
    stamp.week_number = static_cast<std::uint16_t>(week);
    stamp.tow = static_cast<double>(g - week * week_ns) * 1e-9;
    // Before the first clock fit the stamp is the internal time itself (a time in GPS week 0):
    // it is written, but not claimed as GPS time.
    stamp.valid_flags = f.clock_fit.valid ? 1 : 0;
    out.filter_gps_timestamp.add_entry(key, stamp);

    out.filter_status.add_entry(
        key, trusted ? zeb::data_filter::Status{s.filter_mode, s.dynamics_mode, s.status_flags}
                     : zeb::data_filter::Status{
                           1, s.dynamics_mode,
                           Navigation::status_flags_while_untrusted(s.status_flags)});

    {
        const double x = attitude.value.x, y = attitude.value.y, z = attitude.value.z,
                     w = attitude.value.w;
        zeb::data_filter::EulerAngles angles;
        angles.roll = static_cast<float>(std::atan2(2 * (y * z + x * w), 1 - 2 * (x * x + y * y)));
        const double sp = 2 * (y * w - z * x);
        angles.pitch =
            static_cast<float>(std::fabs(sp) >= 1 ? std::copysign(M_PI / 2, sp) : std::asin(sp));
        angles.yaw = static_cast<float>(std::atan2(2 * (x * y + w * z), 1 - 2 * (z * z + y * y)));
        angles.valid_flags = flag(attitude.valid && !yaw_drifted);
        out.filter_euler_angles.add_entry(key, angles);
    }
    {
        zeb::data_filter::EulerAnglesUncertainty u;
        u.roll = static_cast<float>(sd.attitude.sigma[0]);
        u.pitch = static_cast<float>(sd.attitude.sigma[1]);
        u.yaw = static_cast<float>(sd.attitude.sigma[2]);
        u.valid_flags = flag(sd.attitude.valid && !yaw_drifted);
        out.filter_euler_angles_uncertainty.add_entry(key, u);
    }
    {
        const double x = sd.attitude.value.x, y = sd.attitude.value.y, z = sd.attitude.value.z,
                     w = sd.attitude.value.w;
        // The rotation matrix column after column.
        const double elements[9] = {
            2 * (x * x + w * w) - 1, 2 * (w * z + x * y),     2 * (x * z - w * y),
            2 * (x * y - w * z),     2 * (y * y + w * w) - 1, 2 * (x * w + y * z),
            2 * (w * y + x * z),     2 * (y * z - x * w),     2 * (z * z + w * w) - 1};
        zeb::data_filter::AttitudeDcm dcm;
        for (int k = 0; k < 9; ++k) dcm.dcm.m[k] = static_cast<float>(elements[k]);
        dcm.valid_flags = flag(sd.attitude.valid && !yaw_drifted);
        out.filter_attitude_dcm.add_entry(key, dcm);
    }
    out.filter_accel_bias.add_entry(key, {narrow(s.accel_bias.value), flag(s.accel_bias.valid)});
    out.filter_accel_bias_uncertainty.add_entry(
        key, {narrow(s.accel_bias.sigma), flag(s.accel_bias.valid)});
    out.filter_gyro_bias.add_entry(key, {narrow(s.gyro_bias.value), flag(s.gyro_bias.valid)});
    out.filter_gyro_bias_uncertainty.add_entry(
        key, {narrow(s.gyro_bias.sigma), flag(s.gyro_bias.valid)});

    const Llh llh = f.solution_position_llh_at(now);
    out.filter_position_llh.add_entry(
        key, {llh.latitude * degrees_per_radian, llh.longitude * degrees_per_radian, llh.height,
              flag(llh.valid)});
    out.filter_position_llh_uncertainty.add_entry(
        key, {static_cast<float>(sd.position.sigma[0]), static_cast<float>(sd.position.sigma[1]),
              static_cast<float>(sd.position.sigma[2]), flag(sd.position.valid)});

    const VectorEstimate3 ned_velocity = f.solution_velocity_ned_at(now);
    out.filter_velocity_ned.add_entry(
        key, {static_cast<float>(ned_velocity.value[0]), static_cast<float>(ned_velocity.value[1]),
              static_cast<float>(ned_velocity.value[2]), flag(ned_velocity.valid)});
    out.filter_velocity_ned_uncertainty.add_entry(
        key, {static_cast<float>(sd.velocity.sigma[0]), static_cast<float>(sd.velocity.sigma[1]),
              static_cast<float>(sd.velocity.sigma[2]), flag(sd.velocity.valid)});

    const VectorEstimate3 ecef_position = f.solution_position_ecef_at(now);
    out.filter_ecef_pos.add_entry(
        key, {{ecef_position.value[0], ecef_position.value[1], ecef_position.value[2]},
              flag(ecef_position.valid)});
    out.filter_ecef_pos_uncertainty.add_entry(
        key, {narrow(ecef_position.sigma), flag(ecef_position.valid)});

    const VectorEstimate3 ecef_velocity = f.solution_velocity_ecef_at(now);
    out.filter_ecef_vel.add_entry(key, {narrow(ecef_velocity.value), flag(ecef_velocity.valid)});
    const VectorEstimate3 rotated_sigma =
        rotate_vector_estimate({s.local_frame.rotation, Vector3(0), true}, sd.velocity);
    out.filter_ecef_vel_uncertainty.add_entry(
        key, {narrow(rotated_sigma.sigma), flag(rotated_sigma.valid)});

    if (!f.gravity_residual_ring.empty()) {
        out.filter_linear_accel.add_entry(key, {narrow(f.live.vibration_level.value), 1});
    }
    withheld.record(
        key, withholding_rule(
                 f.receiver_agreement,
                 {attitude.valid && llh.valid && ned_velocity.valid, course_awaits_judgement,
                  catching_up, earth_rate_uncovered, drifted_while_standing || yaw_drifted}));
    return true;
}

}  // namespace brantel_dev
