/*
 * Turns the float settings of a frame into a double pose: the translation is widened element by
 * element, while Euler angles become three single-axis float quaternions that are multiplied in
 * float before being widened.
 */
#include "sim/navigation/aiding_frame.h"

#include "sim/navigation/attitude.h"

namespace Navigation {

void AidingFrame::set_translation(const Vector3& v) {
    for (int k = 0; k < 3; ++k) translation[k] = static_cast<float>(v[k]);
}

FramePose frame_pose_from_aiding_frame(const AidingFrame& frame) {
    FramePose pose;
    if (frame.rotation_format != AidingFrame::euler_angles &&
        frame.rotation_format != AidingFrame::quaternion) {
        return pose;
    }
    pose.translation = Vector3{static_cast<double>(frame.translation[0]),
                               static_cast<double>(frame.translation[1]),
                               static_cast<double>(frame.translation[2])};
    pose.tracked = true;
    if (frame.rotation_format == AidingFrame::quaternion) return pose;

    using FloatVector = Matrix<float, 3, 1>;
    const FloatQuaternion qx =
        rotation_vector_to_quaternion(FloatVector{frame.rotation[0], 0.f, 0.f});
    const FloatQuaternion qy =
        rotation_vector_to_quaternion(FloatVector{0.f, frame.rotation[1], 0.f});
    FloatQuaternion q = rotation_vector_to_quaternion(FloatVector{0.f, 0.f, frame.rotation[2]});
    // quaternion_multiply overwrites its first argument and puts the second on the right, so q_y ⊗
    // q_x is built first and q_z is then multiplied onto it from the left. Swapping the arguments
    // would change the order of the turns.
    FloatQuaternion pitch_roll = qy;
    quaternion_multiply(pitch_roll, qx);
    quaternion_multiply(q, pitch_roll);
    pose.rotation = Quaternion{q.x, q.y, q.z, q.w, q.vector_norm};
    return pose;
}

}  // namespace Navigation
