/*
 * Integrates the geodetic position along the motion profile and derives from it the full kinematic
 * state at the time reached. Speed, heading, path pitch and heave come from the profile in closed
 * form; position alone is integrated numerically, so errors do not build up in velocity or
 * attitude. The constructor and advance_to both end by rebuilding the state from the current time
 * and position. The free functions at the end turn such a state into body-frame rates and specific
 * force.
 */
#include "tools/drivegen/trajectory.h"

#include <algorithm>
#include <cmath>

namespace drivegen {
namespace {

// Along the path, plus the waves' heave.
Vec3 velocity_ned(const MotionSample& m) {
    const double cg = std::cos(m.path_pitch_rad), sg = std::sin(m.path_pitch_rad);
    const double cp = std::cos(m.heading_rad), sp = std::sin(m.heading_rad);
    return Vec3{cg * cp, cg * sp, -sg} * m.speed_m_s + Vec3{0.0, 0.0, -m.heave_rate_up_m_s};
}

// The exact time derivative of velocity_ned, by the product rule, so the two must change together.
// Heading north on the level at 20 m/s and turning at 0.1 rad/s gives 2 m/s² east.
Vec3 velocity_rate_ned(const MotionSample& m) {
    const double cg = std::cos(m.path_pitch_rad), sg = std::sin(m.path_pitch_rad);
    const double cp = std::cos(m.heading_rad), sp = std::sin(m.heading_rad);
    const double s = m.speed_m_s, gd = m.path_pitch_rate_rad_s, pd = m.heading_rate_rad_s;
    return Vec3{cg * cp, cg * sp, -sg} * m.speed_rate_m_s2 +
           Vec3{-sg * gd * cp - cg * sp * pd, -sg * gd * sp + cg * cp * pd, -cg * gd} * s +
           Vec3{0.0, 0.0, -m.heave_accel_up_m_s2};
}

// Latitude, longitude and height rates for a NED velocity.
Geodetic position_rate(const Geodetic& p, const Vec3& v) {
    const double rn = prime_vertical_radius_m(p.latitude_rad) + p.height_m;
    const double rm = meridian_radius_m(p.latitude_rad) + p.height_m;
    return {v.x / rm, v.y / (rn * std::cos(p.latitude_rad)), -v.z};
}

// Here d holds rates per second, not a position, and h is in seconds.
Geodetic plus(const Geodetic& p, const Geodetic& d, double h) {
    return {p.latitude_rad + d.latitude_rad * h, p.longitude_rad + d.longitude_rad * h,
            p.height_m + d.height_m * h};
}

}  // namespace

Trajectory::Trajectory(const Scenario& scenario)
    : profile_(scenario), position_(scenario.start.position) {
    refresh_state();
}

void Trajectory::advance_to(double t_s) {
    // Time only moves forward: an earlier or equal t_s just refreshes the state. From 1.000 to
    // 1.012 with a boundary at 1.007, the steps end at 1.005, 1.007 and 1.012.
    while (t_s_ < t_s) {
        // Step at most 5 ms and stop at every phase boundary so each step sees one smooth phase.
        const double t1 = std::min({t_s, t_s_ + 0.005, profile_.next_boundary_after(t_s_)});
        rk4_step(t1);
    }
    refresh_state();
}

// Classic fourth-order Runge-Kutta. The rate depends on position too, through the radii and
// latitude, so each stage starts from the previous stage's estimate.
void Trajectory::rk4_step(double t1) {
    const double t0 = t_s_;
    const double h = t1 - t0;
    auto f = [&](double t, const Geodetic& p) {
        return position_rate(p, velocity_ned(profile_.at(t)));
    };
    const Geodetic k1 = f(t0, position_);
    const Geodetic k2 = f(t0 + 0.5 * h, plus(position_, k1, 0.5 * h));
    const Geodetic k3 = f(t0 + 0.5 * h, plus(position_, k2, 0.5 * h));
    const Geodetic k4 = f(t1, plus(position_, k3, h));
    position_.latitude_rad +=
        h / 6.0 *
        (k1.latitude_rad + 2.0 * k2.latitude_rad + 2.0 * k3.latitude_rad + k4.latitude_rad);
    position_.longitude_rad +=
        h / 6.0 *
        (k1.longitude_rad + 2.0 * k2.longitude_rad + 2.0 * k3.longitude_rad + k4.longitude_rad);
    position_.height_m +=
        h / 6.0 * (k1.height_m + 2.0 * k2.height_m + 2.0 * k3.height_m + k4.height_m);
    // Assigned, not summed from h, so rounding cannot leave the time just short of a boundary or
    // target.
    t_s_ = t1;
}

void Trajectory::refresh_state() {
    TrajectoryState& s = state_;
    s.t_s = t_s_;
    s.motion = profile_.at(t_s_);
    s.position = position_;
    s.position_ecef_m = ecef_from_geodetic(position_);
    s.ned_to_ecef = ned_to_ecef(position_);
    s.velocity_ned_m_s = velocity_ned(s.motion);
    s.velocity_ecef_m_s = s.ned_to_ecef * s.velocity_ned_m_s;
    s.velocity_rate_ned_m_s2 = velocity_rate_ned(s.motion);
    const MotionSample& m = s.motion;
    s.body_to_ned = dcm_from_euler(m.roll_rad, m.pitch_rad, m.heading_rad);
    // Euler angle rates (yaw, then pitch, then roll) turned into body rates.
    const double sr = std::sin(m.roll_rad), cr = std::cos(m.roll_rad);
    const double sp = std::sin(m.pitch_rad), cp = std::cos(m.pitch_rad);
    // Pitched up 30 degrees without roll, a heading rate of 0.2 rad/s gives -0.1 about the forward
    // axis and 0.173 about the down axis.
    s.angular_rate_nb_body_rad_s = {m.roll_rate_rad_s - m.heading_rate_rad_s * sp,
                                    m.pitch_rate_rad_s * cr + m.heading_rate_rad_s * sr * cp,
                                    -m.pitch_rate_rad_s * sr + m.heading_rate_rad_s * cr * cp};
}

Vec3 angular_rate_ib_body(const TrajectoryState& s) {
    const Vec3 frame_rate = earth_rate_ned(s.position.latitude_rad) +
                            transport_rate_ned(s.position, s.velocity_ned_m_s);
    return s.angular_rate_nb_body_rad_s + transpose(s.body_to_ned) * frame_rate;
}

// Leaves out the Earth's own rotation, unlike angular_rate_ib_body.
Vec3 angular_rate_eb_body(const TrajectoryState& s) {
    return s.angular_rate_nb_body_rad_s +
           transpose(s.body_to_ned) * transport_rate_ned(s.position, s.velocity_ned_m_s);
}

// Gravity is subtracted, so a level vehicle at rest reads about -9.8 m/s² on its down axis.
Vec3 specific_force_body(const TrajectoryState& s) {
    const Vec3 coriolis_rate = earth_rate_ned(s.position.latitude_rad) * 2.0 +
                               transport_rate_ned(s.position, s.velocity_ned_m_s);
    const Vec3 gravity{0.0, 0.0, normal_gravity_m_s2(s.position)};
    const Vec3 f_ned =
        s.velocity_rate_ned_m_s2 + cross(coriolis_rate, s.velocity_ned_m_s) - gravity;
    return transpose(s.body_to_ned) * f_ned;
}

}  // namespace drivegen
