/*
 * Finds a satellite's broadcast ephemeris by scanning the caller's records in order, with one
 * template serving both constellations.
 */
#include "sim/brantel_gnss_ins/satellites/ephemeris_table.h"

namespace brantel_gnss_ins {
namespace {

template <typename Record>
const Record* find_first(std::span<const Record> records, std::uint8_t satellite_id) {
    for (const Record& record : records) {
        // Points into the caller's storage, so the result must not outlive it; later records with
        // the same id are ignored.
        if (record.satellite_id == satellite_id) return &record;
    }
    return nullptr;
}

}  // namespace

const zeb::data_gnss::GpsEphemeris* EphemerisTable::find_gps(std::uint8_t satellite_id) const {
    return find_first(gps, satellite_id);
}

const zeb::data_gnss::GalileoEphemeris* EphemerisTable::find_galileo(
    std::uint8_t satellite_id) const {
    return find_first(galileo, satellite_id);
}

}  // namespace brantel_gnss_ins
