/*
 * Forms the difference between two receivers' carrier phases for one satellite, in cycles, with
 * its direction, noise figure and validity. Each observation first gets its own transmission time
 * and satellite position through signal_path, and the two lines of sight are averaged. The
 * elevation and signal strength masks and the finiteness checks then decide whether the record is
 * valid. The satellite state and the label are shared by both observations, so a and b must be of
 * the same satellite and signal.
 */
#include "sim/brantel_gnss_ins/satellites/phase_difference.h"

#include <cmath>
#include <optional>

#include "sim/navigation/gnss_signals.h"

namespace brantel_gnss_ins {
namespace {

constexpr double radians_to_degrees = 57.29577951308232;

struct SignalPath {
    std::int64_t receive_ns = 0;
    Vector3 satellite_position;  // ECEF at the transmission time
    Vector3 line_of_sight;       // unit, receiver to satellite
};

std::optional<SignalPath> signal_path(const KinematicState& satellite,
                                      const zeb::data_gnss::Raw& observation,
                                      const Vector3& receiver_position) {
    const std::optional<std::int64_t> receive_ns =
        gps_time_ns(observation.week_number, observation.time_of_week);
    if (!receive_ns || !std::isfinite(observation.pseudorange)) return std::nullopt;
    std::int64_t transmit_ns = 0;
    // The transmission time is the receive time less the travel time: a pseudorange of 21,000,000
    // m is about 70 ms. A corrupt pseudorange could push the subtraction out of range, so overflow
    // is checked.
    if (__builtin_sub_overflow(
            *receive_ns,
            truncate_to_nanoseconds(observation.pseudorange / Navigation::speed_of_light_m_per_s),
            &transmit_ns)) {
        return std::nullopt;
    }
    SignalPath path;
    path.receive_ns = *receive_ns;
    path.satellite_position = satellite.position_at(Timestamp{transmit_ns, 0, true}).value;
    const Vector3 to_satellite = path.satellite_position - receiver_position;
    path.line_of_sight = to_satellite / norm(to_satellite);
    return path;
}

std::uint32_t satellite_label(const zeb::data_gnss::Raw& observation) {
    // gnss_id starts at bit 0, signal_id at bit 8 and satellite_id at bit 16: ids 2, 3 and 11 pack
    // to 0x0B0302. HeadingTracker picks signals by the middle byte.
    return static_cast<std::uint32_t>(observation.gnss_id) |
           static_cast<std::uint32_t>(observation.signal_id) << 8 |
           static_cast<std::uint32_t>(observation.satellite_id) << 16;
}

}  // namespace

PhaseDifference phase_difference(const KinematicState& satellite, const zeb::data_gnss::Raw& a,
                                 const zeb::data_gnss::Raw& b,
                                 const Vector3& receiver_position_ecef_m,
                                 const Quaternion& ecef_to_ned, const ObservationMasks& masks) {
    PhaseDifference record;
    if (!satellite.valid) return record;

    const std::optional<SignalPath> path_a = signal_path(satellite, a, receiver_position_ecef_m);
    const std::optional<SignalPath> path_b = signal_path(satellite, b, receiver_position_ecef_m);
    if (!path_a || !path_b) return record;
    const Vector3 mean_line_of_sight = (path_a->line_of_sight + path_b->line_of_sight) * 0.5;
    const Vector3 mean_position = (path_a->satellite_position + path_b->satellite_position) * 0.5;

    // A phase of exactly zero is taken as no phase measured.
    if (a.carrier_phase == 0.0 || b.carrier_phase == 0.0) return record;

    const double wavelength_b = Navigation::observation_wavelength(b);
    record.value = a.carrier_phase - b.carrier_phase;
    // Equal receive times skip the correction, even if the two pseudoranges differ.
    if (path_a->receive_ns != path_b->receive_ns) {
        // The range change between the two transmissions, written around the mean geometry:
        // m·(P_b − P_a) + (u_b − u_a)·(P̄ − x) equals |P_b − x| − |P_a − x| exactly.
        record.value +=
            (dot(path_b->satellite_position - path_a->satellite_position, mean_line_of_sight) +
             dot(path_b->line_of_sight - path_a->line_of_sight,
                 mean_position - receiver_position_ecef_m)) /
            wavelength_b;
    }
    record.line_of_sight = Navigation::quaternion_rotate(ecef_to_ned, mean_line_of_sight);
    // Turns metres along the line of sight into cycles, the unit of value.
    record.scale_factor = 1.0 / wavelength_b;
    // The receivers report phase noise in single precision; the device adds it there too.
    record.sigma = std::sqrt(a.phase_uncert * a.phase_uncert + b.phase_uncert * b.phase_uncert);

    const double elevation = satellite_elevation(record);
    // Cut to whole degrees and compared strictly: with a mask of 10, an elevation of 10.9° fails
    // and 11° passes.
    record.valid = std::isfinite(elevation) &&
                   std::trunc(elevation * radians_to_degrees) > masks.elevation_deg;
    // Low satellites get extra noise: 0.15 at an elevation of 0.17 rad and about 0.0375 at 0.34
    // rad. Records that failed the mask skip this, since their elevation may be zero or NaN.
    if (record.valid) record.sigma += 0.15 * (0.17 / elevation) * (0.17 / elevation);

    if (a.signal_strength < masks.signal_strength_dbhz ||
        b.signal_strength < masks.signal_strength_dbhz) {
        record.valid = false;
    }
    // A signal without a carrier (wavelength −c) or a corrupt phase, uncertainty or position
    // would reach the filter as a huge or NaN measurement.
    if (!(wavelength_b > 0.0) || !std::isfinite(record.value) || !std::isfinite(record.sigma) ||
        !all_finite(record.line_of_sight)) {
        record.valid = false;
    }
    // Set for rejected records too, so they can still be told apart.
    record.satellite_label = satellite_label(a);
    return record;
}

double satellite_elevation(const PhaseDifference& record) {
    // The third component points down, so a satellite above the horizon has a negative one: -0.5
    // gives 30°.
    return -std::asin(record.line_of_sight[2]);
}

double satellite_elevation(const DeltaRangeRecord& record) {
    return satellite_elevation(record.value);
}

}  // namespace brantel_gnss_ins
