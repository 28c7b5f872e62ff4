/*
 * Lays out a synthetic GLONASS constellation, turns an orbit into the record a receiver reports,
 * and carries an orbit to other times by integrating its equations of motion. An orbit holds its
 * state at its reference time; the propagator starts there and counts time in seconds from it,
 * because the lunisolar term turns with that count. States reached on a 30 s grid are kept inside
 * the propagator, so asking for a time can extend that store. Re-referencing an orbit goes through
 * the same propagator, so successive records follow one trajectory.
 */
#include "tools/drivegen/glonass_constellation.h"

#include <cmath>

namespace drivegen {
namespace {

// A whole multiple of max_step_s, so going from one node to the next takes exactly six 5 s steps.
constexpr double node_spacing_s = 30.0;
constexpr double max_step_s = 5.0;
constexpr double radius_m = 25510000.0;
constexpr double inclination_rad = 64.8 * 3.14159265358979323846 / 180.0;

struct Derivative {
    Vec3 velocity, acceleration;
};

// The equations of motion in the rotating frame: central field, J2, the lunisolar term turned
// with the Earth, centrifugal and Coriolis terms.
Derivative rotating_frame_derivative(const GlonassOrbit& o, double since_tb_s, const Vec3& p,
                                     const Vec3& v) {
    const double w = orbit_earth_rate_rad_s;
    const double r2 = dot(p, p);
    const double r = std::sqrt(r2);
    const double central = -orbit_mu_m3_s2 / (r2 * r);
    const double j2 = glonass_j2_term_m5_s2 / (r2 * r2 * r);
    const double zz = 5.0 * p.z * p.z / r2;
    // The vector is fixed in inertial space, so seen from the turning frame it rotates backwards
    // by w times the elapsed time. At since_tb_s = 0 it is the stored vector itself.
    const Vec3 lunisolar = rotation_about_z(-w * since_tb_s) * o.lunisolar_m_s2;
    Derivative d;
    d.velocity = v;
    // Centrifugal and Coriolis terms act only across the z axis, so z has neither; its J2 factor
    // is 3 - zz where x and y have 1 - zz.
    d.acceleration = {
        central * p.x - j2 * p.x * (1.0 - zz) + w * w * p.x + 2.0 * w * v.y + lunisolar.x,
        central * p.y - j2 * p.y * (1.0 - zz) + w * w * p.y - 2.0 * w * v.x + lunisolar.y,
        central * p.z - j2 * p.z * (3.0 - zz) + lunisolar.z};
    return d;
}

// The record's single precision. Through a volatile store: the optimiser has been seen to drop
// a plain float round trip here.
double to_single(double x) {
    volatile float f = static_cast<float>(x);
    return f;
}

Vec3 single_precision(const Vec3& v) { return {to_single(v.x), to_single(v.y), to_single(v.z)}; }

}  // namespace

std::vector<GlonassOrbit> glonass_constellation(const GpsTime& reference) {
    std::vector<GlonassOrbit> orbits;
    // Speed of a circular orbit under the central term alone. J2 and the lunisolar term then bend
    // the path slightly away from that circle.
    const double speed = std::sqrt(orbit_mu_m3_s2 / radius_m);
    for (int plane = 0; plane < 3; ++plane) {
        for (int slot = 0; slot < 8; ++slot) {
            // Runs from 0 to 23. Plane 1, slot 2 gives index 10, hence satellite 11 on channel (4
            // + 2) % 14 - 7 = -1.
            const int index = plane * 8 + slot;
            GlonassOrbit o;
            o.satellite_id = static_cast<std::uint8_t>(index + 1);
            // Antipodal satellites of a plane share a channel.
            o.frequency_number = static_cast<std::int8_t>((plane * 4 + slot % 4) % 14 - 7);
            o.reference = reference;
            // Ascending nodes at 20, 140 and 260 degrees.
            const double node = (20.0 + 120.0 * plane) * 3.14159265358979323846 / 180.0;
            // Slots lie 45 degrees apart, and each plane is shifted 15 degrees from the one
            // before: plane 1, slot 2 sits at 105 degrees.
            const double u = (45.0 * slot + 15.0 * plane) * 3.14159265358979323846 / 180.0;
            const double ci = std::cos(inclination_rad);
            const double si = std::sin(inclination_rad);
            const Vec3 r = {
                radius_m * (std::cos(u) * std::cos(node) - std::sin(u) * ci * std::sin(node)),
                radius_m * (std::cos(u) * std::sin(node) + std::sin(u) * ci * std::cos(node)),
                radius_m * std::sin(u) * si};
            // The derivative of the position by u, with speed in place of radius, so it is
            // perpendicular to r.
            const Vec3 v_inertial = {
                speed * (-std::sin(u) * std::cos(node) - std::cos(u) * ci * std::sin(node)),
                speed * (-std::sin(u) * std::sin(node) + std::cos(u) * ci * std::cos(node)),
                speed * std::cos(u) * si};
            o.position_ecef_m = r;
            // Earth-fixed velocity: the inertial one less the frame's turn.
            o.velocity_ecef_m_s =
                single_precision(v_inertial - Vec3{-orbit_earth_rate_rad_s * r.y,
                                                   orbit_earth_rate_rad_s * r.x, 0.0});
            // Scaled by 1.0, 1.1 and 1.2 for the three planes, so that the planes differ.
            o.lunisolar_m_s2 =
                single_precision(Vec3{1.5e-6, -1.0e-6, 2.0e-6} * (1.0 + 0.1 * plane));
            // From -1.2e-6 s to 1.1e-6 s; index 12 has a zero offset.
            o.tau_n_s = (index - 12) * 1.0e-7;
            o.gamma_n = (index % 5 - 2) * 1.0e-12;
            orbits.push_back(o);
        }
    }
    return orbits;
}

// Channel -7 gives 1602 - 3.9375 = 1598.0625 MHz here and 1246 - 3.0625 = 1242.9375 MHz on G2.
double glonass_g1_frequency_hz(std::int8_t k) { return 1602.0e6 + 0.5625e6 * k; }
double glonass_g2_frequency_hz(std::int8_t k) { return 1246.0e6 + 0.4375e6 * k; }

zeb::data_gnss::GloEphemeris glonass_ephemeris_record(const GlonassOrbit& o, const GpsTime& issued,
                                                      int leap_seconds) {
    zeb::data_gnss::GloEphemeris e;
    e.time_of_week = issued.seconds_of_week;
    e.week_number = static_cast<std::uint16_t>(issued.week);
    e.satellite_id = o.satellite_id;
    e.freq_number = o.frequency_number;
    const auto moscow_time_of_day = [leap_seconds](double gps_seconds_of_week) {
        // With 18 leap seconds, second 100000 of the week is 13600 s into its day and becomes
        // 24382 s in Moscow.
        double t = std::fmod(gps_seconds_of_week, 86400.0) - leap_seconds + 10800.0;
        // The three-hour shift can pass midnight: 80000 - 18 + 10800 = 90782 folds to 4382.
        t = std::fmod(t, 86400.0);
        // fmod keeps the sign of its argument, so a negative result is lifted by a day before the
        // callers convert it to unsigned.
        return t < 0.0 ? t + 86400.0 : t;
    };
    // The conversion drops any fraction of a second.
    e.tk = static_cast<std::uint32_t>(moscow_time_of_day(issued.seconds_of_week));
    e.tb = static_cast<std::uint32_t>(moscow_time_of_day(o.reference.seconds_of_week));
    e.sat_type = 1;
    e.gamma = o.gamma_n;
    e.tau_n = o.tau_n_s;
    e.x = {o.position_ecef_m.x, o.position_ecef_m.y, o.position_ecef_m.z};
    // For orbits made in this file the narrowing loses nothing, since velocity and lunisolar
    // acceleration were already rounded to single precision.
    e.v = {static_cast<float>(o.velocity_ecef_m_s.x), static_cast<float>(o.velocity_ecef_m_s.y),
           static_cast<float>(o.velocity_ecef_m_s.z)};
    e.a = {static_cast<float>(o.lunisolar_m_s2.x), static_cast<float>(o.lunisolar_m_s2.y),
           static_cast<float>(o.lunisolar_m_s2.z)};
    e.health = 0;
    e.P4 = 1;
    e.valid_flags = zeb::data_gnss::GloEphemeris::ValidFlags::ephemeris;
    return e;
}

// Classical fourth-order Runge-Kutta over equal steps. Both times count from the orbit's
// reference, and to_s may lie before from_s, in which case h is negative.
GlonassPropagator::State GlonassPropagator::integrate(State s, double from_s, double to_s) const {
    const double span = to_s - from_s;
    // Rounded up so that no step exceeds the limit: a 12 s span takes 3 steps of 4 s.
    const int steps = static_cast<int>(std::ceil(std::fabs(span) / max_step_s));
    if (steps == 0) return s;
    const double h = span / steps;
    for (int i = 0; i < steps; ++i) {
        // Computed from i rather than summed step by step, so rounding does not build up.
        const double t = from_s + i * h;
        const Derivative k1 = rotating_frame_derivative(orbit_, t, s.position, s.velocity);
        const Derivative k2 =
            rotating_frame_derivative(orbit_, t + 0.5 * h, s.position + k1.velocity * (0.5 * h),
                                      s.velocity + k1.acceleration * (0.5 * h));
        const Derivative k3 =
            rotating_frame_derivative(orbit_, t + 0.5 * h, s.position + k2.velocity * (0.5 * h),
                                      s.velocity + k2.acceleration * (0.5 * h));
        const Derivative k4 = rotating_frame_derivative(orbit_, t + h, s.position + k3.velocity * h,
                                                        s.velocity + k3.acceleration * h);
        // All four slopes are already formed from the old state, so updating position before
        // velocity does not mix old and new values.
        s.position +=
            (k1.velocity + 2.0 * k2.velocity + 2.0 * k3.velocity + k4.velocity) * (h / 6.0);
        s.velocity +=
            (k1.acceleration + 2.0 * k2.acceleration + 2.0 * k3.acceleration + k4.acceleration) *
            (h / 6.0);
    }
    return s;
}

GlonassOrbit glonass_orbit_at(GlonassPropagator& truth, const GpsTime& t_b) {
    // Stays valid across the call to at(), which extends the stored nodes but leaves the orbit
    // alone.
    const GlonassOrbit& from = truth.orbit();
    const double span = seconds_between(from.reference, t_b);
    const GlonassTruth state = truth.at(t_b);
    GlonassOrbit o = from;
    o.reference = t_b;
    o.position_ecef_m = state.position_ecef_m;
    o.velocity_ecef_m_s = single_precision(state.velocity_ecef_m_s);
    o.lunisolar_m_s2 =
        single_precision(rotation_about_z(-orbit_earth_rate_rad_s * span) * from.lunisolar_m_s2);
    // Makes the clock offset at the new reference, -tau_n, equal to the old gamma_n * span -
    // tau_n. With gamma_n = 2e-12 and a span of 900 s, tau_n falls by 1.8e-9 s.
    o.tau_n_s = from.tau_n_s - from.gamma_n * span;
    return o;
}

// Each node is computed from the one before it, so the result for a time does not depend on which
// times were asked for earlier.
GlonassTruth GlonassPropagator::at(const GpsTime& t) {
    const double since = seconds_between(orbit_.reference, t);
    if (nodes_.empty()) nodes_.push_back({orbit_.position_ecef_m, orbit_.velocity_ecef_m_s});
    State s = nodes_.front();
    double from = 0.0;
    // Times before the reference skip the nodes and integrate backwards from node 0 on every call.
    if (since > 0.0) {
        // For since = 75 s this is node 2, at 60 s; the last 15 s are integrated below in three
        // steps.
        const auto wanted = static_cast<std::size_t>(std::floor(since / node_spacing_s));
        while (nodes_.size() <= wanted) {
            const double last = static_cast<double>(nodes_.size() - 1) * node_spacing_s;
            nodes_.push_back(integrate(nodes_.back(), last, last + node_spacing_s));
        }
        s = nodes_[wanted];
        from = static_cast<double>(wanted) * node_spacing_s;
    }
    // Exactly on a node the span is zero and the stored state comes back unchanged.
    s = integrate(s, from, since);
    GlonassTruth truth;
    truth.position_ecef_m = s.position;
    truth.velocity_ecef_m_s = s.velocity;
    truth.clock_offset_s = orbit_.gamma_n * since - orbit_.tau_n_s;
    return truth;
}

}  // namespace drivegen
