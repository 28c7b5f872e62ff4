/*
 * Turns one rover's raw observation slots into rows that are linear in its position, velocity and
 * clocks, and copies its own fixes beside them. A first pass over the slots corrects each
 * observation, builds its line of sight and widens its sigma; a sort by that sigma then decides
 * which L1 slots fill the rows. Satellite states and atmospheric corrections must be ready
 * beforehand, since a slot without a computed state is dropped. The sigmas in the work block are
 * edited in place, so a second call on the same block would widen them again.
 */
#include "sim/sarnex/gnss/measurement_sets.h"

#include <cmath>

#include "sim/sarnex/gnss/engine_constants.h"
#include "sim/sarnex/kernels/scalar/degree_trig.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/arrays/sort_ascending.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {
namespace {

void invalidate(RawObservationBlock& work, std::size_t s) {
    work.range_uncertainty[s] = kInvalidSigma;
    work.availability[s] = 0;
}

// Leaves the course record as the caller zeroed it unless both fixes are present and the speed
// exceeds 1; the negated comparison also turns away a NaN speed. The position is needed to turn
// the ECEF velocity into local axes. A velocity of 5 due east gives a course of π/2 and a half
// speed of 2.5.
void write_course(const ReceiverEpochView& rover, GnssMeasurementSet& out) {
    const GnssReceiverInput& r = *rover.record;
    if (rover.position_fix == 0 || rover.velocity_fix == 0) return;
    if (!(norm3(r.velocity) > 1.0)) return;
    double lat = 0.0;
    double lon = 0.0;
    double height = 0.0;
    ecef_to_geodetic(r.position, lat, lon, height);
    // sind and cosd work in place: a variable goes in holding degrees and comes out holding the
    // sine or cosine, so each needs its own copy of the angle.
    double sin_lat = lat * kRadToDeg;
    double cos_lat = sin_lat;
    double sin_lon = lon * kRadToDeg;
    double cos_lon = sin_lon;
    sind(sin_lat);
    cosd(cos_lat);
    sind(sin_lon);
    cosd(cos_lon);
    const auto& v = r.velocity;
    // The rows are north, east and down. At latitude 0 and longitude 0 they reduce to v[2], v[1]
    // and -v[0].
    const std::array<double, 3> ned = {
        -sin_lat * cos_lon * v[0] - sin_lat * sin_lon * v[1] + cos_lat * v[2],
        -sin_lon * v[0] + cos_lon * v[1],
        -cos_lat * cos_lon * v[0] - cos_lat * sin_lon * v[1] - sin_lat * v[2]};
    out.course.time = r.velocity_time;
    out.course.course = atan2_nan_safe(ned[1], ned[0]);
    out.course.half_speed = 0.5 * norm3(ned);
    out.course.valid = 1;
}

}  // namespace

void prepare_receiver_measurements(RawObservationBlock& work, const ReceiverEpochView& rover,
                                   const RawObservationBlock& snapshot,
                                   const SatelliteStates& states,
                                   const AtmosphericCorrections& corrections_in,
                                   MeasurementGeometry& geometry, GnssMeasurementSet& out,
                                   RowSlots& row_slots) {
    const GnssReceiverInput& r = *rover.record;
    // Copied because the SBAS sigmas are widened below; the caller's corrections stay as they
    // were.
    AtmosphericCorrections corrections = corrections_in;
    geometry = MeasurementGeometry{};
    std::array<double, kRawSlots> y{};
    std::array<double, kRawSlots> doppler_value{};
    std::array<std::uint8_t, kRawSlots> l1{};
    // A slot becomes a row only through this flag: an invalidated slot keeps its cleared value
    // of 0, which is finite, and must still never be written.
    std::array<std::uint8_t, kRawSlots> usable{};

    for (std::size_t s = 0; s < kRawSlots; ++s) {
        if ((snapshot.availability[s] & kPseudorangeAvailable) == 0) {
            invalidate(work, s);
            continue;
        }
        const std::uint8_t code = snapshot.constellation[s];
        const unsigned number = snapshot.satellite_id[s];
        const SatelliteStateTable* table = states.of(code);
        const unsigned highest = code == kConstellationGalileo ? 36 : 32;
        // The number is tested before the lookup because number - 1 would fall outside the table
        // for 0. The computed flag is 0 both for a satellite that was not evaluated and for one
        // cleared for low elevation. A NaN lock time is rejected too.
        if (table == nullptr || number < 1 || number > highest ||
            table->computed[number - 1] == 0 || !(snapshot.lock_time[s] > 0.0f)) {
            invalidate(work, s);
            continue;
        }
        const std::size_t k = number - 1;
        const std::array<double, 3> sat = {table->x[k], table->y[k], table->z[k]};
        const std::array<double, 3>& origin = rover.line_of_sight_origin;
        const std::array<double, 3> diff = {sat[0] - origin[0], sat[1] - origin[1],
                                            sat[2] - origin[2]};
        const double range = norm3(diff);
        // Points from the satellite to the rover, which makes it the gradient of the range with
        // respect to the rover's position.
        const std::array<double, 3> e = {-diff[0] / range, -diff[1] / range, -diff[2] / range};
        geometry.line_of_sight_x[s] = e[0];
        geometry.line_of_sight_y[s] = e[1];
        geometry.line_of_sight_z[s] = e[2];
        geometry.clock_column[s] = kLightSpeed_m_s;
        if (code == kConstellationGlonass) geometry.glonass_column[s] = kLightSpeed_m_s;
        if (code == kConstellationGalileo) geometry.galileo_column[s] = kLightSpeed_m_s;

        // A zero SBAS value counts as none given and the broadcast one takes its place; the two
        // are never summed.
        const double ionosphere = corrections.sbas_ionosphere[s] != 0.0
                                      ? corrections.sbas_ionosphere[s]
                                      : corrections.broadcast_ionosphere[s];
        // Adds 1 m² of variance even where the SBAS sigma is 0: a range sigma of 3 then ends as
        // sqrt(9 + 1) = 3.16.
        corrections.sbas_sigma[s] =
            std::sqrt(corrections.sbas_sigma[s] * corrections.sbas_sigma[s] + 1.0);
        // Since e · (rover − satellite) is the range, adding e · satellite leaves e · rover plus
        // the receiver clock terms, and no linearisation point has to be passed on. With the
        // satellite at x = 26,000 km and the rover at 6,000 km, e is (−1, 0, 0) and −26,000 +
        // 20,000 = −6,000 km, which is e · rover.
        y[s] = e[0] * sat[0] + e[1] * sat[1] + e[2] * sat[2] + kLightSpeed_m_s * table->clock[k] +
               snapshot.pseudorange[s] + ionosphere + corrections.troposphere[s] +
               corrections.group_delay[s] + corrections.sbas_pseudorange_correction[s];
        const double f = snapshot.carrier_frequency[s];
        // The range rate takes out the satellite clock's rate as the pseudorange takes out its
        // offset; left in, it is a bias of its own on each satellite's range rate that the EKF,
        // which weighs range rates far above pseudoranges, integrates into the height.
        doppler_value[s] = snapshot.doppler[s] +
                           f * ((e[0] * table->vx[k] + e[1] * table->vy[k] + e[2] * table->vz[k]) /
                                    kLightSpeed_m_s +
                                table->clock_drift[k]);
        work.range_uncertainty[s] =
            std::sqrt(work.range_uncertainty[s] * work.range_uncertainty[s] +
                      corrections.sbas_sigma[s] * corrections.sbas_sigma[s]);
        l1[s] = f > kL1L2Split_Hz ? 1 : 0;
        usable[s] = 1;
    }

    // The sort gets a copy so that the sigmas in work keep their slot order; the order it returns
    // counts slots from 1.
    std::array<double, kRawSlots> order_keys = work.range_uncertainty;
    std::array<std::uint32_t, kRawSlots> order{};
    sort_ascending_80(order_keys, order);

    // Values are copied with or without a fix, so a reader has to test kind and valid, which come
    // from the view and reflect the data-age checks.
    out.position.time = r.position_time;
    out.position.value = r.position;
    out.position.sigma = rover.position_sigma;
    out.position.kind = rover.position_fix;
    out.position.status = r.position_reserved;
    out.velocity.time = r.velocity_time;
    out.velocity.value = r.velocity;
    out.velocity.sigma = r.velocity_sigma;
    out.velocity.valid = rover.velocity_fix;
    out.velocity.status = r.velocity_reserved;
    out.clock.time = r.clock_time;
    out.clock.bias = r.clock_bias;
    out.clock.bias_sigma = r.clock_bias_sigma;
    out.clock.drift = r.clock_drift;
    out.clock.drift_sigma = r.clock_drift_sigma;
    out.clock.valid = rover.clock_valid;
    out.base_position = r.base_position;
    out.base_height = r.base_height;
    out.base_reserved = r.base_reserved;
    out.base_indicators = r.base_indicators;

    // Counting seconds across weeks keeps the time from jumping back at the rollover: week 2 and
    // 10 s give 1,209,610.
    const double raw_time = static_cast<double>(work.raw_week) * kWeek_s + work.raw_epoch_tow;
    out.pseudorange.time = raw_time;
    out.range_rate.time = raw_time;

    row_slots.fill(kRawSlots);
    std::size_t n = 0;
    // A skipped slot uses up no row: n moves on after a row is written, so the rows stay packed
    // from 0 in order of rising sigma.
    for (std::size_t i = 0; i < kRawSlots && n < kMeasurementRows; ++i) {
        const std::size_t s = order[i] - 1;
        const double sigma = work.range_uncertainty[s];
        if (usable[s] == 0 || l1[s] == 0 || !std::isfinite(y[s]) || !std::isfinite(sigma) ||
            sigma == kInvalidSigma)
            continue;
        const double f = snapshot.carrier_frequency[s];
        PseudorangeBlock& p = out.pseudorange;
        p.value[n] = y[s];
        p.sigma[n] = sigma;
        p.line_of_sight_x[n] = geometry.line_of_sight_x[s];
        p.line_of_sight_y[n] = geometry.line_of_sight_y[s];
        p.line_of_sight_z[n] = geometry.line_of_sight_z[s];
        p.clock_column[n] = geometry.clock_column[s];
        p.glonass_column[n] = geometry.glonass_column[s];
        p.galileo_column[n] = geometry.galileo_column[s];
        p.spare_column[n] = geometry.spare_column[s];
        p.level[n] = 1;
        RangeRateBlock& d = out.range_rate;
        // Hz become m/s through the wavelength c / f: 1 Hz at 1575.42 MHz is about 0.19 m/s.
        d.value[n] = doppler_value[s] * kLightSpeed_m_s / f;
        d.sigma[n] = work.doppler_uncertainty[s] * kLightSpeed_m_s / f;
        d.line_of_sight_x[n] = geometry.line_of_sight_x[s];
        d.line_of_sight_y[n] = geometry.line_of_sight_y[s];
        d.line_of_sight_z[n] = geometry.line_of_sight_z[s];
        d.drift_column[n] = kLightSpeed_m_s;
        d.valid[n] = 1;
        const std::uint8_t code = snapshot.constellation[s];
        p.constellations[code - 1] = 1;
        d.constellations[code - 1] = 1;
        row_slots[n] = s;
        ++n;
    }

    write_course(rover, out);
}

}  // namespace sarnex
