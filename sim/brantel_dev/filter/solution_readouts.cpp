// The solution as the outputs read it: strapdown state plus the correction not yet fed back,
// extrapolated from the current step to the asked time.
#include "sim/brantel_dev/filter/nav_filter.h"

namespace brantel_dev {

namespace {

// Subtracted as integers before the conversion: a double holds whole nanoseconds exactly only up
// to 2^53, about 104 days. The result is negative for a time before the step, and the readouts
// then extrapolate backwards.
double seconds_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) * 1e-9;
}

}  // namespace

VectorEstimate3 BrantelNavFilter::solution_position_ecef_at(std::int64_t t) const {
    const NavState& sd = current.strapdown;
    const NavState& rem = current.correction_remainder;
    // Acceleration is held constant over dt: at 20 m/s and 2 m/s^2, 0.05 s adds 1 m and 2.5 mm.
    // The remainder is added unscaled, in the local frame, before the frame's pose takes the sum
    // to ECEF.
    const double dt = seconds_between(current.step_time_ns, t);
    const Vector3 p = sd.position.value + rem.position.value + sd.velocity.value * dt +
                      sd.acceleration.value * (0.5 * dt * dt);
    const FramePose& frame = current.local_frame;
    VectorEstimate3 out;
    out.value = transform_point(frame, p);
    // Only the strapdown's position sigma is turned into ECEF axes; the zero vector beside it is a
    // filler, and the remainder adds no sigma.
    out.sigma = rotate_vector_estimate({frame.rotation, Vector3(0), true},
                                       {Vector3(0), sd.position.sigma, true})
                    .sigma;
    out.valid = frame.tracked && sd.acceleration.valid && sd.velocity.valid && rem.position.valid &&
                sd.position.valid;
    return out;
}

Llh BrantelNavFilter::solution_position_llh_at(std::int64_t t) const {
    return Navigation::ecef_to_llh(solution_position_ecef_at(t));
}

// The velocity in the local frame, shared by the ECEF and NED readouts, which differ only in the
// rotation applied and the frame that must be tracked. Its sigmas are zero, so neither readout
// carries a velocity uncertainty.
VectorEstimate3 BrantelNavFilter::velocity_at(std::int64_t t) const {
    const NavState& sd = current.strapdown;
    const NavState& rem = current.correction_remainder;
    const double dt = seconds_between(current.step_time_ns, t);
    return {sd.velocity.value + rem.velocity.value + sd.acceleration.value * dt, Vector3(0),
            sd.acceleration.valid && sd.velocity.valid && rem.velocity.valid};
}

VectorEstimate3 BrantelNavFilter::solution_velocity_ecef_at(std::int64_t t) const {
    const VectorEstimate3 v = velocity_at(t);
    VectorEstimate3 out =
        rotate_vector_estimate({current.local_frame.rotation, Vector3(0), true}, v);
    // An unset frame's rotation is no rotation: nothing turned by it is valid.
    out.valid = v.valid && current.local_frame.tracked;
    return out;
}

VectorEstimate3 BrantelNavFilter::solution_velocity_ned_at(std::int64_t t) const {
    const VectorEstimate3 v = velocity_at(t);
    VectorEstimate3 out = rotate_vector_estimate({current.ned_frame.rotation, Vector3(0), true}, v);
    // Set after the rotation, as in the ECEF readout: the rotation is handed over as valid
    // whatever the frame's state, so the tracked flag has to come in here.
    out.valid = v.valid && current.ned_frame.tracked;
    return out;
}

AttitudeEstimate BrantelNavFilter::solution_attitude_at(std::int64_t t) const {
    const NavState& sd = current.strapdown;
    const NavState& rem = current.correction_remainder;
    const double dt = seconds_between(current.step_time_ns, t);
    const Quaternion& q_ned = current.ned_frame.rotation;
    // The turn since the step as one rotation at constant rate: 0.5 rad/s over 0.02 s gives 0.01
    // rad. At dt = 0 it is the identity.
    const Quaternion q_delta =
        Navigation::rotation_vector_to_quaternion(sd.angular_rate.value * dt);
    // The device applies the NED rotation twice, once inside and once outside.
    const Quaternion inner =
        quaternion_product(quaternion_product(q_ned, rem.attitude.value), sd.attitude.value);
    const Quaternion q = quaternion_product(q_ned, quaternion_product(q_delta, inner));
    // The sigmas are left at zero; the attitude's uncertainty has to be read from the strapdown
    // state.
    return {q, Vector3(0), rem.attitude.valid && sd.attitude.valid && current.ned_frame.tracked};
}

}  // namespace brantel_dev
