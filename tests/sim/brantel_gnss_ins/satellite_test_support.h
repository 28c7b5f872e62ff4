/*
 * Builds a GPS and Galileo constellation for a reference time and turns each orbit into an
 * ephemeris record, keeping the source orbits alongside. Tests can feed table() to the code under
 * test, fetch the matching truth with orbit(), and compare through the time and vector
 * conversions.
 */
#pragma once
// Bridges between the drive generator's constellation (the truth) and the satellite-state code
// under test.

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/brantel_gnss_ins/ephemeris_table.h"
#include "sim/brantel_gnss_ins/satellite_state.h"
#include "tools/drivegen/constellation.h"

namespace brantel_gnss_ins::testing {

inline Timestamp gps_timestamp(const drivegen::GpsTime& t) {
    // Only the seconds pass through floating point: 1.5 s adds 1500000000 ns to the whole weeks,
    // and rounding stops a binary fraction from losing a nanosecond.
    return {t.week * nanoseconds_per_gps_week + std::llround(t.seconds_of_week * 1e9), 0, true};
}

inline Vector3 to_vector(const drivegen::Vec3& v) { return {v.x, v.y, v.z}; }

inline double distance(const Vector3& a, const drivegen::Vec3& b) { return norm(a - to_vector(b)); }

// The whole synthetic constellation as the ephemeris rings of a receiver hold it.
struct ConstellationRecords {
    std::vector<drivegen::BroadcastOrbit> orbits;
    std::vector<zeb::data_gnss::GpsEphemeris> gps;
    std::vector<zeb::data_gnss::GalileoEphemeris> galileo;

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

    const drivegen::BroadcastOrbit& orbit(zeb::data_gnss::GnssConstellationId constellation,
                                          std::uint8_t satellite_id) const {
        // Satellite numbers repeat between constellations, so both keys must match. An unknown
        // satellite yields the first orbit, not an error, so ask only for generated ones.
        for (const drivegen::BroadcastOrbit& orbit : orbits) {
            if (orbit.constellation == constellation && orbit.satellite_id == satellite_id) {
                return orbit;
            }
        }
        return orbits.front();
    }
};

}  // namespace brantel_gnss_ins::testing
