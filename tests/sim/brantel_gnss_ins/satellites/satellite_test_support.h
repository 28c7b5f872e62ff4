/*
 * Turns the drive generator's orbits and times into the timestamps, ephemeris records and raw
 * observations that the satellite-state code takes, so that its results can be compared with the
 * generated truth. ConstellationRecords creates the orbits once and derives both ephemeris vectors
 * from them, so the table and a truth orbit looked up later describe the same satellites.
 * l1_observation starts from one such orbit and an antenna position and builds pseudorange and
 * phase from a single observed range.
 */
#pragma once
// Bridges between the drive generator's constellation (the truth) and the satellite-state code
// under test.

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/brantel_gnss_ins/satellites/ephemeris_table.h"
#include "sim/brantel_gnss_ins/satellites/satellite_state.h"
#include "tools/drivegen/constellation.h"

namespace brantel_gnss_ins::testing {

inline constexpr double speed_of_light = 299792458.0;
inline constexpr double l1_wavelength_m = speed_of_light / 1.57542e9;

inline Timestamp gps_timestamp(const drivegen::GpsTime& t) {
    // llround takes the seconds to the nearest nanosecond; a plain conversion to an integer would
    // drop the fraction and could land one nanosecond early.
    return {t.week * nanoseconds_per_gps_week + std::llround(t.seconds_of_week * 1e9), 0, true};
}

inline Vector3 to_vector(const drivegen::Vec3& v) { return {v.x, v.y, v.z}; }

inline double distance(const Vector3& a, const drivegen::Vec3& b) { return norm(a - to_vector(b)); }

// The whole synthetic constellation as the ephemeris rings of a receiver hold it.
struct ConstellationRecords {
    std::vector<drivegen::BroadcastOrbit> orbits;
    std::vector<zeb::data_gnss::GpsEphemeris> gps;
    std::vector<zeb::data_gnss::GalileoEphemeris> galileo;

    // Any orbit that is not GPS takes the Galileo branch, so the generator must yield these two
    // constellations only.
    ConstellationRecords(const drivegen::GpsTime& reference, const drivegen::GpsTime& issued)
        : orbits(drivegen::gps_and_galileo_constellation(reference)) {
        for (const drivegen::BroadcastOrbit& orbit : orbits) {
            if (orbit.constellation == zeb::data_gnss::GnssConstellationId::GPS) {
                gps.push_back(drivegen::gps_ephemeris_record(orbit, issued));
            } else {
                galileo.push_back(drivegen::galileo_ephemeris_record(orbit, issued));
            }
        }
    }

    EphemerisTable table() const { return {gps, galileo}; }

    // Both fields are compared because GPS and Galileo number their satellites independently. The
    // pair must name a generated satellite: with no match the first orbit is returned.
    const drivegen::BroadcastOrbit& orbit(zeb::data_gnss::GnssConstellationId constellation,
                                          std::uint8_t satellite_id) const {
        for (const drivegen::BroadcastOrbit& orbit : orbits) {
            if (orbit.constellation == constellation && orbit.satellite_id == satellite_id) {
                return orbit;
            }
        }
        return orbits.front();
    }
};

inline std::uint8_t l1_signal(zeb::data_gnss::GnssConstellationId constellation) {
    return static_cast<std::uint8_t>(constellation == zeb::data_gnss::GnssConstellationId::GPS
                                         ? zeb::data_gnss::GnssSignalId::GPS_L1CA
                                         : zeb::data_gnss::GnssSignalId::GALILEO_E1C);
}

// An L1 (E1) observation of a receiver whose clock keeps GPS time: the satellite clock shows in
// pseudorange and phase, and the phase carries a whole number of cycles from its lock.
inline zeb::data_gnss::Raw l1_observation(const drivegen::BroadcastOrbit& orbit,
                                          const drivegen::GpsTime& t, const drivegen::Vec3& antenna,
                                          bool earth_rotation, double integer_cycles) {
    const drivegen::SignalGeometry g = drivegen::signal_geometry(orbit, antenna, t, earth_rotation);
    zeb::data_gnss::Raw raw;
    raw.time_of_week = t.seconds_of_week;
    raw.week_number = static_cast<std::uint16_t>(t.week);
    raw.gnss_id = static_cast<std::uint8_t>(orbit.constellation);
    raw.satellite_id = orbit.satellite_id;
    raw.signal_id = l1_signal(orbit.constellation);
    raw.signal_strength = 45.0f;
    // A positive satellite clock offset shortens the observed range: 1 µs takes off about 299.8 m.
    const double observed_range = g.range_m - speed_of_light * g.satellite_clock_s;
    raw.pseudorange = observed_range;
    // The phase is in cycles of about 0.1903 m, so with zero integer cycles it equals the
    // pseudorange divided by the wavelength.
    raw.carrier_phase = observed_range / l1_wavelength_m + integer_cycles;
    raw.phase_uncert = 0.01f;
    raw.valid_flags = 0xFFFF;
    return raw;
}

}  // namespace brantel_gnss_ins::testing
