#pragma once
// Broadcast ephemerides as recorded, filed into the GNSS engine's tables by satellite number; a
// slot keeps its ephemeris until a newer one arrives.

#include "sim/sarnex/records/ephemeris_tables.h"
#include "zeb/data_gnss_broadcast.h"

namespace sarnex {

void file_kepler(BroadcastEphemerisTable& t, const zeb::data_gnss::GpsEphemeris& r);
void file_kepler(BroadcastEphemerisTable& t, const zeb::data_gnss::GalileoEphemeris& r);

// The reference time t_b is Moscow time of day; `leap_seconds` brings it to GPS time.
void file_glonass(GlonassEphemerisTable& t, const zeb::data_gnss::GloEphemeris& r,
                  double leap_seconds);

}  // namespace sarnex
