/*
 * Converts rotations between rotation vectors, quaternions, matrices and Euler angles. The
 * functions that return a quaternion pass it through normalized(), which also makes w
 * non-negative, so of the two quaternions for one rotation the one with the smaller angle comes
 * out.
 */
#include "tools/drivegen/geometry.h"

#include <algorithm>

namespace drivegen {

Quat quat_from_rotation_vector(const Vec3& r) {
  const double theta = norm(r);
  // Below 1e-6 rad the series is exact to double precision and avoids 0/0.
  const double k = theta < 1e-6 ? 0.5 - theta * theta / 48.0 : std::sin(0.5 * theta) / theta;
  return normalized({std::cos(0.5 * theta), r.x * k, r.y * k, r.z * k});
}

Vec3 rotation_vector_from_quat(const Quat& q_in) {
  const Quat q = normalized(q_in);
  const Vec3 v{q.x, q.y, q.z};
  const double s = norm(v);
  if (s < 1e-300) return {0.0, 0.0, 0.0};
  // With w not negative, atan2 gives at most a quarter turn, which bounds the doubled angle by pi.
  const double angle = 2.0 * std::atan2(s, q.w);
  return v * (angle / s);
}

// Expects a unit quaternion and does not normalise: one of length 2 would scale the whole matrix
// by 4.
Mat3 dcm_from_quat(const Quat& q) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  Mat3 c;
  c.m[0][0] = w * w + x * x - y * y - z * z;
  c.m[0][1] = 2.0 * (x * y - w * z);
  c.m[0][2] = 2.0 * (x * z + w * y);
  c.m[1][0] = 2.0 * (x * y + w * z);
  c.m[1][1] = w * w - x * x + y * y - z * z;
  c.m[1][2] = 2.0 * (y * z - w * x);
  c.m[2][0] = 2.0 * (x * z - w * y);
  c.m[2][1] = 2.0 * (y * z + w * x);
  c.m[2][2] = w * w - x * x - y * y + z * z;
  return c;
}

Quat quat_from_dcm(const Mat3& c) {
  const auto& m = c.m;
  const double trace = m[0][0] + m[1][1] + m[2][2];
  Quat q;
  // Pick the largest of the four candidates so that the division is well conditioned.
  if (trace > m[0][0] && trace > m[1][1] && trace > m[2][2]) {
    // In each branch s is four times the component being solved for; the identity has trace 3, so
    // s = 4 and w = 1.
    const double s = 2.0 * std::sqrt(1.0 + trace);
    q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
    q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
  } else if (m[1][1] > m[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
    q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
  } else {
    // A half turn about z, diag(-1, -1, 1), ends here with s = 4 and z = 1; the first branch would
    // have divided by sqrt(1 - 1) = 0.
    const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
    q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
  }
  return normalized(q);
}

Mat3 dcm_from_euler(double roll, double pitch, double yaw) {
  const double sr = std::sin(roll), cr = std::cos(roll);
  const double sp = std::sin(pitch), cp = std::cos(pitch);
  const double sy = std::sin(yaw), cy = std::cos(yaw);
  Mat3 c;
  c.m[0] = {cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy};
  c.m[1] = {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy};
  c.m[2] = {-sp, sr * cp, cr * cp};
  return c;
}

Vec3 euler_from_dcm(const Mat3& c) {
  const double roll = std::atan2(c.m[2][1], c.m[2][2]);
  // Rounding can leave the entry slightly outside [-1, 1], where asin returns NaN; the clamp turns
  // that into a pitch of exactly a quarter turn.
  const double pitch = -std::asin(std::clamp(c.m[2][0], -1.0, 1.0));
  const double yaw = std::atan2(c.m[1][0], c.m[0][0]);
  return {roll, pitch, yaw};
}

Mat3 rotation_about_z(double angle) {
  const double s = std::sin(angle), c = std::cos(angle);
  Mat3 r;
  r.m[0] = {c, -s, 0.0};
  r.m[1] = {s, c, 0.0};
  r.m[2] = {0.0, 0.0, 1.0};
  return r;
}

}  // namespace drivegen
