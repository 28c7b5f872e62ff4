/*
 * Gives noise-free values for the slower sensors of a simulated drive. For the magnetometer, the
 * chosen Earth field in north-east-down axes gathers disturbances and is then turned into body
 * axes. Only that path keeps state, a held world-model field; pressure and mean speed are plain
 * formulas.
 */
#include "tools/drivegen/aiding_sensors.h"

#include <cmath>

#include "tools/drivegen/earth_model.h"

namespace drivegen {

Vec3 dipole_field_ecef_gauss(const Vec3& position) {
    // Gauss coefficients g10, g11, h11 in nT; the dipole moment points along (g11, h11, g10), which
    // is roughly geographic south, so the field points down in the north.
    const Vec3 moment_nt{-1450.9, 4652.5, -29404.8};
    const double reference_radius_m = 6371200.0;
    const double r = norm(position);
    const Vec3 unit = position / r;
    const double scale = std::pow(reference_radius_m / r, 3.0);
    const Vec3 field_nt = (unit * (3.0 * dot(moment_nt, unit)) - moment_nt) * scale;
    return field_nt * 1e-5;  // 1 gauss = 100000 nT
}

Vec3 MagnetometerModel::earth_field_ned_gauss(const TrajectoryState& s, double gps_seconds) {
    switch (settings_.model) {
        case MagnetometerSettings::Model::dipole:
            return transpose(s.ned_to_ecef) * dipole_field_ecef_gauss(s.position_ecef_m);
        case MagnetometerSettings::Model::fixed:
            return settings_.field_ned_gauss;
        case MagnetometerSettings::Model::world:
            break;
    }
    // The held field is keyed on drive time alone: evaluated at 10.0 s, it serves calls until 11.0
    // s. An earlier time also gets the held value, so time must run forward within one instance.
    if (s.t_s >= world_evaluated_at_s_ + 1.0) {
        world_ned_gauss_ = world_.ned_gauss(s.position, gps_seconds);
        world_evaluated_at_s_ = s.t_s;
    }
    return world_ned_gauss_;
}

Vec3 MagnetometerModel::body_gauss(const TrajectoryState& s, double gps_seconds) {
    Vec3 field_ned = earth_field_ned_gauss(s, gps_seconds);
    // Windows are half-open: start 5, duration 2 acts at 5.0 but not at 7.0. Overlapping
    // disturbances add up.
    for (const MagneticDisturbance& d : settings_.disturbances)
        if (s.t_s >= d.start_s && s.t_s < d.start_s + d.duration_s) field_ned += d.field_ned_gauss;
    // Hard iron turns with the vehicle, so it is added after the rotation.
    return transpose(s.body_to_ned) * field_ned + settings_.hard_iron_gauss;
}

double barometric_pressure_hpa(double height_m) { return 1013.25 * std::exp(-height_m / 8431.0); }

double mean_speed_m_s(double start, double middle, double end) {
    return (start + 4.0 * middle + end) / 6.0;
}

}  // namespace drivegen
