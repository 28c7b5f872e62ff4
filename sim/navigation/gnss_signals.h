#pragma once

#include "zeb/data_gnss.h"

// Carrier frequencies of the GNSS signals that the dual-antenna engine can use.
namespace Navigation {

// Hz; −1 for a signal the engine does not use (GPS P/Z and L1C, Galileo E6,
// SBAS, QZSS, BeiDou, unknown ids), so its wavelength comes out negative and is
// easy to reject.
double carrier_frequency(zeb::data_gnss::GnssSignalId signal);
// 299792458 / carrier_frequency, m.
double carrier_wavelength(zeb::data_gnss::GnssSignalId signal);
double observation_wavelength(const zeb::data_gnss::Raw& observation);

}  // namespace Navigation
