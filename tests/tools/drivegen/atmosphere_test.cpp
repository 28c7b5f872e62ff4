// Given the generator's atmosphere, when its delays are evaluated, then they match values worked
// by hand from the published models; and given one drive made with the atmosphere and without,
// the difference of each observation is the troposphere plus the ionosphere on the code and the
// troposphere minus the ionosphere on the carrier, the ionosphere scaled to each carrier.

#include "tools/drivegen/atmosphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/glonass_constellation.h"

namespace drivegen::atmosphere_test {
namespace {

using zeb::data_gnss::GnssSignalId;

constexpr double c = 299792458.0;

// Worked by hand: standard atmosphere, 1013.25 hPa, 288.15 K, 50 % humidity (8.574 hPa of water
// vapour at sea level; 954.60 hPa, 284.90 K and 6.933 hPa at 500 m).
TEST(Atmosphere, ZenithTroposphereDelayOfTheStandardAtmosphere) {
    struct Case {
        double latitude_deg, height_m, delay_m;
    } cases[] = {{45.0, 0.0, 2.39297}, {0.0, 0.0, 2.39935}, {48.0, 500.0, 2.24344}};
    for (const Case& k : cases) {
        EXPECT_NEAR(zenith_troposphere_delay_m(k.latitude_deg * deg_to_rad, k.height_m), k.delay_m,
                    1e-4)
            << k.latitude_deg << "° " << k.height_m << " m";
    }
}

// The UNB3 model's yearly averages (Leandro, Santos and Langley), worked by hand: at 45° the
// table's own row (1015.75 hPa, 283.15 K, 11.66 hPa, 5.58 mK/m, λ 2.57): 2.31269 m dry and
// 0.13552 m wet at sea level; at 410 m 2.20063 and 0.11443 m. Below 15° the 15° row holds:
// 2.30700 + 0.27472 m at the equator.
TEST(Atmosphere, ZenithTroposphereDelayOfTheUnb3Averages) {
    struct Case {
        double latitude_deg, height_m, delay_m;
    } cases[] = {{45.0, 0.0, 2.44821}, {-45.0, 410.0, 2.31506}, {0.0, 0.0, 2.58172}};
    for (const Case& k : cases) {
        EXPECT_NEAR(unb3_average_zenith_delay_m(k.latitude_deg * deg_to_rad, k.height_m), k.delay_m,
                    1e-4)
            << k.latitude_deg << "° " << k.height_m << " m";
    }
}

TEST(Atmosphere, TroposphereMappingGrowsTowardsTheHorizon) {
    EXPECT_NEAR(troposphere_mapping(pi / 2), 1.0, 1e-5);
    // 1.001 / √(0.002001 + sin²E), worked by hand: 1.99404 at 30°, 10.2179 at 5°.
    EXPECT_NEAR(troposphere_mapping(30.0 * deg_to_rad), 1.99404, 1e-5);
    EXPECT_NEAR(troposphere_mapping(5.0 * deg_to_rad), 10.2179, 1e-4);
    double previous = 0.0;
    for (double e = 90.0; e >= 3.0; e -= 1.0) {
        const double m = troposphere_mapping(e * deg_to_rad);
        EXPECT_GT(m, previous) << e;
        previous = m;
    }
}

// The broadcast model worked step by step by hand (semicircles): a receiver at 40° N, 100° W,
// a satellite at 20° elevation and 210° azimuth, GPS time of week 593100 s: Earth angle 0.03996,
// pierce point 0.18762 / −0.57959, geomagnetic latitude 0.23979, local time 49661.7 s, slant
// factor 2.17602, amplitude 8.7134e-9 s, period 77903.3 s, delay 29.807 ns. At night (local time
// far from 14 h) only the 5-ns floor remains, times the slant factor.
TEST(Atmosphere, KlobucharDelayOfWorkedCases) {
    const BroadcastIonosphere ionosphere = generated_ionosphere();
    struct Case {
        double latitude_deg, longitude_deg, elevation_deg, azimuth_deg, time_of_week_s, delay_m;
    } cases[] = {
        {40.0, -100.0, 20.0, 210.0, 593100.0, 8.93596},
        {48.1, 11.6, 30.0, 90.0, 47616.0, 6.67709},
        {48.1, 11.6, 45.0, 0.0, 0.0, 1.351232 * 5e-9 * c},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(klobuchar_l1_delay_m(ionosphere, k.latitude_deg * deg_to_rad,
                                         k.longitude_deg * deg_to_rad, k.elevation_deg * deg_to_rad,
                                         k.azimuth_deg * deg_to_rad, k.time_of_week_s),
                    k.delay_m, 1e-4)
            << k.latitude_deg << "° " << k.longitude_deg << "° at " << k.time_of_week_s << " s";
    }
}

TEST(Atmosphere, IonosphereScalesWithTheInverseSquareOfTheFrequency) {
    EXPECT_DOUBLE_EQ(ionosphere_scale_to(1575.42e6), 1.0);
    EXPECT_NEAR(ionosphere_scale_to(1227.60e6), 1.646944, 1e-6);  // GPS L2
    EXPECT_NEAR(ionosphere_scale_to(1176.45e6), 1.793270, 1e-6);  // L5, E5a
    // GLONASS G1 channel −7: 1602 MHz − 7 × 562.5 kHz.
    EXPECT_NEAR(ionosphere_scale_to(1598.0625e6), std::pow(1575.42 / 1598.0625, 2), 1e-12);
}

// Carrier frequencies as the signal plans publish them; GLONASS on the satellite's channel k.
double frequency_hz(const zeb::data_gnss::Raw& o, int glonass_channel) {
    switch (static_cast<GnssSignalId>(o.signal_id)) {
        case GnssSignalId::GPS_L1CA:
        case GnssSignalId::GALILEO_E1C:
            return 1575.42e6;
        case GnssSignalId::GPS_L2CL:
            return 1227.60e6;
        case GnssSignalId::GALILEO_E5BQ:
            return 1207.14e6;
        case GnssSignalId::GLONASS_G1CA:
            return 1602.0e6 + 0.5625e6 * glonass_channel;
        case GnssSignalId::GLONASS_G2C:
            return 1246.0e6 + 0.4375e6 * glonass_channel;
        default:
            ADD_FAILURE() << "unexpected signal " << int(o.signal_id);
            return 1.0;
    }
}

Scenario atmosphere_drive(bool atmosphere) {
    Scenario s = testing::load_example("dual_antenna_60s.json");
    s.gnss.raw.pseudorange_noise_m = 0.0;
    s.gnss.raw.carrier_phase_noise_cycles = 0.0;
    s.gnss.raw.doppler_noise_hz = 0.0;
    s.gnss.raw.signals = {GnssSignalId::GPS_L1CA,     GnssSignalId::GPS_L2CL,
                          GnssSignalId::GALILEO_E1C,  GnssSignalId::GALILEO_E5BQ,
                          GnssSignalId::GLONASS_G1CA, GnssSignalId::GLONASS_G2C};
    s.gnss.raw.atmosphere = atmosphere;
    return s;
}

// receiver, time of week (ms), constellation, satellite, signal
using Key = std::tuple<int, std::int64_t, int, int, int>;

std::map<Key, GeneratedObservation> by_key(const testing::CollectedDrive& d) {
    std::map<Key, GeneratedObservation> out;
    for (const RawObservationEpoch& e : d.raw)
        for (const GeneratedObservation& o : e.observations)
            out[{e.receiver, e.time_of_week_ms, o.raw.gnss_id, o.raw.satellite_id,
                 o.raw.signal_id}] = o;
    return out;
}

// The same drive with and without the atmosphere, observation by observation: the code is
// delayed by troposphere plus ionosphere, the carrier by troposphere minus ionosphere (the
// ionosphere advances it); the troposphere is the same on every carrier, the ionosphere scales
// with (f_L1/f)², GLONASS on each satellite's own channel; Doppler follows the carrier's change.
TEST(Atmosphere, DelaysTheCodeAdvancesThePhaseAndScalesWithTheCarrier) {
    const testing::CollectedDrive with = testing::generate(atmosphere_drive(true));
    const testing::CollectedDrive without = testing::generate(atmosphere_drive(false));
    ASSERT_EQ(with.raw.size(), without.raw.size());
    ASSERT_FALSE(with.ephemerides.empty());
    std::map<int, int> glonass_channel;
    for (const auto& e : with.ephemerides.front().glonass)
        glonass_channel[e.satellite_id] = e.freq_number;
    ASSERT_EQ(glonass_channel.size(), 24u);
    std::map<std::pair<int, std::int64_t>, const GnssSolution*> solutions;
    for (const GnssSolution& g : with.gnss) solutions[{g.receiver, g.time_of_week_ms}] = &g;

    const auto a = by_key(with), b = by_key(without);
    ASSERT_EQ(a.size(), b.size());
    // Per satellite and epoch: the L1-scaled ionosphere of the first signal seen.
    std::map<std::tuple<int, std::int64_t, int, int>, double> l1_ionosphere;
    int checked = 0, glonass = 0, doppler_checked = 0;
    for (const auto& [key, o] : a) {
        const auto other = b.find(key);
        ASSERT_NE(other, b.end());
        const auto& [receiver, tow_ms, gnss_id, satellite_id, signal_id] = key;
        const int channel = gnss_id == 2 ? glonass_channel.at(satellite_id) : 0;
        const double f = frequency_hz(o.raw, channel);
        const double lambda = c / f;
        const double code_m = o.raw.pseudorange - other->second.raw.pseudorange;
        const double phase_m = (o.raw.carrier_phase - other->second.raw.carrier_phase) * lambda;
        const double troposphere_m = (code_m + phase_m) / 2.0;
        const double ionosphere_m = (code_m - phase_m) / 2.0;

        const GnssSolution& g = *solutions.at({receiver, tow_ms});
        const Geodetic antenna = geodetic_from_ecef(g.true_antenna_ecef_m);
        SCOPED_TRACE(::testing::Message()
                     << "receiver " << receiver << " at " << tow_ms << " ms, satellite " << gnss_id
                     << "/" << satellite_id << " signal " << signal_id);
        EXPECT_GT(ionosphere_m, 0.5);  // code delayed, carrier advanced
        EXPECT_GT(troposphere_m, 2.2);
        EXPECT_NEAR(troposphere_m,
                    troposphere_delay_m(antenna.latitude_rad, antenna.height_m, o.elevation_rad),
                    1e-3);
        const double l1 = ionosphere_m * std::pow(f / 1575.42e6, 2);
        EXPECT_NEAR(l1,
                    klobuchar_l1_delay_m(generated_ionosphere(), antenna.latitude_rad,
                                         antenna.longitude_rad, o.elevation_rad, o.azimuth_rad,
                                         tow_ms * 1e-3),
                    1e-3);
        const auto [first, inserted] =
            l1_ionosphere.insert({{receiver, tow_ms, gnss_id, satellite_id}, l1});
        if (!inserted) {
            EXPECT_NEAR(l1, first->second, 1e-6) << "two carriers disagree";
        }
        if (gnss_id == 2) ++glonass;

        // Doppler against the change of the carrier's delay over the neighbouring epochs.
        const auto before = a.find({receiver, tow_ms - 200, gnss_id, satellite_id, signal_id});
        const auto after = a.find({receiver, tow_ms + 200, gnss_id, satellite_id, signal_id});
        if (before != a.end() && after != a.end()) {
            const auto phase_delay =
                [&](const std::map<Key, GeneratedObservation>::const_iterator& i) {
                    return (i->second.raw.carrier_phase - b.at(i->first).raw.carrier_phase) *
                           lambda;
                };
            const double rate_m_s = (phase_delay(after) - phase_delay(before)) / 0.4;
            const double doppler_m_s = -(o.raw.doppler - other->second.raw.doppler) * lambda;
            EXPECT_NEAR(doppler_m_s, rate_m_s, 5e-4);
            ++doppler_checked;
        }
        ++checked;
    }
    EXPECT_GT(checked, 5000);
    EXPECT_GT(glonass, 1000);
    EXPECT_GT(doppler_checked, 4000);
}

// The two antennas 1.1 m apart see the same atmosphere: their single differences, which the
// heading rests on, move by far less than a millimetre.
TEST(Atmosphere, CancelsBetweenTheAntennas) {
    const auto a = by_key(testing::generate(atmosphere_drive(true)));
    const auto b = by_key(testing::generate(atmosphere_drive(false)));
    int checked = 0;
    for (const auto& [key, o] : a) {
        const auto& [receiver, tow_ms, gnss_id, satellite_id, signal_id] = key;
        if (receiver != 1) continue;
        const Key partner{2, tow_ms, gnss_id, satellite_id, signal_id};
        if (a.count(partner) == 0) continue;
        const double code_1 = o.raw.pseudorange - b.at(key).raw.pseudorange;
        const double code_2 = a.at(partner).raw.pseudorange - b.at(partner).raw.pseudorange;
        EXPECT_NEAR(code_1, code_2, 2e-4);
        ++checked;
    }
    EXPECT_GT(checked, 2000);
}

}  // namespace
}  // namespace drivegen::atmosphere_test
