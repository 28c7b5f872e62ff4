/*
 * Checks the mapping from signal id to carrier frequency and the wavelength derived from it. The
 * frequency is tested for all 256 ids. The wavelength is the speed of light divided by that
 * frequency, looked up by a typed id or by the raw byte in an observation.
 */
#include "sim/navigation/gnss_signals.h"

#include <gtest/gtest.h>

namespace Navigation {
namespace {

using zeb::data_gnss::GnssSignalId;

TEST(CarrierFrequency, EveryIdOfTheEightBitRange) {
    // The published carrier frequencies (Hz), by id; every id not listed is
    // unsupported.
    auto expected = [](int id) {
        if (id == 1 || (id >= 0x40 && id <= 0x44)) return 1575.42e6;                 // L1 / E1
        if (id == 4 || (id >= 7 && id <= 9)) return 1227.60e6;                       // L2C
        if ((id >= 10 && id <= 12) || (id >= 0x4D && id <= 0x52)) return 1176.45e6;  // L5 / E5a
        if (id == 0x20 || id == 0x21) return 1602.0e6;                               // GLONASS G1
        if (id == 0x22 || id == 0x23) return 1246.0e6;                               // GLONASS G2
        if (id >= 0x4A && id <= 0x4C) return 1207.14e6;                              // E5b
        return -1.0;
    };
    // Sweeping the whole byte also catches ids wrongly accepted in the gaps between the ranges.
    for (int id = 0; id <= 255; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(carrier_frequency(static_cast<GnssSignalId>(id)), expected(id));
    }
}

TEST(CarrierWavelength, FromTheSpeedOfLight) {
    EXPECT_NEAR(carrier_wavelength(GnssSignalId::GPS_L1CA), 0.19029367279836487,
                1e-15);  // λ L1 ≈ 19.03 cm
    EXPECT_NEAR(carrier_wavelength(GnssSignalId::GALILEO_E5BI), 299792458.0 / 1.20714e9, 1e-15);
    // An unsupported signal has the frequency -1, so the division gives minus the speed of light,
    // a negative value that no real wavelength can have.
    EXPECT_EQ(carrier_wavelength(GnssSignalId::GPS_L2P), -299792458.0);
    EXPECT_EQ(carrier_wavelength(GnssSignalId::BEIDOU_B1I), -299792458.0);

    zeb::data_gnss::Raw observation;
    observation.signal_id = static_cast<std::uint8_t>(GnssSignalId::GPS_L2CM);
    EXPECT_NEAR(observation_wavelength(observation), 0.24421021342456825, 1e-15);
    observation.signal_id = 0;
    EXPECT_EQ(observation_wavelength(observation), -299792458.0);
}

}  // namespace
}  // namespace Navigation
