#pragma once

#include <cstdint>
#include <span>

#include "zeb/data_gnss.h"

namespace brantel_gnss_ins {

// The broadcast ephemerides at hand for one batch of raw observations: views of the caller's
// ephemeris rings. The table owns nothing, so it is built for one call and passed down rather
// than kept, and no state outlives the storage it points into.
struct EphemerisTable {
    std::span<const zeb::data_gnss::GpsEphemeris> gps;
    std::span<const zeb::data_gnss::GalileoEphemeris> galileo;

    // The first record of the satellite, as the receiver listed it; null when there is none.
    const zeb::data_gnss::GpsEphemeris* find_gps(std::uint8_t satellite_id) const;
    const zeb::data_gnss::GalileoEphemeris* find_galileo(std::uint8_t satellite_id) const;
};

}  // namespace brantel_gnss_ins
