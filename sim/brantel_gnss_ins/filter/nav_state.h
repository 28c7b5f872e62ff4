#pragma once

#include "sim/brantel_gnss_ins/filter/navigation_types.h"

namespace brantel_gnss_ins {

// The strapdown navigation state. Position and velocity live in a fixed integration frame: the
// local north-east-down frame at the point where the alignment set the position. The body-to-NED
// attitude is frame_attitude ⊗ attitude, the body-to-ECEF attitude frame_to_ecef ⊗ attitude.
struct NavState {
    Timestamp time;
    DeltaState delta;           // strapdown increments since the last strapdown record
    AttitudeEstimate attitude;  // body to integration frame
    VectorEstimate<double, 3> position;  // m, integration frame; sigmas north, east, down
    VectorEstimate<double, 3> velocity;  // m/s, integration frame
    VectorEstimate<double, 3> specific_force;          // bias-corrected, body frame
    VectorEstimate<double, 3> kinematic_acceleration;  // gravity removed, body frame
    VectorEstimate<double, 3> angular_rate;            // bias-corrected, body frame
    AttitudeEstimate level_attitude;  // ECEF to local NED at the current position
    AttitudeEstimate frame_attitude;  // integration frame to local NED; sigmas roll, pitch, yaw
    AttitudeEstimate frame_to_ecef;   // integration frame to ECEF
    VectorEstimate<double, 3> frame_origin;  // ECEF position of the integration frame's origin
    VectorEstimate<double, 3> gravity;       // local NED, m/s²
    VectorEstimate<double, 3> accel_bias;    // m/s²
    VectorEstimate<double, 3> gyro_bias;     // rad/s
    double heading_sigma = 0.0;              // rad
    bool heading_valid = false;

    // Advances the state by one IMU sample whose time is later than the state's and whose
    // acceleration and angular rate are valid (the caller checks).
    void propagate(const ImuSample& sample);
};

// The attitude every alignment step starts from: identity, zero sigmas, valid.
AttitudeEstimate identity_attitude();

double norm3(double x, double y, double z);

// Length of a vector of three sigmas.
inline double sigma_length(const Vector3& sigma) { return norm3(sigma[0], sigma[1], sigma[2]); }

// Wraps an angle into [−π, π] the way the device does: fmod first, then one turn.
double wrap_heading(double angle);

// Yaw of the body-to-NED attitude, wrapped.
double state_heading(const NavState& state);

// Turns the state about the local down axis so that its heading becomes psi (rad).
void set_heading(NavState& state, double psi);

// Re-anchors the integration frame as the local NED frame at the ECEF position p.
void set_position_from_ecef(NavState& state, const VectorEstimate<double, 3>& p);

void set_velocity_from_ecef(NavState& state, const VectorEstimate<double, 3>& v);
void set_velocity_from_ned(NavState& state, const VectorEstimate<double, 3>& v);

// Pre-multiplies an attitude x by a rotation r in place: x := r ⊗ x, formed through conjugates
// so that the in-place product (with its renormalisation) does the work.
void premultiply(Quaternion& x, const Quaternion& r);

// q := a ⊗ b with the in-place product.
Quaternion product(const Quaternion& a, const Quaternion& b);

}  // namespace brantel_gnss_ins
