/*
 * Turns raw body increments into bias-corrected ones and integrates position, velocity and
 * attitude from them in ECEF. The attitude matrix maps ECEF to vehicle axes, so vehicle vectors
 * reach ECEF through its transpose. For each cycle minor_cycle_prepare has to run before
 * minor_cycle_propagate, which reads the corrected increments and then overwrites the state they
 * were derived from. Gravity comes from the earth model, which earth_model_update keeps near the
 * current position.
 */
#include "antcal/ekf/propagation.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "antcal/ekf/rotation_kernels.h"

namespace AntCal {

bool minor_cycle_interval_usable(const AntCalSampleTime& t) {
    // A NaN interval fails the first comparison and an infinite one the second, so the divisions
    // by dt in minor_cycle_prepare have a usable divisor.
    const double dt = sample_time_interval(t);
    return dt > 0.0 && std::isfinite(dt);
}

bool minor_cycle_prepare(AntCalSampleMinorCycle& cycle, const AntCalSampleTime& time) {
    AntCalSampleMinorCycle::Increments& inc = cycle.increments;
    const AntCalState& s = cycle.state;
    if (!minor_cycle_interval_usable(time)) {
        // Only the prepared fields are cleared; the raw delta_velocity and delta_theta stay as
        // they were.
        std::memset(inc.si_delta_velocity, 0, sizeof(inc.si_delta_velocity));
        std::memset(inc.si_delta_theta, 0, sizeof(inc.si_delta_theta));
        std::memset(inc.rotated_delta_velocity, 0, sizeof(inc.rotated_delta_velocity));
        std::memset(inc.angular_rate, 0, sizeof(inc.angular_rate));
        std::memset(inc.specific_force, 0, sizeof(inc.specific_force));
        std::memset(inc.attitude_dt, 0, sizeof(inc.attitude_dt));
        std::memset(inc.velocity_dt, 0, sizeof(inc.velocity_dt));
        return false;
    }
    const double dt = sample_time_interval(time);
    for (int k = 0; k < 3; ++k) {
        // The raw velocity increment is in g times seconds, the bias in m/s^2. With 0.01 g s, a
        // bias of 0.1 and dt = 0.01 this gives 0.0980665 - 0.001 = 0.0970665 m/s, hence a specific
        // force of 9.70665 m/s^2.
        inc.si_delta_velocity[k] = g_to_m_s2 * inc.delta_velocity[k] - s.accel_bias[k] * dt;
        inc.si_delta_theta[k] = inc.delta_theta[k] - s.gyro_bias[k] * dt;
        inc.angular_rate[k] = inc.si_delta_theta[k] / dt;
        inc.specific_force[k] = inc.si_delta_velocity[k] / dt;
        inc.velocity_dt[k] = s.vel[k] * dt;
    }
    for (int k = 0; k < 9; ++k) inc.attitude_dt[k] = s.att[k] * dt;
    // Uses the attitude at the start of the step, the same one minor_cycle_propagate applies to
    // this increment.
    mul_transpose(inc.rotated_delta_velocity, s.att, inc.si_delta_velocity);
    return true;
}

bool minor_cycle_propagate(AntCalSampleMinorCycle& cycle, const AntCalSampleTime& time,
                           const AntCalEarthModel& earth) {
    if (!minor_cycle_interval_usable(time)) return false;
    const double dt = sample_time_interval(time);
    AntCalState& s = cycle.state;
    const AntCalSampleMinorCycle::Increments& inc = cycle.increments;

    double dv_e[3];
    mul_transpose(dv_e, s.att, inc.si_delta_velocity);
    for (int k = 0; k < 3; ++k) {
        dv_e[k] += earth.gravity[k] * dt;
        // Position must move before velocity: (2 v + dv) dt / 2 is the mean of old and new
        // velocity times dt. With v = 10, dv = 0.2 and dt = 0.01 it adds 0.101 m, and v then
        // becomes 10.2.
        s.pos[k] += (2.0 * s.vel[k] + dv_e[k]) * dt / 2.0;
        s.vel[k] += dv_e[k];
    }
    // R <- R + S R + 1/2 S (S R) with S = S(dtheta) = -[dtheta x]: the body turn seen from the
    // ECEF-to-vehicle side, to second order.
    double sm[9];
    mat3_cross(sm, inc.si_delta_theta);
    for (double& v : sm) v = -v;
    double sr[9];
    mat3_mul(sr, sm, s.att);
    double ssr[9];
    mat3_mul(ssr, sm, sr);
    for (int k = 0; k < 9; ++k) s.att[k] += sr[k] + 0.5 * ssr[k];
    // The truncated series leaves the rows off orthonormal by about theta^4 / 4, and this step
    // keeps that from building up over many cycles.
    dcm_orthonormalize_step(s.att);
    return true;
}

// Both omega and the lever arms are in vehicle axes, so the cross product is taken there and then
// rotated to ECEF. The results hold only for the current pos, vel and att and must be recomputed
// once these change.
void antenna_state_update(AntCalState& state, const double omega[3]) {
    for (AntCalState::LeverArm* arm : {&state.arm1, &state.arm2}) {
        double r[3];
        mul_transpose(r, state.att, arm->arm);
        double w[3];
        cross3(w, omega, arm->arm);
        double u[3];
        mul_transpose(u, state.att, w);
        for (int k = 0; k < 3; ++k) {
            arm->antenna_pos[k] = state.pos[k] + r[k];
            arm->antenna_vel[k] = state.vel[k] + u[k];
        }
    }
}

void minor_cycle_interpolate(AntCalSampleMinorCycle& out, AntCalSampleTime& out_time,
                             const AntCalSampleMinorCycle& s_prev, const AntCalSampleMinorCycle& s,
                             const AntCalSampleTime& s_time, double f) {
    // The full copy comes first, so whatever is not overwritten below keeps the values of s. For
    // the same reason out must not be s_prev, which would be lost before it is blended.
    out = s;
    out_time.time_prev = s_time.time_prev;
    // The start time is kept, so the shortened step matches the scaled increments: from 2.00 to
    // 2.01 with f = 0.25 the new end is 2.0025.
    out_time.time = s_time.time_prev + f * (s_time.time - s_time.time_prev);
    out_time.time_received = s_time.time_received;
    AntCalSampleMinorCycle::Increments& inc = out.increments;
    for (int k = 0; k < 3; ++k) {
        inc.si_delta_velocity[k] = f * s.increments.si_delta_velocity[k];
        inc.si_delta_theta[k] = f * s.increments.si_delta_theta[k];
        inc.rotated_delta_velocity[k] = f * s.increments.rotated_delta_velocity[k];
    }
    const auto blend = [f](double a, double b) { return a + f * (b - a); };
    for (int k = 0; k < 3; ++k) {
        out.state.pos[k] = blend(s_prev.state.pos[k], s.state.pos[k]);
        out.state.vel[k] = blend(s_prev.state.vel[k], s.state.vel[k]);
    }
    mat3_lerp(out.state.att, s_prev.state.att, s.state.att, f);
    // An element-wise blend of two rotations is not itself a rotation; one step repairs it well
    // only while the two attitudes are close.
    dcm_orthonormalize_step(out.state.att);
    const AntCalIntegral::Body& a = s_prev.integral.body;
    const AntCalIntegral::Body& b = s.integral.body;
    AntCalIntegral::Body& o = out.integral.body;
    for (int k = 0; k < 3; ++k) {
        o.delta_velocity[k] = blend(a.delta_velocity[k], b.delta_velocity[k]);
        o.delta_theta[k] = blend(a.delta_theta[k], b.delta_theta[k]);
        o.rotated_delta_velocity[k] =
            blend(a.rotated_delta_velocity[k], b.rotated_delta_velocity[k]);
        o.velocity_dt[k] = blend(a.velocity_dt[k], b.velocity_dt[k]);
    }
    for (int k = 0; k < 9; ++k) o.attitude_dt[k] = blend(a.attitude_dt[k], b.attitude_dt[k]);
}

double normal_gravity(double latitude_rad) {
    const double s2 = std::sin(latitude_rad) * std::sin(latitude_rad);
    // Somigliana's closed formula on the ellipsoid surface, without a height term: 9.7803 at the
    // equator and about 9.8322 at the poles.
    return 9.7803253359 * (1.0 + 0.00193185265241 * s2) / std::sqrt(1.0 - wgs84_e2_gravity * s2);
}

bool earth_model_update(AntCalEarthModel& earth, double refresh_dist2, const double p[3]) {
    double llh[3];
    ecef_to_llh(p, llh);
    const double phi = llh[0] * std::numbers::pi / 180.0;
    const double lambda = llh[1] * std::numbers::pi / 180.0;
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double sl = std::sin(lambda);
    const double cl = std::cos(lambda);
    const double n0 = wgs84_a_m / std::sqrt(1.0 - wgs84_e2 * sp * sp);
    // The same latitude and longitude at height zero, so a pure climb or descent does not trigger
    // a refresh.
    const double candidate[3] = {n0 * cp * cl, n0 * cp * sl, n0 * (1.0 - wgs84_e2) * sp};
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
        d2 += (candidate[k] - earth.reference_point[k]) * (candidate[k] - earth.reference_point[k]);
    // Both sides are squared distances: a spacing of 1000 m is passed as 1e6.
    if (d2 < refresh_dist2) return false;

    for (int k = 0; k < 3; ++k) earth.reference_point[k] = candidate[k];
    const double gamma = normal_gravity(phi);
    // Gravity points down the ellipsoid normal, so it equals gamma times the third column of C_ne.
    // Reference point, gravity and C_ne are replaced together and always describe the same place.
    earth.gravity[0] = -gamma * cp * cl;
    earth.gravity[1] = -gamma * cp * sl;
    earth.gravity[2] = -gamma * sp;
    // The columns are north, east and down. At latitude and longitude zero they are (0, 0, 1), (0,
    // 1, 0) and (-1, 0, 0).
    const double c_ne[9] = {-sp * cl, -sl, -cp * cl, -sp * sl, cl, -cp * sl, cp, 0.0, -sp};
    for (int k = 0; k < 9; ++k) earth.C_ne[k] = c_ne[k];
    return true;
}

// Solves for the geodetic position without iterating. On the equatorial plane z = 0 gives pp = 0,
// q = 1 and r0 = a, so the height reduces to p - a: a point 100 m outside the ellipsoid yields
// 100.
void ecef_to_llh(const double p_ecef[3], double llh[3]) {
    const double x = p_ecef[0];
    const double y = p_ecef[1];
    const double z = p_ecef[2];
    const double a = wgs84_a_m;
    const double b = wgs84_b_m;
    const double e2 = wgs84_e2;
    const double e4 = e2 * e2;
    const double p = std::sqrt(x * x + y * y);
    const double f = 54.0 * b * b * z * z;
    const double g = p * p + (1.0 - e2) * z * z - e2 * (a * a - b * b);
    const double c = e4 * f * p * p / (g * g * g);
    const double s = std::cbrt(1.0 + c + std::sqrt(c * c + 2.0 * c));
    const double k = s + 1.0 / s + 1.0;
    const double pp = f / (3.0 * k * k * g * g);
    const double q = std::sqrt(1.0 + 2.0 * e4 * pp);
    const double r0 = -pp * e2 * p / (1.0 + q) +
                      std::sqrt(0.5 * a * a * (1.0 + 1.0 / q) -
                                pp * (1.0 - e2) * z * z / (q * (1.0 + q)) - 0.5 * pp * p * p);
    const double t = p - e2 * r0;
    const double u = std::sqrt(t * t + z * z);
    const double v = std::sqrt(t * t + (1.0 - e2) * z * z);
    const double z0 = b * b * z / (a * v);
    llh[2] = u * (1.0 - b * b / (a * v));
    llh[0] = std::atan((z + wgs84_ep2 * z0) / p) * 180.0 / std::numbers::pi;
    // atan2 keeps the quadrant, giving longitudes from -180 to 180 degrees.
    llh[1] = std::atan2(y, x) * 180.0 / std::numbers::pi;
}

}  // namespace AntCal
