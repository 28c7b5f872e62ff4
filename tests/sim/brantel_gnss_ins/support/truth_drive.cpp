/*
 * Generates a drive from closed-form sines and cosines, so any time can be evaluated directly
 * without integrating earlier steps. The IMU samples are differences of at() over a step, while
 * the GNSS solutions move its tangent-frame results into ECEF or local axes. All share the start
 * point and rotation fixed in the constructor, so inertial and GNSS data describe one motion.
 */
#include "sim/brantel_gnss_ins/support/truth_drive.h"

#include <cmath>

namespace brantel_gnss_ins::testing {

using Navigation::Quaternion;
using Navigation::Vector3;

namespace {

Navigation::VectorEstimate<double, 3> valid_vector(const Vector3& value, double sigma) {
    Navigation::VectorEstimate<double, 3> v;
    v.value = value;
    v.sigma = Vector3(sigma);
    v.valid = true;
    return v;
}

Vector3 rotation_vector(const Quaternion& q) {
    // Equal attitudes, as at rest, leave no axis to divide by.
    if (q.vector_norm < 1e-300) return Vector3(0.0);
    // atan2 stays accurate for the tiny angles of a 10-ms step, where an arccosine of w near 1
    // would lose digits.
    const double angle = 2.0 * std::atan2(q.vector_norm, q.w);
    return Vector3{q.x, q.y, q.z} * (angle / q.vector_norm);
}

Quaternion relative_rotation(const Quaternion& from, const Quaternion& to) {
    Quaternion r = from.conjugate();
    Navigation::quaternion_multiply(r, to);
    return r;
}

}  // namespace

TruthDrive::TruthDrive(const Navigation::Llh& origin, double roll, double pitch, double heading,
                       double static_s, bool moving)
    : origin_ecef_(Navigation::llh_to_ecef(origin)),
      tangent_to_ecef_(Navigation::llh_to_ned_rotation(origin).value.conjugate()),
      roll_(roll),
      pitch_(pitch),
      heading_(heading),
      static_s_(static_s),
      moving_(moving) {}

Vector3 TruthDrive::tangent_to_ecef(const Vector3& v) const {
    return Navigation::quaternion_rotate(tangent_to_ecef_, v);
}

Vector3 TruthDrive::euler_at(double t_s) const {
    const double tau = moving_ && t_s > static_s_ ? t_s - static_s_ : 0.0;
    return Vector3{roll_ + 0.08 * std::sin(0.25 * tau), pitch_ + 0.05 * std::sin(0.2 * tau),
                   heading_ + 0.4 * std::sin(0.15 * tau)};
}

TruthState TruthDrive::at(double t_s) const {
    TruthState s;
    // tau stays 0 until the static time is over, which makes every velocity term zero and lets the
    // motion start without a jump.
    const double tau = moving_ && t_s > static_s_ ? t_s - static_s_ : 0.0;
    s.position = Vector3{8.0 * tau - 40.0 * std::sin(0.2 * tau), 30.0 * (1.0 - std::cos(0.1 * tau)),
                         -0.5 * (1.0 - std::cos(0.3 * tau))};
    // The exact derivative of the position above: 40 · 0.2 gives 8, 30 · 0.1 gives 3 and 0.5 · 0.3
    // gives 0.15. A change to one must be carried into the other.
    s.velocity = Vector3{8.0 - 8.0 * std::cos(0.2 * tau), 3.0 * std::sin(0.1 * tau),
                         -0.15 * std::sin(0.3 * tau)};
    const Vector3 euler = euler_at(t_s);
    s.attitude = Navigation::euler_to_quaternion(euler[0], euler[1], euler[2]);

    // Gravity follows the vertical at the present position, not at the start: 1 km away the two
    // differ by about 0.00016 rad.
    const Navigation::VectorEstimate<double, 3> here =
        valid_vector(origin_ecef_.value + tangent_to_ecef(s.position), 0.0);
    const Navigation::Llh llh = Navigation::ecef_to_llh(here);
    const Quaternion ned_to_ecef = Navigation::llh_to_ned_rotation(llh).value.conjugate();
    const Vector3 gravity_ecef =
        Navigation::quaternion_rotate(ned_to_ecef, Vector3{0.0, 0.0, Navigation::normal_gravity(llh)});
    s.gravity = Navigation::rotate_by_conjugate(tangent_to_ecef_, gravity_ecef);
    return s;
}

Navigation::ImuSample TruthDrive::imu(std::int64_t k) const {
    const double t0 = static_cast<double>(k - 1) * 0.01;
    const double t1 = static_cast<double>(k) * 0.01;
    const TruthState s0 = at(t0);
    const TruthState s1 = at(t1);
    const TruthState mid = at(0.5 * (t0 + t1));
    const double dt = 0.01;

    Navigation::ImuSample sample;
    // The same stamp as step_time_ns(k), so a fix queued for step k carries the time of that
    // step's IMU sample.
    sample.time = Navigation::Timestamp{250 + k * 10'000'000, 0, true};
    sample.dt = dt;
    sample.angular_rate =
        valid_vector(rotation_vector(relative_rotation(s0.attitude, s1.attitude)) * (1.0 / dt), 0.0);
    // Specific force is acceleration less gravity, so at rest it is about -9.8 m/s² along down.
    // Gravity at mid-interval stands for its mean over the step.
    const Vector3 force_tangent = (s1.velocity - s0.velocity) * (1.0 / dt) - mid.gravity;
    sample.acceleration =
        valid_vector(Navigation::rotate_by_conjugate(s0.attitude, force_tangent), 0.0);
    return sample;
}

Navigation::VectorEstimate<double, 3> TruthDrive::ecef_position(double t_s, double sigma_m) const {
    return valid_vector(origin_ecef_.value + tangent_to_ecef(at(t_s).position), sigma_m);
}

Navigation::VectorEstimate<double, 3> TruthDrive::ned_velocity(double t_s, double sigma) const {
    const TruthState s = at(t_s);
    const Navigation::VectorEstimate<double, 3> here =
        valid_vector(origin_ecef_.value + tangent_to_ecef(s.position), 0.0);
    const Quaternion ecef_to_ned = Navigation::ecef_to_ned_rotation(here).value;
    return valid_vector(Navigation::quaternion_rotate(ecef_to_ned, tangent_to_ecef(s.velocity)), sigma);
}

double latitude_of_standard_gravity() {
    double lo = 0.0;
    double hi = 1.5;
    // Normal gravity grows from equator to pole, so too small a value raises the lower bound.
    // Eighty halvings shrink the 1.5-rad bracket below what a double resolves.
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        Navigation::Llh llh;
        llh.latitude = mid;
        llh.valid = true;
        if (Navigation::normal_gravity(llh) < Navigation::standard_gravity_m_per_s2) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace brantel_gnss_ins::testing
