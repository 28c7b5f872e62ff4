#include "sim/brantel_gnss_ins/satellites/satellite_state.h"

#include <cmath>

namespace brantel_gnss_ins {
namespace {

using zeb::data_gnss::GnssConstellationId;

constexpr double half_week_s = 302400.0;
constexpr double week_s = 604800.0;

// Ephemeris reference times are seconds of week; a difference across the week boundary is
// brought back to the nearer side once.
double wrap_half_week(double seconds) {
    if (seconds > half_week_s) return seconds - week_s;
    if (seconds < -half_week_s) return seconds + week_s;
    return seconds;
}

template <typename Record>
bool health_accepted(const Record& ephemeris, GnssConstellationId constellation) {
    if (ephemeris.health == 0) return true;
    // GPS health 1 only flags a modernised signal, and only means "usable" on a record that
    // carries the modern data.
    return constellation == GnssConstellationId::GPS && ephemeris.health == 1 &&
           (ephemeris.valid_flags & Record::ValidFlags::modern_data) != 0;
}

template <typename Record>
bool ephemeris_accepted(const Record& ephemeris, const Timestamp& gps_time,
                        GnssConstellationId constellation) {
    if (!gps_time.valid) return false;
    if ((ephemeris.valid_flags & Record::ValidFlags::ephemeris) == 0) return false;
    if (!health_accepted(ephemeris, constellation)) return false;
    // Only an ellipse is an orbit; anything else is a damaged record.
    if (!(ephemeris.a > 0.0) || !(ephemeris.eccentricity >= 0.0 && ephemeris.eccentricity < 1.0)) {
        return false;
    }
    const std::optional<std::int64_t> issued_ns =
        gps_time_ns(ephemeris.week_number, ephemeris.time_of_week);
    if (!issued_ns) return false;
    return std::fabs(elapsed_seconds(*issued_ns, gps_time.ns)) <= ephemeris_max_age_s;
}

template <typename Record>
KinematicState kepler_state(const Record& eph, const Timestamp& gps_time,
                            GnssConstellationId constellation) {
    KinematicState state;
    if (!ephemeris_accepted(eph, gps_time, constellation)) return state;

    constexpr double mu = orbit_gravitational_parameter_m3_per_s2;
    constexpr double earth_rate = earth_rotation_rate_rad_per_s;

    // The clock polynomial is evaluated first because the orbit's time argument is the
    // transmission time corrected by it.
    const double seconds_of_week = gps_seconds_of_week(gps_time);
    const double clock_age = wrap_half_week(seconds_of_week - eph.t_oc);
    const double clock_polynomial = eph.af0 + eph.af1 * clock_age + eph.af2 * clock_age * clock_age;
    const double tk = wrap_half_week(seconds_of_week - clock_polynomial - eph.t_oe);

    const double e = eph.eccentricity;
    const double n0 = std::sqrt(mu / (eph.a * eph.a * eph.a));
    const double n = n0 + eph.delta_mean_motion + 0.5 * eph.delta_mean_motion_dot * tk;
    const double mean_anomaly = eph.mean_anomaly + n * tk;

    // A fixed four Newton steps: ample for the near-circular orbits the constellations fly.
    double E = mean_anomaly;
    for (int step = 0; step < 4; ++step) {
        E += (mean_anomaly - (E - e * std::sin(E))) / (1.0 - e * std::cos(E));
    }
    const double sin_E = std::sin(E);
    const double cos_E = std::cos(E);
    const double one_minus_e_cos_E = 1.0 - e * cos_E;
    const double root_one_minus_e2 = std::sqrt(1.0 - e * e);

    const double true_anomaly = std::atan2(root_one_minus_e2 * sin_E, cos_E - e);
    const double phi = true_anomaly + eph.argument_of_perigee;
    const double sin_2phi = std::sin(2.0 * phi);
    const double cos_2phi = std::cos(2.0 * phi);

    const double du = eph.c_us * sin_2phi + eph.c_uc * cos_2phi;
    const double dr = eph.c_rs * sin_2phi + eph.c_rc * cos_2phi;
    const double di = eph.c_is * sin_2phi + eph.c_ic * cos_2phi;

    const double semi_major_axis = eph.a + eph.a_dot * tk;
    const double u = phi + du;
    const double r = semi_major_axis * one_minus_e_cos_E + dr;
    const double i = eph.inclination + eph.inclination_dot * tk + di;

    const double x_orbit = r * std::cos(u);
    const double y_orbit = r * std::sin(u);
    const double node = eph.omega + (eph.omega_dot - earth_rate) * tk - earth_rate * eph.t_oe;
    const double sin_node = std::sin(node);
    const double cos_node = std::cos(node);
    const double sin_i = std::sin(i);
    const double cos_i = std::cos(i);

    const double x = x_orbit * cos_node - y_orbit * cos_i * sin_node;
    const double y = x_orbit * sin_node + y_orbit * cos_i * cos_node;
    const double z = y_orbit * sin_i;

    // Velocity: the time derivative of the same expressions, in the Earth-fixed frame.
    const double E_dot = n / one_minus_e_cos_E;
    const double phi_dot = E_dot * root_one_minus_e2 / one_minus_e_cos_E;
    const double r_dot = semi_major_axis * e * sin_E * E_dot +
                         2.0 * phi_dot * (eph.c_rs * cos_2phi - eph.c_rc * sin_2phi) +
                         eph.a_dot * one_minus_e_cos_E;
    const double u_dot = phi_dot + 2.0 * phi_dot * (eph.c_us * cos_2phi - eph.c_uc * sin_2phi);
    const double i_dot =
        eph.inclination_dot + 2.0 * phi_dot * (eph.c_is * cos_2phi - eph.c_ic * sin_2phi);
    const double x_orbit_dot = r_dot * std::cos(u) - r * std::sin(u) * u_dot;
    const double y_orbit_dot = r_dot * std::sin(u) + r * std::cos(u) * u_dot;
    const double node_dot = eph.omega_dot - earth_rate;

    const double vx = x_orbit_dot * cos_node - y_orbit_dot * cos_i * sin_node +
                      z * sin_node * i_dot - node_dot * y;
    const double vy = x_orbit_dot * sin_node + y_orbit_dot * cos_i * cos_node -
                      z * cos_node * i_dot + node_dot * x;
    const double vz = y_orbit_dot * sin_i + y_orbit * cos_i * i_dot;

    // Acceleration in the rotating frame: central force with the J2 term, Coriolis and
    // centrifugal; r is the corrected orbit radius, as the device takes it.
    const double k = 5.0 * z * z / (r * r);
    const double g = mu / (r * r * r);
    const double j = -j2_term * g * earth_equatorial_radius_squared_m2 / r;
    const double ax =
        (x / r) * (1.0 - k) * j - g * x + 2.0 * earth_rate * vy + earth_rate * earth_rate * x;
    const double ay =
        (y / r) * (1.0 - k) * j - g * y - 2.0 * earth_rate * vx + earth_rate * earth_rate * y;
    const double az = (3.0 - k) * j * (z / r) - g * z;

    const double clock_offset =
        clock_polynomial + relativistic_clock_constant_s_per_sqrt_m * e * std::sqrt(eph.a) * sin_E;

    const Vector3 position{x, y, z};
    const Vector3 velocity{vx, vy, vz};
    const Vector3 acceleration{ax, ay, az};
    // Corrupt numbers (a non-positive axis, an eccentricity of 1 or more, NaN terms) would give a
    // NaN orbit; it stays not valid instead of reaching the phase differences.
    if (!all_finite(position) || !all_finite(velocity) || !all_finite(acceleration) ||
        !std::isfinite(clock_offset)) {
        return state;
    }

    state.reference_time = gps_time;
    state.gnss_id = static_cast<std::uint8_t>(constellation);
    state.id = eph.satellite_id;
    state.position = {position, Vector3(0), true};
    state.velocity = {velocity, Vector3(0), true};
    state.acceleration = {acceleration, Vector3(0), true};
    state.clock.offset = clock_offset;
    state.clock.valid = true;
    state.valid = 1;
    return state;
}

}  // namespace

std::optional<std::int64_t> gps_time_ns(std::uint16_t week_number, double time_of_week_s) {
    if (!std::isfinite(time_of_week_s)) return std::nullopt;
    const std::int64_t tow_ns = truncate_to_nanoseconds(time_of_week_s);
    std::int64_t week_ns = 0;
    std::int64_t total = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(week_number), nanoseconds_per_gps_week,
                               &week_ns) ||
        __builtin_add_overflow(week_ns, tow_ns, &total)) {
        return std::nullopt;
    }
    return total;
}

KinematicState kepler_satellite_state(const zeb::data_gnss::GpsEphemeris& ephemeris,
                                      const Timestamp& gps_time) {
    return kepler_state(ephemeris, gps_time, GnssConstellationId::GPS);
}

KinematicState kepler_satellite_state(const zeb::data_gnss::GalileoEphemeris& ephemeris,
                                      const Timestamp& gps_time) {
    return kepler_state(ephemeris, gps_time, GnssConstellationId::GALILEO);
}

}  // namespace brantel_gnss_ins
