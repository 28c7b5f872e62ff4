/*
 * Predicts what a GNSS position, GNSS velocity or vehicle-velocity sample should read, with the
 * derivative of that prediction by each error variable. The functions keep no state: the caller
 * passes the state at the sample time, and dts ties the columns to the epoch's variables. With dts
 * = 0 the position model's velocity column and the accelerometer-bias columns are zero.
 */
#include "sim/brantel_dev/epoch/aiding_models.h"

#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

using Navigation::matrix_multiply;
using Navigation::matrix_scale;
using Navigation::quaternion_to_dcm;
using Navigation::skew_matrix;

PositionModel gnss_position_model(const Vector3& position, const Quaternion& attitude,
                                  const Vector3& lever_arm, const Vector3& specific_force,
                                  double dts) {
    PositionModel m;
    const Vector3 rl = rotate(attitude, lever_arm);
    // An attitude error turns the path 0.5·a·dts² along with the lever arm: 9.8 m/s² and dts =
    // −0.1 s add 0.049 m. Only the attitude column needs it, since position already belongs to the
    // sample time.
    const Vector3 v = rl + specific_force * (0.5 * dts * dts);
    m.predicted = position + rl;
    m.position = Matrix3::identity();
    m.velocity = matrix_scale(Matrix3::identity(), dts);
    m.attitude = -skew_matrix(v);
    m.offset = quaternion_to_dcm(attitude);
    return m;
}

VelocityModel gnss_velocity_model(const Vector3& velocity, const Vector3& angular_rate,
                                  const Quaternion& attitude, const Vector3& lever_arm,
                                  const Vector3& specific_force, const Matrix3& mean_rotation,
                                  double dts) {
    VelocityModel m;
    const Matrix3 r = quaternion_to_dcm(attitude);
    const Vector3 rl = rotate(attitude, lever_arm);
    m.lever_arm_velocity = Navigation::cross(angular_rate, rl);
    m.predicted = velocity + m.lever_arm_velocity;
    m.velocity = Matrix3::identity();
    m.attitude = -skew_matrix(specific_force * dts);
    // A gyro bias b lowers the rate by R·b, and −(R·b) × rl equals rl × (R·b), hence the plus
    // sign.
    m.gyro_bias = matrix_multiply(skew_matrix(rl), r);
    m.accel_bias = matrix_scale(mean_rotation, -dts);
    m.offset = matrix_multiply(skew_matrix(angular_rate), r);
    return m;
}

VehicleVelocityModel vehicle_velocity_model(const Vector3& velocity, const Vector3& angular_rate,
                                            const Quaternion& attitude,
                                            const Quaternion& frame_rotation,
                                            const Vector3& configured_lever_arm,
                                            const Matrix3& mean_rotation, double dts) {
    VehicleVelocityModel m;
    const Quaternion q_sn = quaternion_product(frame_rotation.conjugate(), attitude.conjugate());
    const Matrix3 r_sn = quaternion_to_dcm(q_sn);
    const Matrix3 r_ft = quaternion_to_dcm(frame_rotation.conjugate());
    const Vector3 l_s = r_ft * configured_lever_arm;
    const Vector3 v_s = r_sn * velocity;
    const Vector3 w_s = r_sn * angular_rate;
    const Vector3 v_b = quaternion_to_dcm(attitude.conjugate()) * velocity;
    m.predicted = v_s + Navigation::cross(w_s, l_s);
    m.velocity = r_sn;
    // Plus where the GNSS models have a minus: the inverse attitude turns the velocity, and −θ × V
    // equals V × θ.
    m.attitude = matrix_multiply(r_sn, skew_matrix(velocity));
    m.gyro_bias = matrix_multiply(r_ft, skew_matrix(configured_lever_arm));
    m.accel_bias = matrix_scale(matrix_multiply(r_sn, mean_rotation), -dts);
    m.frame_rotation = matrix_multiply(r_ft, skew_matrix(v_b));
    return m;
}

}  // namespace brantel_dev
