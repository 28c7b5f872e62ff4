/*
 * Builds the frozen navigation state and the IMU increment on which the aiding models are
 * evaluated. make_scenario anchors the frame through place_state, fills in the motion and biases,
 * and turns one IMU sample into an increment that runs backwards from the epoch. The increment is
 * stored raw; delta() applies the bias compensation on request.
 */
#include "aiding_fixture.h"

namespace brantel_gnss_ins::testing {

DeltaState AidingScenario::delta() const {
    // Computed afresh on each call, so a test that changes the state's biases gets a matching
    // increment.
    return NavFilterOrvaneGnssIns::bias_compensated_delta(state, raw_delta);
}

void place_state(NavState& state, const Llh& origin, const Vector3& position_frame) {
    const VectorEstimate<double, 3> origin_ecef = llh_to_ecef(origin);
    state.frame_origin = origin_ecef;
    state.frame_to_ecef = ecef_to_ned_rotation(origin_ecef);
    // The rotation above goes from ECEF to north-east-down at the origin; its conjugate goes from
    // the frame to ECEF.
    state.frame_to_ecef.value = state.frame_to_ecef.value.conjugate();
    state.frame_to_ecef.valid = true;
    state.position.value = position_frame;
    state.position.sigma = Vector3{1.0, 1.0, 2.0};
    state.position.valid = true;
    // Needs the frame origin, frame rotation and position set above.
    const VectorEstimate<double, 3> here =
        NavFilterOrvaneGnssIns::lever_arm_position(state, state.position);
    state.level_attitude = ecef_to_ned_rotation(here);
    state.frame_attitude = state.level_attitude;
    // Multiplies in place: ECEF to local level, combined with frame to ECEF, gives frame to local
    // level.
    quaternion_multiply(state.frame_attitude.value, state.frame_to_ecef.value);
    state.frame_attitude.valid = true;
}

AidingScenario make_scenario(const ScenarioOptions& options) {
    AidingScenario s;
    Llh origin;
    origin.latitude = 0.81;
    origin.longitude = 0.23;
    origin.height = 140.0;
    origin.valid = true;
    s.state.time = Timestamp{scenario_epoch_ns, 0, true};
    place_state(s.state, origin, Vector3{850.0, -420.0, -12.0});
    s.state.velocity.value = Vector3{11.0, 4.0, -0.6};
    s.state.velocity.valid = true;
    s.state.attitude.value =
        euler_to_quaternion(options.euler[0], options.euler[1], options.euler[2]);
    s.state.attitude.valid = true;
    s.state.gravity.value = Vector3{0.0, 0.0, 9.805};
    s.state.gravity.valid = true;
    s.state.accel_bias.value = options.accel_bias;
    s.state.accel_bias.valid = true;
    s.state.gyro_bias.value = options.gyro_bias;
    s.state.gyro_bias.valid = true;

    // The IMU interval that ends at the epoch, then turned round: the sample lies before the
    // epoch, as a queued sample does.
    ImuSample sample;
    sample.time = s.state.time;
    sample.acceleration.value = options.specific_force;
    sample.acceleration.valid = true;
    sample.angular_rate.value = options.rotation_rate;
    sample.angular_rate.valid = true;
    sample.dt = options.interval_s;
    s.raw_delta = DeltaState::from_imu_sample(sample);
    // With the default 0.15 s, the increment now leads from 20'000'000'250 ns back to
    // 19'850'000'250 ns.
    s.raw_delta.invert();

    // Fixed, and independent of options.euler.
    s.frame_rotation = euler_to_quaternion(0.03, -0.02, 0.4);
    return s;
}

}  // namespace brantel_gnss_ins::testing
