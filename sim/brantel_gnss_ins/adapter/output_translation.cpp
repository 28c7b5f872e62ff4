// The filter's solution as samples of the filter descriptor set, stamped with the step's GPS
// time and appended to the output store.
#include "sim/brantel_gnss_ins/adapter/output_translation.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "sim/frame/recorded_sample_near.h"
#include "sim/monitors/rule_keys.h"

namespace brantel_gnss_ins {

namespace {

constexpr double degrees_per_radian = 57.29577951308232;
constexpr double pi = 3.141592653589793;

// Without positions the Earth rotation the filter leaves out carries it beyond its own
// one-sigma horizontal uncertainty, and after such a loss the filter has yet to show itself back.
bool earth_rate_uncovered(const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    return filter.uncovered_earth_rate.uncovered(state.time.ns,
                                                 NavFilterOrvaneGnssIns::cos_latitude(state),
                                                 NavFilterOrvaneGnssIns::horizontal_sigma_m(state));
}

// Where the vehicle stands without receivers, the solution's velocity is its error
// (sim/monitors/standing_drift.h). Through a loss the filter's velocity error grows along the
// track as well as across it: a stand the receivers saw, or one the solution braked into, shows
// the along-track part that the velocity across the body cannot. The watch's move from the stand
// is left out: judged while the receivers still hold the stand, receivers noisier than they
// claim moved the solution beyond it between their epochs (the condition matrix's
// `noisier_than_reported`: 36 right outputs of 861 withheld).
bool drifted_at_stand(const NavFilterOrvaneGnssIns& filter) {
    return filter.standing.velocity_drifted();
}

// Position, velocity, attitude and the biases are flagged invalid together while the receivers'
// solutions (the other receiver's while the aided one is silent) disagree with the filter or have
// yet to confirm a heading taken from the course, while the filter follows solutions its inertial
// solution contradicted, and once a GNSS loss has lasted long enough for the left-out Earth
// rotation to outgrow the position sigma, until the receivers show the filter back after it (or a
// new alignment after it has its heading).
bool trusted(const NavFilterOrvaneGnssIns& filter) {
    return filter.receiver_agreement.outputs_trusted() && !filter.standing_in_receiver.standing() &&
           !filter.contradicted_fix.following() && !earth_rate_uncovered(filter) &&
           !drifted_at_stand(filter) && !filter.realigning_after_loss &&
           !filter.tilt_at_rest.contradicted();
}

// A vehicle that stands does not turn: the yaw the solution has turned since it came to stand is
// its error's change, which nothing at rest shows the filter and its yaw sigma does not cover
// (sim/monitors/standing_drift.h). The attitude alone is withheld: the receivers at rest hold
// the position and velocity.
bool yaw_turned_at_stand(const NavFilterOrvaneGnssIns& filter) {
    return filter.solution.state.heading_valid && filter.standing.yaw_drifted();
}

bool full_navigation(const NavFilterOrvaneGnssIns& filter) {
    return filter.solution.filter_state == filter_mode_full_nav && trusted(filter);
}

Quaternion compose(const Quaternion& a, const Quaternion& b) {
    Quaternion result = a;
    quaternion_multiply(result, b);
    return result;
}

// Body to north-east-down.
AttitudeEstimate body_to_ned(const NavState& state) {
    AttitudeEstimate b;
    b.value = compose(state.frame_attitude.value, state.attitude.value);
    b.valid = state.frame_attitude.valid && state.attitude.valid;
    return b;
}

// The device itself navigates and holds what the outputs are made of.
bool device_navigates(const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    return filter.solution.filter_state == filter_mode_full_nav && state.position.valid &&
           state.velocity.valid && body_to_ned(state).valid;
}

Vector3 lever_arm(const FilterSettings& settings) {
    return Vector3(static_cast<double>(settings.output_lever_arm[0]),
                   static_cast<double>(settings.output_lever_arm[1]),
                   static_cast<double>(settings.output_lever_arm[2]));
}

Vector3 cross3(const Vector3& a, const Vector3& b) {
    return Vector3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

// The output reference point in ECEF with the validity of the navigation position.
VectorEstimate<double, 3> reference_point_ecef(const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    VectorEstimate<double, 3> p = NavFilterOrvaneGnssIns::lever_arm_position(state, state.position);
    const Quaternion e = compose(state.frame_to_ecef.value, state.attitude.value);
    p.value = p.value + quaternion_rotate(e, lever_arm(filter.settings));
    return p;
}

PointOutput point(const Vector3& v, std::uint16_t flags) {
    PointOutput out;
    for (int k = 0; k < 3; ++k) out.value[k] = v[k];
    out.valid_flags = flags;
    return out;
}

zeb::Vector3f narrow(const Vector3& v) {
    return zeb::Vector3f{static_cast<float>(v[0]), static_cast<float>(v[1]),
                         static_cast<float>(v[2])};
}

zeb::Vector3f narrow(const PointOutput& p) {
    return zeb::Vector3f{static_cast<float>(p.value[0]), static_cast<float>(p.value[1]),
                         static_cast<float>(p.value[2])};
}

std::uint16_t flag(bool valid) { return valid ? 1 : 0; }

zeb::data_shared::GpsTimestamp output_timestamp(const NavFilterOrvaneGnssIns& filter) {
    zeb::data_shared::GpsTimestamp stamp;
    const GpsClockModel* clock = filter.clock_model;
    if (clock == nullptr) return stamp;
    const auto g = static_cast<std::uint64_t>(clock->to_gps_time(filter.solution.time));
    const std::uint64_t week_ns = static_cast<std::uint64_t>(nanoseconds_per_gps_week);
    const std::uint64_t week = g / week_ns;
    stamp.week_number = static_cast<std::uint16_t>(week);
    stamp.tow = static_cast<double>(g - week * week_ns) * 1e-9;
    stamp.valid_flags =
        (clock->fit_valid() && clock->time_of_week_known() && clock->week_known()) ? 3 : 0;
    return stamp;
}

}  // namespace

double attitude_sigma_output(const NavFilterOrvaneGnssIns& filter, int axis) {
    const NavState& state = filter.solution.state;
    if (axis == 2 && !state.heading_valid) return pi;
    const double sigma = axis == 2 ? state.heading_sigma : state.frame_attitude.sigma[axis];
    return sigma > 0.0 ? sigma : filter.settings.initial_attitude_sigma;
}

namespace {

Vector3 sigmas_or_prior(const Vector3& sigma, double prior) {
    Vector3 r = sigma;
    for (int k = 0; k < 3; ++k)
        if (!(r[k] > 0.0)) r[k] = prior;
    return r;
}

}  // namespace

Vector3 position_sigma_output(const NavFilterOrvaneGnssIns& filter) {
    return sigmas_or_prior(filter.solution.state.position.sigma,
                           3.0 * filter.settings.initial_position_sigma);
}

Vector3 velocity_sigma_output(const NavFilterOrvaneGnssIns& filter) {
    return sigmas_or_prior(filter.solution.state.velocity.sigma,
                           filter.settings.initial_velocity_sigma);
}

zeb::data_filter::EulerAngles get_attitude_output(const NavFilterOrvaneGnssIns& filter) {
    const AttitudeEstimate b = body_to_ned(filter.solution.state);
    const double x = b.value.x, y = b.value.y, z = b.value.z, w = b.value.w;
    zeb::data_filter::EulerAngles angles;
    angles.roll =
        static_cast<float>(std::atan2(2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y)));
    const double s = 2.0 * (y * w - z * x);
    angles.pitch = static_cast<float>(std::fabs(s) >= 1.0 ? std::copysign(1.5707963267948966, s)
                                                          : std::asin(s));
    angles.yaw = static_cast<float>(std::atan2(2.0 * (x * y + z * w), 1.0 - 2.0 * (y * y + z * z)));
    angles.valid_flags = flag(b.valid && trusted(filter) && !yaw_turned_at_stand(filter));
    return angles;
}

PointOutput get_point_position_output(const NavFilterOrvaneGnssIns& filter) {
    if (!full_navigation(filter)) return PointOutput{};
    const VectorEstimate<double, 3> p = reference_point_ecef(filter);
    return point(p.value, flag(p.valid));
}

PointOutput get_point_offset_output(const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    if (!full_navigation(filter)) return PointOutput{};
    const VectorEstimate<double, 3> p =
        NavFilterOrvaneGnssIns::lever_arm_position(state, state.position);
    const AttitudeEstimate to_ned = ecef_to_ned_rotation(state.frame_origin);
    if (!(to_ned.valid && p.valid && state.frame_origin.valid)) return PointOutput{};
    return point(quaternion_rotate(to_ned.value, p.value - state.frame_origin.value), 1);
}

PointOutput get_point_velocity_output(const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    if (!(full_navigation(filter) && state.frame_to_ecef.valid && state.velocity.valid)) {
        return PointOutput{};
    }
    const Quaternion e = compose(state.frame_to_ecef.value, state.attitude.value);
    const Vector3 lever_velocity = cross3(state.angular_rate.value, lever_arm(filter.settings));
    return point(quaternion_rotate(state.frame_to_ecef.value, state.velocity.value) +
                     quaternion_rotate(e, lever_velocity),
                 1);
}

namespace {

// The velocity at the output reference point as the filter holds it, whatever its monitors say.
PointOutput held_velocity(const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    const AttitudeEstimate b = body_to_ned(state);
    const Vector3 lever_velocity = cross3(state.angular_rate.value, lever_arm(filter.settings));
    return point(quaternion_rotate(state.frame_attitude.value, state.velocity.value) +
                     quaternion_rotate(b.value, lever_velocity),
                 flag(state.frame_attitude.valid && state.velocity.valid));
}

}  // namespace

PointOutput get_velocity_output(const NavFilterOrvaneGnssIns& filter) {
    return full_navigation(filter) ? held_velocity(filter) : PointOutput{};
}

// The updates report each attempt in the solution's summary ring; without this series the
// output would say nothing of which measurements were used or rejected.
std::vector<zeb::data_filter::AidingMeasurementSummary> aiding_summary_output(
    const NavSolution& solution) {
    std::uint64_t none_written = 0;
    return new_aiding_summary_output(solution, none_written);
}

// The ring outlives many outputs, so writing it whole would repeat each entry at every output
// until it is pushed out. Each entry goes into the first output that holds it; the time of week
// it carries says when its measurement was taken.
std::vector<zeb::data_filter::AidingMeasurementSummary> new_aiding_summary_output(
    const NavSolution& solution, std::uint64_t& written) {
    const auto& ring = solution.aiding_summary;
    const std::uint64_t count = solution.aiding_summary_count;
    if (count < written) written = 0;
    const std::size_t fresh =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - written, ring.size()));
    written = count;

    std::vector<zeb::data_filter::AidingMeasurementSummary> entries;
    entries.reserve(fresh);
    for (std::size_t i = ring.size() - fresh; i < ring.size(); ++i) {
        const AidingSummaryEntry& e = ring.at(i);
        entries.push_back({e.time_of_week, e.source, e.type, e.indicator});
    }
    return entries;
}

void show_output_velocity(NavFilterOrvaneGnssIns& filter) {
    if (!device_navigates(filter)) return;
    const NavState& state = filter.solution.state;
    const PointOutput v = get_velocity_output(filter);
    const Vector3 attitude_sigma(attitude_sigma_output(filter, 0), attitude_sigma_output(filter, 1),
                                 attitude_sigma_output(filter, 2));
    filter.uncovered_earth_rate.solution_velocity(
        state.time.ns, quaternion_to_dcm(body_to_ned(state).value),
        Vector3(v.value[0], v.value[1], v.value[2]), velocity_sigma_output(filter), attitude_sigma);
}

// The stand is the receivers' to vouch for (their speed under the rest speed), or the solution's
// braking into it while they are silent, and the IMU's to end; the yaw is judged by its turn
// alone: this build's gyro-bias prior (2e-4 rad/s) leaves no share of the vertical Earth rate to
// predict the drift from. The velocity is the filter's own, whatever the flags say of it: one
// withheld for the stand must still show the stand.
void show_output_stand(NavFilterOrvaneGnssIns& filter) {
    const double receiver_speed_m_s = filter.input.read_new_receiver_speed_m_s();
    const NavState& state = filter.solution.state;
    if (!device_navigates(filter) || !state.heading_valid) return;
    const double now_s = static_cast<double>(state.time.ns) * 1e-9;
    const Llh here = ecef_to_llh(NavFilterOrvaneGnssIns::lever_arm_position(state, state.position));
    const Vector3 velocity = quaternion_rotate(state.frame_attitude.value, state.velocity.value);
    const Vector3 velocity_sigma = velocity_sigma_output(filter);
    filter.standing.output(now_s, receiver_speed_m_s, {here.latitude, here.longitude, here.height},
                           NavFilterOrvaneGnssIns::position_one_sigma_m(state), norm(velocity),
                           std::hypot(velocity_sigma[0], velocity_sigma[1]));
    filter.standing.velocity(now_s, velocity, velocity_sigma);
    filter.standing.heading(
        {.time_s = now_s,
         .latitude_rad = here.latitude,
         .yaw_sigma_rad = state.heading_sigma,
         .yaw_rad = NavFilterOrvaneGnssIns::heading_from_attitude(state).heading});
}

const char* withholding_rule(const NavFilterOrvaneGnssIns& filter) {
    namespace key = Navigation::rule_key;
    // The new alignments the monitors call for, and the levelling's waits, keep the device out of
    // navigation: what they withhold is theirs.
    if (filter.realigning_after_loss) return key::uncovered_earth_rate;
    if (filter.realigning_in_motion) return key::heading_check;
    if (filter.levelling_held || filter.tilt_at_rest.contradicted()) return key::levelling_wait;
    if (!device_navigates(filter)) return key::device_state;
    if (const char* rule = filter.receiver_agreement.withholding_rule()) return rule;
    if (filter.standing_in_receiver.standing()) return key::gnss_disagreement;
    if (filter.contradicted_fix.following()) return key::contradicted_fix;
    if (earth_rate_uncovered(filter) || drifted_at_stand(filter) || yaw_turned_at_stand(filter))
        return key::uncovered_earth_rate;
    return nullptr;
}

}  // namespace brantel_gnss_ins

using namespace brantel_gnss_ins;

namespace {

void add_attitude_outputs(ZEB_Data& out, double t, const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    const bool valid = body_to_ned(state).valid && trusted(filter) && !yaw_turned_at_stand(filter);
    const AttitudeEstimate b = body_to_ned(state);
    out.filter_euler_angles.add_entry(t, get_attitude_output(filter));

    zeb::data_filter::EulerAnglesUncertainty angles_sigma;
    angles_sigma.roll = static_cast<float>(attitude_sigma_output(filter, 0));
    angles_sigma.pitch = static_cast<float>(attitude_sigma_output(filter, 1));
    angles_sigma.yaw = static_cast<float>(attitude_sigma_output(filter, 2));
    angles_sigma.valid_flags = flag(valid);
    out.filter_euler_angles_uncertainty.add_entry(t, angles_sigma);

    // The dcm field is row-major from north-east-down to body: the column order of the
    // body-to-NED matrix.
    zeb::data_filter::AttitudeDcm dcm;
    const Matrix3 m = quaternion_to_dcm(b.value);
    for (int k = 0; k < 9; ++k) dcm.dcm.m[static_cast<std::size_t>(k)] = static_cast<float>(m[k]);
    dcm.valid_flags = flag(valid);
    out.filter_attitude_dcm.add_entry(t, dcm);
}

void add_bias_outputs(ZEB_Data& out, double t, const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    const std::uint16_t accel = flag(state.accel_bias.valid && trusted(filter));
    const std::uint16_t gyro = flag(state.gyro_bias.valid && trusted(filter));
    out.filter_accel_bias.add_entry(
        t, zeb::data_filter::AccelBias{narrow(state.accel_bias.value), accel});
    out.filter_accel_bias_uncertainty.add_entry(
        t, zeb::data_filter::AccelBiasUncertainty{narrow(state.accel_bias.sigma), accel});
    out.filter_gyro_bias.add_entry(t,
                                   zeb::data_filter::GyroBias{narrow(state.gyro_bias.value), gyro});
    out.filter_gyro_bias_uncertainty.add_entry(
        t, zeb::data_filter::GyroBiasUncertainty{narrow(state.gyro_bias.sigma), gyro});
}

// Untrusted outputs read initialising, degraded, with their warnings.
zeb::data_filter::Status status_output(const NavFilterOrvaneGnssIns& filter) {
    const NavSolution& solution = filter.solution;
    if (trusted(filter))
        return {solution.filter_state, solution.dynamics_mode, solution.status_flags};
    return {filter_mode_init, solution.dynamics_mode,
            status_flags_while_untrusted(solution.status_flags)};
}

// The position and velocity samples of an output: the filter's own where `shown`, else zeros at
// sigmas of 0, not valid.
struct NavigationSamples {
    zeb::data_filter::PositionLlh position;
    zeb::data_filter::PositionLlhUncertainty position_sigma;
    zeb::data_filter::VelocityNed velocity;
    zeb::data_filter::VelocityNedUncertainty velocity_sigma;
};

NavigationSamples navigation_samples(const NavFilterOrvaneGnssIns& filter, bool shown) {
    const NavState& state = filter.solution.state;
    NavigationSamples n;
    const Llh geodetic = ecef_to_llh(reference_point_ecef(filter));
    if (shown && geodetic.valid) {
        n.position.latitude = geodetic.latitude * degrees_per_radian;
        n.position.longitude = geodetic.longitude * degrees_per_radian;
        n.position.ellipsoid_height = geodetic.height;
        n.position.valid_flags = 1;
    }
    if (shown && state.position.valid) {
        const Vector3 sigma = position_sigma_output(filter);
        n.position_sigma = {static_cast<float>(sigma[0]), static_cast<float>(sigma[1]),
                            static_cast<float>(sigma[2]), 1};
    }
    const PointOutput v = shown ? held_velocity(filter) : PointOutput{};
    n.velocity = {static_cast<float>(v.value[0]), static_cast<float>(v.value[1]),
                  static_cast<float>(v.value[2]), v.valid_flags};
    if (shown && state.velocity.valid) {
        const Vector3 sigma = velocity_sigma_output(filter);
        n.velocity_sigma = {static_cast<float>(sigma[0]), static_cast<float>(sigma[1]),
                            static_cast<float>(sigma[2]), 1};
    }
    return n;
}

void add_position_and_velocity_outputs(ZEB_Data& out, double t,
                                       const NavFilterOrvaneGnssIns& filter) {
    const NavigationSamples n = navigation_samples(filter, full_navigation(filter));
    out.filter_position_llh.add_entry(t, n.position);
    out.filter_position_llh_uncertainty.add_entry(t, n.position_sigma);
    out.filter_velocity_ned.add_entry(t, n.velocity);
    out.filter_velocity_ned_uncertainty.add_entry(t, n.velocity_sigma);
    const auto& p = n.position_sigma;
    const auto& v = n.velocity_sigma;
    const zeb::data_filter::EcefPosUncertainty ecef_sigma{zeb::Vector3f{p.north, p.east, p.down},
                                                          p.valid_flags};
    const zeb::data_filter::EcefVelUncertainty ecef_velocity_sigma{
        zeb::Vector3f{v.north, v.east, v.down}, v.valid_flags};

    const PointOutput ecef_position = get_point_position_output(filter);
    out.filter_ecef_pos.add_entry(
        t, zeb::data_filter::EcefPos{zeb::Vector3d{ecef_position.value[0], ecef_position.value[1],
                                                   ecef_position.value[2]},
                                     ecef_position.valid_flags});
    out.filter_ecef_pos_uncertainty.add_entry(t, ecef_sigma);
    const PointOutput ecef_velocity = get_point_velocity_output(filter);
    out.filter_ecef_vel.add_entry(
        t, zeb::data_filter::EcefVel{narrow(ecef_velocity), ecef_velocity.valid_flags});
    out.filter_ecef_vel_uncertainty.add_entry(t, ecef_velocity_sigma);
}

void add_clock_and_antenna_outputs(ZEB_Data& out, double t, const NavSolution& solution) {
    // Both entries carry receiver 1 and the same drift: the device reports one clock.
    const zeb::data_filter::ClockCorrection correction{
        1, 0.0F, static_cast<float>(solution.clock_drift.value), 0};
    out.filter_clock_correction.add_entry(t, {correction, correction});
    const zeb::data_filter::ClockCorrectionUncertainty correction_sigma{
        0, 0.0F, static_cast<float>(solution.clock_drift.sigma), flag(solution.clock_drift.valid)};
    out.filter_clock_correction_uncertainty.add_entry(t, {correction_sigma, correction_sigma});

    std::vector<zeb::data_filter::MultiAntennaOffsetCorrection> offsets(2);
    std::vector<zeb::data_filter::MultiAntennaOffsetCorrectionUncertainty> offset_sigmas(2);
    for (int k = 0; k < 2; ++k) {
        const AntennaOffsetRecord& value = solution.antenna_offsets[k];
        const AntennaOffsetRecord& sigma = solution.antenna_offsets[k + 2];
        offsets[static_cast<std::size_t>(k)] = {
            static_cast<std::uint8_t>(k + 1),
            zeb::Vector3f{value.offset[0], value.offset[1], value.offset[2]}, value.valid_flags};
        offset_sigmas[static_cast<std::size_t>(k)] = {
            static_cast<std::uint8_t>(k + 1),
            zeb::Vector3f{sigma.offset[0], sigma.offset[1], sigma.offset[2]}, sigma.valid_flags};
    }
    out.filter_multi_antenna_offset_correction.add_entry(t, offsets);
    out.filter_multi_antenna_offset_correction_uncertainty.add_entry(t, offset_sigmas);
}

}  // namespace

bool brantel_gnss_ins::held_navigation_output(const NavFilterOrvaneGnssIns& filter,
                                              double output_time_s, SimHeldNavigation& held) {
    if (!device_navigates(filter) || full_navigation(filter)) return false;
    const NavigationSamples n = navigation_samples(filter, true);
    if (n.position.valid_flags == 0 || n.velocity.valid_flags == 0) return false;
    held = {output_time_s,
            n.position.latitude,
            n.position.longitude,
            n.position.ellipsoid_height,
            {n.position_sigma.north, n.position_sigma.east, n.position_sigma.down},
            {n.velocity.north, n.velocity.east, n.velocity.down},
            {n.velocity_sigma.north, n.velocity_sigma.east, n.velocity_sigma.down}};
    return true;
}

bool BrantelSimulation::translate_filter_output_data(ZEB_Data& out) {
    const double t = sim_time;
    const NavSolution& solution = filter_.solution;

    out.filter_gps_timestamp.add_entry(t, output_timestamp(filter_));
    out.filter_status.add_entry(t, status_output(filter_));
    add_attitude_outputs(out, t, filter_);
    add_bias_outputs(out, t, filter_);
    add_position_and_velocity_outputs(out, t, filter_);
    add_clock_and_antenna_outputs(out, t, solution);
    out.filter_odometer_scale_factor_error.add_entry(
        t, zeb::data_filter::OdometerScaleFactorError{
               static_cast<float>(solution.odometer_scale.value),
               flag(solution.odometer_scale.valid)});
    const PointOutput offset = get_point_offset_output(filter_);
    out.filter_rel_pos_ned.add_entry(
        t,
        zeb::data_filter::RelPosNed{
            zeb::Vector3d{offset.value[0], offset.value[1], offset.value[2]}, offset.valid_flags});
    out.filter_gnss_dual_antenna_status.add_entry(t, dual_antenna.status);
    auto summary = new_aiding_summary_output(solution, summary_entries_written);
    if (!summary.empty()) out.filter_aiding_measurement_summary.add_entry(t, summary);
    return true;
}

namespace {

double wrap_yaw_difference(double d) {
    if (d > pi) return d - 2.0 * pi;
    if (d < -pi) return d + 2.0 * pi;
    return d;
}

// Appends the simulated sample less the device output recorded at t. Where the recording holds
// none at t, the simulated value is written as it is, flagged not valid whatever the filter's own
// flag: it is no difference, and a value held across the stretch would be a wrong one. A
// difference from a device output the device flagged not valid (a device not yet navigating
// writes zeros) is flagged not valid too.
template <class Sample, class Subtract>
void add_difference(Timeseries<Sample>& recorded, Timeseries<Sample>& written, double t,
                    Sample simulated, Subtract subtract) {
    const Sample* r = sim_frame::recorded_sample_near(recorded, t);
    if (r != nullptr) subtract(simulated, *r);
    if (r == nullptr || r->valid_flags == 0) simulated.valid_flags = 0;
    written.add_entry(t, simulated);
}

}  // namespace

bool BrantelSimulation::translate_differential_filter_output_data(ZEB_Data& in, ZEB_Data& out) {
    const double t = sim_time;
    out.filter_gps_timestamp.add_entry(t, output_timestamp(filter_));
    out.filter_status.add_entry(t, status_output(filter_));

    add_difference(in.filter_euler_angles, out.filter_euler_angles, t, get_attitude_output(filter_),
                   [](zeb::data_filter::EulerAngles& a, const zeb::data_filter::EulerAngles& r) {
                       a.roll -= r.roll;
                       a.pitch -= r.pitch;
                       a.yaw = static_cast<float>(wrap_yaw_difference(static_cast<double>(a.yaw) -
                                                                      static_cast<double>(r.yaw)));
                   });

    const PointOutput position = get_point_position_output(filter_);
    add_difference(in.filter_ecef_pos, out.filter_ecef_pos, t,
                   zeb::data_filter::EcefPos{
                       zeb::Vector3d{position.value[0], position.value[1], position.value[2]},
                       position.valid_flags},
                   [](zeb::data_filter::EcefPos& p, const zeb::data_filter::EcefPos& r) {
                       for (std::size_t k = 0; k < 3; ++k) p.position_ecef[k] -= r.position_ecef[k];
                   });

    const PointOutput velocity = get_point_velocity_output(filter_);
    add_difference(in.filter_ecef_vel, out.filter_ecef_vel, t,
                   zeb::data_filter::EcefVel{narrow(velocity), velocity.valid_flags},
                   [](zeb::data_filter::EcefVel& v, const zeb::data_filter::EcefVel& r) {
                       for (std::size_t k = 0; k < 3; ++k) v.velocity_ecef[k] -= r.velocity_ecef[k];
                   });

    const PointOutput ned = get_velocity_output(filter_);
    add_difference(in.filter_velocity_ned, out.filter_velocity_ned, t,
                   zeb::data_filter::VelocityNed{static_cast<float>(ned.value[0]),
                                                 static_cast<float>(ned.value[1]),
                                                 static_cast<float>(ned.value[2]), ned.valid_flags},
                   [](zeb::data_filter::VelocityNed& v, const zeb::data_filter::VelocityNed& r) {
                       v.north -= r.north;
                       v.east -= r.east;
                       v.down -= r.down;
                   });

    const PointOutput offset = get_point_offset_output(filter_);
    add_difference(
        in.filter_rel_pos_ned, out.filter_rel_pos_ned, t,
        zeb::data_filter::RelPosNed{
            zeb::Vector3d{offset.value[0], offset.value[1], offset.value[2]}, offset.valid_flags},
        [](zeb::data_filter::RelPosNed& p, const zeb::data_filter::RelPosNed& r) {
            for (std::size_t k = 0; k < 3; ++k) p.relative_position[k] -= r.relative_position[k];
        });
    return true;
}
