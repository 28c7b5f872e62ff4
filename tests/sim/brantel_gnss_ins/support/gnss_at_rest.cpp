/*
 * Supplies GNSS test input: a fixed start point, directions to satellites, and antenna fixes
 * computed from the true pose of a TruthDrive.
 */
#include "sim/brantel_gnss_ins/support/gnss_at_rest.h"

#include <cmath>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins::testing {

Navigation::Llh gnss_drive_origin() {
    Navigation::Llh origin;
    origin.latitude = latitude_of_standard_gravity();
    origin.longitude = 0.2;
    origin.height = 300.0;
    origin.valid = true;
    return origin;
}

Navigation::Vector3 line_of_sight(double azimuth_deg, double elevation_deg) {
    constexpr double deg = 0.017453292519943295;
    const double a = azimuth_deg * deg;
    const double e = elevation_deg * deg;
    // Down is positive, so the elevation enters negated: azimuth 90° and elevation 30° give about
    // {0, 0.866, -0.5}.
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), -std::sin(e)};
}

void queue_antenna_position(NavFilterOrvaneGnssIns& filter, const TruthDrive& drive, std::int64_t k,
                            double drive_sigma_m, const Navigation::Vector3& antenna_body) {
    const double t = static_cast<double>(k) * 0.01;
    Navigation::Sampled<Navigation::Llh> position;
    position.source_id = 6;
    position.time = {step_time_ns(k), 0, true};
    Navigation::VectorEstimate<double, 3> antenna = drive.ecef_position(t, drive_sigma_m);
    // The antenna offset is turned from body to tangent axes by the attitude at t, then into ECEF,
    // where it can be added.
    antenna.value = antenna.value +
                    drive.tangent_to_ecef(Navigation::quaternion_rotate(drive.at(t).attitude, antenna_body));
    position.value = Navigation::ecef_to_llh(antenna);
    // The conversion above assigns the whole value, so the reported sigma must be written after
    // it.
    position.value.sigma = Navigation::Vector3(0.5);
    position.value.valid = true;
    NavFilterOrvaneGnssIns::push_vector_sample(filter.input.gnss_llh_position, filter.solution.time, position);
}

}  // namespace brantel_gnss_ins::testing
