/*
 * Maps a signal id to its carrier frequency through one switch, from which both wavelength
 * functions derive their result. The −1 for an unlisted id passes through the division, so callers
 * must check the sign before using a wavelength.
 */
#include "sim/navigation/gnss_signals.h"

#include "sim/navigation/geodesy.h"

namespace Navigation {

double carrier_frequency(zeb::data_gnss::GnssSignalId signal) {
    using Id = zeb::data_gnss::GnssSignalId;
    switch (signal) {
        case Id::GPS_L1CA:
        case Id::GALILEO_E1C:
        case Id::GALILEO_E1A:
        case Id::GALILEO_E1B:
        case Id::GALILEO_E1BC:
        case Id::GALILEO_E1ABC:
            return 1.57542e9;
        case Id::GPS_L2CA:
        case Id::GPS_L2CL:
        case Id::GPS_L2CM:
        case Id::GPS_L2CML:
            return 1.2276e9;
        case Id::GPS_L5I:
        case Id::GPS_L5Q:
        case Id::GPS_L5IQ:
        case Id::GALILEO_E5ABI:
        case Id::GALILEO_E5ABQ:
        case Id::GALILEO_E5ABIQ:
        case Id::GALILEO_E5AI:
        case Id::GALILEO_E5AQ:
        case Id::GALILEO_E5AIQ:
            return 1.17645e9;
        case Id::GLONASS_G1CA:
        case Id::GLONASS_G1P:
            // GLONASS satellites transmit on separate frequency channels; this is the centre of
            // channel 0, without a channel offset.
            return 1.602e9;
        case Id::GLONASS_G2C:
        case Id::GLONASS_G2P:
            return 1.246e9;
        case Id::GALILEO_E5BI:
        case Id::GALILEO_E5BQ:
        case Id::GALILEO_E5BIQ:
            return 1.20714e9;
        default:
            return -1.0;
    }
}

double carrier_wavelength(zeb::data_gnss::GnssSignalId signal) {
    // GPS L1 gives about 0.1903 m; an unlisted signal gives −299792458 m.
    return speed_of_light_m_per_s / carrier_frequency(signal);
}

double observation_wavelength(const zeb::data_gnss::Raw& observation) {
    // An id outside the enumerators listed in the switch reaches its default and yields a negative
    // wavelength.
    return carrier_wavelength(static_cast<zeb::data_gnss::GnssSignalId>(observation.signal_id));
}

}  // namespace Navigation
