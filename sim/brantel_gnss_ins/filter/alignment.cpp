#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "sim/monitors/heading_across_levelling_wait.h"
#include "sim/monitors/levelling_lean.h"

namespace brantel_gnss_ins {

namespace {

constexpr double levelling_minimum_s = 0.15;
// This build levels on its last 0.25 s of records, where SARNEX takes a 1.55-s mean: the lean
// of the moment, which the receivers' noise over a second hides up to 1.9 deg of (0.62 deg off
// at a 0.15-deg sigma, flagged valid, after a start braking at 1 m/s^2). Their slope over 3 s
// tells a lean of 0.76 deg at most.
constexpr double levelling_acceleration_span_s = 3.0;
constexpr double position_sigma_limit_m = 20.0;
constexpr double velocity_variance_limit = 1.0;
constexpr double magnetometer_minimum_field = 0.1;
constexpr double degrees_to_radians = 0.017453292519943295;

template <typename Ring>
const auto* latest(const Ring& ring) {
    return ring.size() == 0 ? nullptr : &ring.back();
}

double sigma_square_sum(const Vector3& sigma) {
    return sigma[0] * sigma[0] + sigma[1] * sigma[1] + sigma[2] * sigma[2];
}

bool usable_velocity(const VectorEstimate<double, 3>& v) {
    return v.valid && all_finite(v.value) && sigma_square_sum(v.sigma) < velocity_variance_limit;
}

VectorEstimate<double, 3> without_sigma(const VectorEstimate<double, 3>& v) {
    VectorEstimate<double, 3> result = v;
    result.sigma = Vector3(0.0);
    result.valid = true;
    return result;
}

// Body-to-ECEF attitude for taking the lever arm off a GNSS position. At the first position
// fix the integration frame is not anchored yet (frame_to_ecef is still its unset identity),
// so the product with it would turn a body vector as if body axes were ECEF axes and misplace
// the IMU by up to twice the lever arm; the body-to-NED attitude taken to ECEF through the
// local level at the fix is the attitude the anchoring is about to give.
Quaternion body_to_ecef_for_alignment(const NavState& state, const VectorEstimate<double, 3>& fix) {
    if (state.frame_to_ecef.valid) return product(state.frame_to_ecef.value, state.attitude.value);
    const Quaternion ned_to_ecef = ecef_to_ned_rotation(fix).value.conjugate();
    return product(ned_to_ecef, product(state.frame_attitude.value, state.attitude.value));
}

// The mean rate over the levelling's records of the turn about the apparent vertical (their mean
// specific force), rad/s: the turn whose centripetal force leans the levelling. A vehicle banks
// as a figure of eight swings its turn to the other side (1.1 deg each way over 2 s, some 1.7
// deg/s of roll at the swing's middle), and that roll, about an axis along the track, leans
// nothing; taken with the rest of the rotation it kept the levelling waiting through every
// swing.
double turn_rate_about_vertical(const DeltaState& accumulated) {
    const Quaternion& q = accumulated.rotation;
    const double force = norm(accumulated.velocity_change);
    if (!(accumulated.duration > 0) || !(q.vector_norm > 0) || !(force > 0)) return 0.0;
    const double angle = 2.0 * std::atan2(q.vector_norm, std::fabs(q.w));
    const Vector3 axis = Vector3(q.x, q.y, q.z) * ((q.w < 0 ? -1.0 : 1.0) / q.vector_norm);
    const Vector3 vertical = accumulated.velocity_change * (1.0 / force);
    return std::fabs(dot(axis, vertical)) * angle / accumulated.duration;
}

}  // namespace

// The turn rule takes the speed the receivers last vouched for, kept across epochs: the velocity
// samples are emptied at every epoch close, and a rule that read them fell back to its 2-deg/s
// limit for want of a speed, which at 10 m/s lets a turn lean the levelling by 2 deg (a start
// in a 5-deg/s turn levelled where it eased, 1.4 deg off in roll).
// A new alignment in motion takes the tighter lean limit: swinging through a figure of eight at
// 8 m/s, one levelled at the swing's middle 0.47 deg leant, and its yaw ran 1.3 deg off after.
bool NavFilterOrvaneGnssIns::turning_too_fast_to_level(const DeltaState& accumulated) const {
    const double lean_limit_rad = realigning_in_motion
                                      ? Navigation::realignment_lean_limit_rad
                                      : Navigation::levelling_lean_limit_rad;
    return Navigation::turn_would_lean_levelling(input.vouched_receiver_speed_m_s,
                                                 turn_rate_about_vertical(accumulated),
                                                 lean_limit_rad);
}

// The receivers' speed includes their climb: on roads it changes with the speed over ground.
// Their slope over 3 s reads no change where the speed peaks: a vehicle that sped up to 11.6 m/s
// and then braked at 2.2 m/s^2 levelled 1.8 s after the peak, 12.5 deg off in pitch. The slope
// over the last second, with its own noise allowance, tells such a change at once, and tells a
// vehicle still braking under the rest speed from one that stands.
bool NavFilterOrvaneGnssIns::speed_changing_too_fast_to_level() const {
    const double speed_m_s = input.vouched_receiver_speed_m_s;
    return Navigation::speed_change_would_lean_levelling(speed_m_s, levelling_speeds,
                                                         levelling_acceleration_span_s) ||
           Navigation::speed_change_would_lean_levelling(
               speed_m_s, levelling_speeds, Navigation::levelling_acceleration_span_s, true,
               realigning_in_motion);
}

// The latest records that span just over `levelling_minimum_s`, whether or not an epoch closed
// among them. Records taken from an epoch's close on only, the levelling looked at a window
// that ends 0.15-0.2 s after each close, once every 0.2 s: where a figure of eight swings its
// turn through zero, a window whose mean turn leans it under 0.5 deg lies within a few
// hundredths of a second of the swing's middle, and so the 0.5-deg limit was met at no swing.
// The partial record an epoch's close files into the history lies inside the next one, which
// goes on from the same start: it is passed over.
DeltaState NavFilterOrvaneGnssIns::levelling_records() const {
    std::vector<const DeltaState*> newest_first;
    std::int64_t start_ns = 0;
    double covered_s = 0.0;
    const auto take = [&](const DeltaState& record) {
        if (covered_s > levelling_minimum_s) return;
        if (!record.end_time.valid || !(record.duration > 0)) return;
        if (!newest_first.empty() && record.end_time.ns > start_ns) return;
        newest_first.push_back(&record);
        start_ns = record.end_time.ns - static_cast<std::int64_t>(std::llround(record.duration * 1e9));
        covered_s += record.duration;
    };
    take(solution.state.delta);
    for (std::size_t i = strapdown_records.size(); i-- > 0;) take(strapdown_records.at(i));
    for (std::size_t i = solution_history.size(); i-- > 0;) take(solution_history.at(i));
    DeltaState accumulated;
    for (std::size_t i = newest_first.size(); i-- > 0;) {
        if (accumulated.duration == 0) {
            accumulated = *newest_first[i];
        } else {
            accumulated.append(*newest_first[i]);
        }
    }
    return accumulated;
}

ImuSample NavFilterOrvaneGnssIns::alignment_sample() const {
    return settings.use_conditioned_sample != 0 ? input.monitor.conditioned_sample
                                                : input.monitor.raw_sample;
}

void NavFilterOrvaneGnssIns::align_levelling() {
    NavState& state = solution.state;
    if (settings.configured_attitude.valid) {
        state.attitude = settings.configured_attitude;
        state.frame_attitude = identity_attitude();
        return;
    }
    if (settings.levelling_enabled == 0 || strapdown_records.size() == 0) return;

    const DeltaState accumulated = levelling_records();
    if (state.time.valid)
        levelling_speeds.add(static_cast<double>(state.time.ns) * 1e-9,
                             input.vouched_receiver_speed_m_s);

    if (accumulated.duration <= levelling_minimum_s || !state.gravity.valid) return;
    levelling_held = true;
    if ((receiver_speed_expected || realigning_in_motion) &&
        Navigation::levelling_awaits_first_receiver_speed(input.vouched_receiver_speed_m_s,
                                                          levelling_speeds, realigning_in_motion))
        return;
    if (turning_too_fast_to_level(accumulated) || speed_changing_too_fast_to_level()) {
        levelling_waited = true;
        return;
    }
    levelling_held = false;
    VectorEstimate<double, 3> mean_force;
    mean_force.value = accumulated.velocity_change;
    mean_force.sigma = Vector3(0.0);
    mean_force.valid = true;
    state.attitude = leveling_attitude(mean_force);
    state.frame_attitude = identity_attitude();
    realigning_in_motion = false;
}

bool NavFilterOrvaneGnssIns::align_course_heading() {
    NavState& state = solution.state;
    Vector3 v(0.0);
    const auto* ned = latest(input.gnss_ned_velocity);
    const auto* ecef = latest(input.gnss_ecef_velocity);
    if (ned != nullptr && ned->sample.value.valid) {
        v = ned->sample.value.value;
    } else if (ecef != nullptr && ecef->sample.value.valid && state.level_attitude.valid) {
        v = quaternion_rotate(state.level_attitude.value, ecef->sample.value.value);
    }
    if (norm3(v[0], v[1], v[2]) > settings.course_speed_threshold) {
        set_heading(state, std::atan2(v[1], v[0]));
        // Only velocity solutions that aid the filter confirm the course.
        if (settings.gnss_velocity_enabled != 0) receiver_agreement.course_heading_set();
    }
    return state.heading_valid;
}

bool NavFilterOrvaneGnssIns::align_magnetometer_heading() {
    NavState& state = solution.state;
    if (!state.frame_attitude.valid || !state.attitude.valid) return false;
    Vector3 m(0.0);
    const auto* first = latest(input.magnetometer_inputs[0]);
    const auto* second = latest(input.magnetometer_inputs[1]);
    if (first != nullptr && first->sample.value.valid) {
        m = first->sample.value.value;
    } else if (second != nullptr && second->sample.value.valid) {
        m = second->sample.value.value;
    }
    if (norm3(m[0], m[1], m[2]) > magnetometer_minimum_field) {
        const Vector3 euler =
            quaternion_to_euler(product(state.frame_attitude.value, state.attitude.value));
        const Quaternion level = euler_to_quaternion(euler[0], euler[1], 0.0);
        const Vector3 levelled = quaternion_rotate(level, m);
        // No declination here: the estimator's magnetometer update refines the heading later.
        set_heading(state, -std::atan2(levelled[1], levelled[0]));
    }
    return state.heading_valid;
}

void NavFilterOrvaneGnssIns::align_heading() {
    NavState& state = solution.state;
    if (settings.initial_heading_given != 0 && !realigning_after_loss) {
        const auto psi =
            static_cast<float>(static_cast<double>(settings.initial_heading) * degrees_to_radians);
        // The heading is the first sample's; the levelling may have waited for a turn to ease.
        Quaternion turned = turned_before_levelling;
        quaternion_multiply(turned, state.delta.rotation);
        set_heading(state, heading_carried_to_levelling(psi, state.attitude.value, turned));
        // After such a wait the position is taken from the latest fix, up to a receiver period
        // old on a vehicle in motion (3.5 m at 10 m/s), and the heading carried by the gyros:
        // the outputs wait for the receivers to confirm them, as after a course heading.
        if (levelling_waited && settings.gnss_velocity_enabled != 0)
            receiver_agreement.course_heading_set();
        return;
    }
    // After a loss the receivers' headings: the dual antenna's where it gives one, the course.
    const std::uint8_t selector =
        realigning_after_loss ? 1 | 2 : settings.heading_alignment_selector;
    if ((selector & 8) != 0 && !state.heading_valid) {
        const auto* external = latest(input.heading_inputs);
        if (external != nullptr && external->sample.value.valid) {
            set_heading(state, external->sample.value.heading);
        }
    }
    if ((selector & 1) != 0 && !state.heading_valid) {
        const auto* dual = latest(input.dual_antenna_headings);
        if (dual != nullptr && dual->sample.value.valid) {
            set_heading(state, dual->sample.value.heading);
        }
    }
    if ((selector & 2) != 0 && !state.heading_valid) align_course_heading();
    if ((selector & 4) != 0 && !state.heading_valid) align_magnetometer_heading();
    // Levelled in motion on whatever the vehicle did at the receivers' return: the outputs wait
    // for the receivers to confirm the new alignment, as after a course heading.
    if (realigning_after_loss && state.heading_valid) {
        if (settings.gnss_velocity_enabled != 0) receiver_agreement.course_heading_set();
        realigning_after_loss = false;
    }
}

void NavFilterOrvaneGnssIns::align_gnss_position() {
    NavState& state = solution.state;
    const bool external = settings.aiding_source_mode >= 3;
    const auto* ecef = latest(external ? input.external_ecef_position : input.gnss_ecef_position);
    const auto* llh = latest(external ? input.external_llh_position : input.gnss_llh_position);

    VectorEstimate<double, 3> p;
    std::uint8_t source = 0;
    if (ecef != nullptr && ecef->sample.value.valid &&
        sigma_length(ecef->sample.value.sigma) < position_sigma_limit_m) {
        p = ecef->sample.value;
        source = ecef->sample.source_id;
    } else if (llh != nullptr && llh->sample.value.valid &&
               sigma_length(llh->sample.value.sigma) < position_sigma_limit_m) {
        p = llh_to_ecef(llh->sample.value);
        source = llh->sample.source_id;
    } else {
        return;
    }

    // The sample is the antenna's position; the frame origin is the IMU's.
    Vector3 lever_arm(0.0);
    if (source >= 1 && source <= 10) {
        const FramePose pose = frame_pose_from_aiding_frame(settings.aiding_frames[source - 1]);
        if (pose.tracked) lever_arm = pose.translation;
    }
    // A fix with non-finite coordinates would anchor the integration frame nowhere.
    if (p.valid && all_finite(p.value)) {
        p.value = p.value - quaternion_rotate(body_to_ecef_for_alignment(state, p), lever_arm);
        set_position_from_ecef(state, p);
    }
}

void NavFilterOrvaneGnssIns::align_gnss_velocity() {
    NavState& state = solution.state;
    const bool external = settings.aiding_source_mode >= 3;
    const auto* ecef = latest(external ? input.external_ecef_velocity : input.gnss_ecef_velocity);
    const auto* ned = latest(external ? input.external_ned_velocity : input.gnss_ned_velocity);
    if (ecef != nullptr && usable_velocity(ecef->sample.value)) {
        set_velocity_from_ecef(state, without_sigma(ecef->sample.value));
    } else if (ned != nullptr && usable_velocity(ned->sample.value)) {
        set_velocity_from_ned(state, without_sigma(ned->sample.value));
    }
}

void NavFilterOrvaneGnssIns::align_configured_position() {
    NavState& state = solution.state;
    const float* c = settings.configured_position;
    const double sigma = settings.initial_position_sigma;
    if (settings.configured_state_kind == 2) {
        const Llh llh = llh_from_degrees(c[0], c[1], c[2], sigma, sigma, sigma, true);
        if (llh.valid) {
            set_position_from_ecef(state, llh_to_ecef(llh));
            return;
        }
    }
    if (settings.configured_state_kind == 1) {
        VectorEstimate<double, 3> p;
        p.value = Vector3{static_cast<double>(c[0]), static_cast<double>(c[1]),
                          static_cast<double>(c[2])};
        p.sigma = Vector3(sigma);
        p.valid = true;
        set_position_from_ecef(state, p);
    }
}

void NavFilterOrvaneGnssIns::align_velocity() {
    NavState& state = solution.state;
    VectorEstimate<double, 3> configured;
    const float* c = settings.configured_velocity;
    configured.value =
        Vector3{static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])};
    configured.sigma = Vector3(0.0);
    configured.valid = true;
    if (settings.configured_state_kind == 1) {
        set_velocity_from_ecef(state, configured);
    } else if (settings.configured_state_kind == 2) {
        set_velocity_from_ned(state, configured);
    } else if (settings.gnss_velocity_enabled != 0) {
        align_gnss_velocity();
    }
}

void NavFilterOrvaneGnssIns::align_pressure_bias() {
    NavState& state = solution.state;
    const auto* pressure = latest(input.pressure_inputs[1]);
    if (pressure == nullptr) pressure = latest(input.pressure_inputs[0]);
    if (pressure == nullptr) return;

    solution.pressure_scale_height.value = 0.0;
    solution.pressure_scale_height.valid = true;
    const Llh here = ecef_to_llh(lever_arm_position(state, state.position));
    double derivative_bias = 0.0;
    const double expected = barometric_pressure(here.height, 0.0, 0.0, nullptr, &derivative_bias);
    if (derivative_bias != 0.0) {
        solution.pressure_bias.value = (pressure->sample.value.value - expected) / derivative_bias;
        solution.pressure_bias.sigma = settings.initial_pressure_bias_sigma;
        solution.pressure_bias.valid = true;
    }
}

void NavFilterOrvaneGnssIns::run_alignment() {
    NavState& state = solution.state;
    const ImuSample sample = alignment_sample();

    if (!state.time.valid && sample.time.valid && sample.acceleration.valid &&
        sample.angular_rate.valid) {
        state.time = sample.time;
    }

    if (!state.attitude.valid && state.time.valid) align_levelling();

    if (heading_reset_requested && state.frame_attitude.valid && state.attitude.valid) {
        set_heading(state, settings.heading_reset_value);
        heading_reset_requested = false;
    }

    if (!state.heading_valid && state.frame_attitude.valid && state.attitude.valid) {
        align_heading();
        if (state.heading_valid && settings.gnss_velocity_enabled == 0)
            receiver_agreement.unaided_heading_set();
    }

    if (state.heading_valid && (!state.position.valid || !state.frame_to_ecef.valid)) {
        if (settings.initial_heading_given == 3) {
            align_configured_position();
        } else {
            align_gnss_position();
        }
    }

    if (!state.velocity.valid && state.position.valid && state.frame_to_ecef.valid &&
        state.heading_valid) {
        align_velocity();
    }

    if (!state.gyro_bias.valid && !state.attitude.valid) state.gyro_bias.valid = true;
    if (!state.accel_bias.valid && !state.velocity.valid) state.accel_bias.valid = true;

    if (!solution.clock_drift.valid && input.clock_drift_inputs.size() != 0) {
        const ReceiverClockSample& clock = input.clock_drift_inputs.back().sample;
        solution.clock_drift.value = clock.value.value[1];
        solution.clock_drift.valid = clock.value.valid;
    }

    if (!solution.pressure_bias.valid && state.position.valid && state.frame_to_ecef.valid &&
        state.heading_valid) {
        align_pressure_bias();
    }

    if (!solution.odometer_scale.valid && state.velocity.valid) {
        solution.odometer_scale.value = 0.0;
        solution.odometer_scale.valid = true;
    }

    for (int i = 0; i < 10; ++i) {
        if (settings.aiding_frames[i].error_tracking != 0) solution.frame_poses[i].tracked = true;
    }
}

}  // namespace brantel_gnss_ins
