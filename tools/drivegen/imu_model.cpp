/*
 * Forms error-free IMU increments from inertial snapshots of the trajectory, then lays scale
 * factor, bias and noise over them. Snapshots at the start, middle and end of an interval feed the
 * exact increment, which measure() takes together with the rate and specific force. The noise
 * generator advances with each measurement, so results depend on the order of calls.
 */
#include "tools/drivegen/imu_model.h"

#include <cmath>

#include "tools/drivegen/earth_model.h"

namespace drivegen {

InertialSnapshot inertial_snapshot(const TrajectoryState& s) {
  const Mat3 e2i = ecef_to_inertial(s.t_s);
  const Vec3 earth_rate{0.0, 0.0, earth_rate_rad_s};
  InertialSnapshot snap;
  snap.body_to_inertial = quat_from_dcm(e2i * s.ned_to_ecef * s.body_to_ned);
  // The Earth's turn is added while still in ECEF axes, and the sum is then rotated.
  snap.velocity_inertial_m_s =
      e2i * (s.velocity_ecef_m_s + cross(earth_rate, s.position_ecef_m));
  snap.gravitation_inertial_m_s2 = e2i * gravitation_ecef(s.position);
  return snap;
}

ImuIncrement exact_increment(const InertialSnapshot& start, const InertialSnapshot& middle,
                             const InertialSnapshot& end, double interval_s) {
  ImuIncrement inc;
  // The product maps end-of-interval body axes into those at the start, so the vector is the turn
  // between them.
  inc.delta_theta_rad =
      rotation_vector_from_quat(conjugate(start.body_to_inertial) * end.body_to_inertial);
  // Simpson weights 1, 4, 1 over 6, which requires `middle` to lie halfway through the interval. A
  // constant gravitation g gives g * interval_s.
  const Vec3 gravitation_integral = (start.gravitation_inertial_m_s2 +
                                     middle.gravitation_inertial_m_s2 * 4.0 +
                                     end.gravitation_inertial_m_s2) *
                                    (interval_s / 6.0);
  const Vec3 dv_inertial =
      end.velocity_inertial_m_s - start.velocity_inertial_m_s - gravitation_integral;
  inc.delta_velocity_m_s = transpose(dcm_from_quat(start.body_to_inertial)) * dv_inertial;
  return inc;
}

ImuMeasurement ImuErrorModel::measure(const ImuIncrement& exact, const Vec3& angular_rate,
                                      const Vec3& specific_force, double dt) {
  const Vec3 one{1.0, 1.0, 1.0};
  // Noise on an increment grows with the square root of dt. Divided by dt for the rates below, a
  // unit density at dt = 0.01 s gives 0.1 on the increment and 10 on the rate.
  const Vec3 gyro_noise = noise_.next_vec3(errors_.gyro_noise_rad_per_sqrt_s * std::sqrt(dt));
  const Vec3 accel_noise = noise_.next_vec3(errors_.accel_noise_m_s_per_sqrt_s * std::sqrt(dt));
  const Vec3 gyro_scale = one + errors_.gyro_scale_factor;
  const Vec3 accel_scale = one + errors_.accel_scale_factor;
  ImuMeasurement m;
  m.increment.delta_theta_rad =
      hadamard(gyro_scale, exact.delta_theta_rad) + errors_.gyro_bias_rad_s * dt + gyro_noise;
  m.increment.delta_velocity_m_s =
      hadamard(accel_scale, exact.delta_velocity_m_s) + errors_.accel_bias_m_s2 * dt + accel_noise;
  m.angular_rate_rad_s =
      hadamard(gyro_scale, angular_rate) + errors_.gyro_bias_rad_s + gyro_noise / dt;
  m.specific_force_m_s2 =
      hadamard(accel_scale, specific_force) + errors_.accel_bias_m_s2 + accel_noise / dt;
  return m;
}

}  // namespace drivegen
