#pragma once
// Broadcast ephemerides as recorded, filed into the GNSS engine's tables by satellite number; a
// slot keeps its ephemeris until a newer one arrives.

#include "sim/sarnex/records/ephemeris_tables.h"
#include "zeb/data_gnss_broadcast.h"

namespace sarnex {

void file_kepler(BroadcastEphemerisTable& t, const zeb::data_gnss::GpsEphemeris& r);
void file_kepler(BroadcastEphemerisTable& t, const zeb::data_gnss::GalileoEphemeris& r);

// The GPS time of week of a GLONASS ephemeris's reference time t_b (Moscow time of day, whole
// seconds as recorded), in the day that brings it nearest the record's time of week (within
// 12 h, across the end of a week too); `leap_seconds` brings Moscow time to GPS time.
double glonass_reference_time(double tb, double leap_seconds, double time_of_week);

// The reference time t_b is Moscow time of day; `leap_seconds` brings it to GPS time.
void file_glonass(GlonassEphemerisTable& t, const zeb::data_gnss::GloEphemeris& r,
                  double leap_seconds);

}  // namespace sarnex
