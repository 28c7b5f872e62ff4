// Given raw observations generated from the synthetic constellation, when two of one satellite
// signal are differenced, then the satellite's motion between two epochs is taken out, the line
// of sight and elevation match the generator's geometry, and the masks, the noise model and
// unusable inputs decide validity.

#include "sim/brantel_gnss_ins/satellites/phase_difference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/brantel_gnss_ins/satellites/satellite_state_cache.h"
#include "support/case_name.h"
#include "tests/sim/brantel_gnss_ins/satellites/satellite_test_support.h"
#include "tools/drivegen/earth_model.h"

namespace brantel_gnss_ins {
namespace phase_difference_test {

using case_name::PrintTo;

using drivegen::GpsTime;
using testing::ConstellationRecords;
using testing::gps_timestamp;
using testing::l1_signal;
using testing::l1_wavelength_m;
using testing::speed_of_light;
using testing::to_vector;
using zeb::data_gnss::GnssConstellationId;

constexpr std::int64_t epoch_period_ns = 200'000'000;
const drivegen::Geodetic site{47.5 * drivegen::deg_to_rad, 8.5 * drivegen::deg_to_rad, 450.0};

// Elevation of a satellite position seen from the site, from the generator's own frame.
double generator_elevation(const drivegen::Vec3& satellite, const drivegen::Vec3& receiver) {
    const drivegen::Vec3 u = (satellite - receiver) / drivegen::norm(satellite - receiver);
    const drivegen::Vec3 ned = drivegen::transpose(drivegen::ned_to_ecef(site)) * u;
    return -std::asin(ned.z);
}

zeb::data_gnss::Raw raw_observation(const drivegen::BroadcastOrbit& orbit, const GpsTime& t,
                                    const drivegen::Vec3& antenna, bool earth_rotation) {
    return testing::l1_observation(orbit, t, antenna, earth_rotation, 1000.0 * orbit.satellite_id);
}

class PhaseDifferenceTest : public ::testing::Test {
  protected:
    const GpsTime reference{2350, 259200.0};
    const ConstellationRecords records{reference, reference};
    const drivegen::Vec3 receiver = drivegen::ecef_from_geodetic(site);
    const Quaternion ecef_to_ned =
        ecef_to_ned_rotation({to_vector(receiver), Vector3(0), true}).value;
    SatelliteStateCache cache;

    bool visible(const drivegen::BroadcastOrbit& orbit, const GpsTime& t) const {
        const auto g = drivegen::signal_geometry(orbit, receiver, t, false);
        return generator_elevation(g.satellite_position_ecef_m, receiver) >
               15.0 * drivegen::deg_to_rad;
    }

    PhaseDifference difference(const zeb::data_gnss::Raw& a, const zeb::data_gnss::Raw& b) {
        const KinematicState satellite = cache.satellite_state(a, records.table(), epoch_period_ns);
        return phase_difference(satellite, a, b, to_vector(receiver), ecef_to_ned);
    }
};

struct EpochPairCase {
    const char* name;
    double interval_s;
    bool earth_rotation_in_truth;
    double tolerance_cycles;
};

class BetweenEpochs : public PhaseDifferenceTest,
                      public ::testing::WithParamInterface<EpochPairCase> {};

// A receiver at rest with its clock on GPS time: once the satellite's motion is taken out, the
// phase difference of two epochs is the satellite clock's change. The device ignores the
// Earth's turn during the signal's flight; against a truth that includes it the residue stays
// at millimetres.
TEST_P(BetweenEpochs, StaticReceiverSeesNoChange) {
    const EpochPairCase& c = GetParam();
    const GpsTime earlier{2350, 262000.0};
    const GpsTime later = drivegen::offset_by(earlier, c.interval_s);
    int used = 0;
    for (const drivegen::BroadcastOrbit& orbit : records.orbits) {
        if (!visible(orbit, earlier)) continue;
        const auto a = raw_observation(orbit, later, receiver, c.earth_rotation_in_truth);
        const auto b = raw_observation(orbit, earlier, receiver, c.earth_rotation_in_truth);
        const PhaseDifference d = difference(a, b);
        ASSERT_TRUE(d.valid) << "satellite " << int(orbit.satellite_id);
        // Without the correction the satellite's motion would show as hundreds of cycles.
        EXPECT_GT(std::fabs(a.carrier_phase - b.carrier_phase), 10.0);
        const double clock_change_m =
            speed_of_light *
            (drivegen::signal_geometry(orbit, receiver, later, c.earth_rotation_in_truth)
                 .satellite_clock_s -
             drivegen::signal_geometry(orbit, receiver, earlier, c.earth_rotation_in_truth)
                 .satellite_clock_s);
        EXPECT_NEAR(d.value, -clock_change_m / l1_wavelength_m, c.tolerance_cycles)
            << "satellite " << int(orbit.satellite_id);
        ++used;
    }
    EXPECT_GE(used, 8);
}

INSTANTIATE_TEST_SUITE_P(
    StaticReceiver, BetweenEpochs,
    ::testing::Values(EpochPairCase{"one_epoch", 0.2, false, 1e-3 / l1_wavelength_m},
                      EpochPairCase{"one_second", 1.0, false, 1e-3 / l1_wavelength_m},
                      EpochPairCase{"one_second_earth_rotating", 1.0, true, 0.05}),
    case_name::ByName());

// Two receivers at one time: the plain phase difference, the line of sight of the receiver
// position in north-east-down and the L1 scale.
TEST_F(PhaseDifferenceTest, BetweenReceiversAtOneTime) {
    const GpsTime t{2350, 262000.4};
    const drivegen::Vec3 second_antenna =
        receiver + drivegen::ned_to_ecef(site) * drivegen::Vec3{0.3, 1.2, -0.1};
    int used = 0;
    for (const drivegen::BroadcastOrbit& orbit : records.orbits) {
        if (!visible(orbit, t)) continue;
        const auto a = raw_observation(orbit, t, receiver, false);
        const auto b = raw_observation(orbit, t, second_antenna, false);
        const PhaseDifference d = difference(a, b);
        ASSERT_TRUE(d.valid);
        EXPECT_EQ(d.value, a.carrier_phase - b.carrier_phase);
        EXPECT_NEAR(d.scale_factor, 1.0 / l1_wavelength_m, 1e-12);
        const auto g = drivegen::signal_geometry(orbit, receiver, t, false);
        const drivegen::Vec3 u = (g.satellite_position_ecef_m - receiver) /
                                 drivegen::norm(g.satellite_position_ecef_m - receiver);
        const drivegen::Vec3 ned = drivegen::transpose(drivegen::ned_to_ecef(site)) * u;
        // The device times the orbit by the clock polynomial alone, so the clock's eccentricity
        // term (up to 0.4 µs on the eccentric Galileo orbits) moves the satellite by up to 1.5 m.
        EXPECT_NEAR(d.line_of_sight[0], ned.x, 1e-7);
        EXPECT_NEAR(d.line_of_sight[1], ned.y, 1e-7);
        EXPECT_NEAR(d.line_of_sight[2], ned.z, 1e-7);
        EXPECT_NEAR(satellite_elevation(d),
                    generator_elevation(g.satellite_position_ecef_m, receiver), 1e-7);
        const std::uint32_t label = static_cast<std::uint32_t>(orbit.constellation) |
                                    static_cast<std::uint32_t>(a.signal_id) << 8 |
                                    static_cast<std::uint32_t>(orbit.satellite_id) << 16;
        EXPECT_EQ(d.satellite_label, label);
        DeltaRangeRecord queued;
        queued.value = d;
        EXPECT_EQ(satellite_elevation(queued), satellite_elevation(d));
        ++used;
    }
    EXPECT_GE(used, 8);
}

// A satellite placed at a chosen elevation and azimuth, 22000 km away and at rest.
KinematicState satellite_at(const drivegen::Vec3& receiver, double elevation_deg,
                            double azimuth_deg, const Timestamp& t) {
    const double el = elevation_deg * drivegen::deg_to_rad;
    const double az = azimuth_deg * drivegen::deg_to_rad;
    const drivegen::Vec3 ned{std::cos(el) * std::cos(az), std::cos(el) * std::sin(az),
                             -std::sin(el)};
    KinematicState state;
    state.valid = 1;
    state.gnss_id = 1;
    state.id = 12;
    state.reference_time = t;
    state.position = {to_vector(receiver + drivegen::ned_to_ecef(site) * ned * 2.2e7), Vector3(0),
                      true};
    state.velocity.valid = state.acceleration.valid = true;
    state.clock.valid = true;
    return state;
}

struct MaskCase {
    const char* name;
    double elevation_deg;
    float strength_a, strength_b;
    bool valid;
};

class Masks : public PhaseDifferenceTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(Masks, ElevationAndSignalStrength) {
    const MaskCase& c = GetParam();
    const GpsTime t{2350, 262000.0};
    const KinematicState satellite =
        satellite_at(receiver, c.elevation_deg, 70.0, gps_timestamp(t));
    zeb::data_gnss::Raw a;
    a.time_of_week = t.seconds_of_week;
    a.week_number = 2350;
    a.gnss_id = 1;
    a.satellite_id = 12;
    a.signal_id = 1;
    a.pseudorange = 2.2e7;
    a.carrier_phase = 1234.5;
    a.phase_uncert = 0.01f;
    zeb::data_gnss::Raw b = a;
    b.carrier_phase = 1200.25;
    b.phase_uncert = 0.02f;
    a.signal_strength = c.strength_a;
    b.signal_strength = c.strength_b;

    const PhaseDifference d = phase_difference(satellite, a, b, to_vector(receiver), ecef_to_ned);
    EXPECT_EQ(d.valid, c.valid);
    // asin loses digits towards the zenith.
    EXPECT_NEAR(satellite_elevation(d), c.elevation_deg * drivegen::deg_to_rad, 1e-7);
    EXPECT_EQ(d.value, 34.25);
    // Receiver noise in single precision; a used record adds the elevation term 0.15·(0.17/θ)².
    const double receiver_noise = std::sqrt(0.01f * 0.01f + 0.02f * 0.02f);
    const double theta = c.elevation_deg * drivegen::deg_to_rad;
    const bool above_mask = std::trunc(c.elevation_deg) > 10.0;
    const double expected =
        above_mask ? receiver_noise + 0.15 * std::pow(0.17 / theta, 2) : receiver_noise;
    EXPECT_NEAR(d.sigma, expected, 1e-6);
    EXPECT_EQ(d.satellite_label, 1u | 1u << 8 | 12u << 16);
}

INSTANTIATE_TEST_SUITE_P(Observations, Masks,
                         ::testing::Values(MaskCase{"elevation_10_9", 10.9, 45, 45, false},
                                           MaskCase{"elevation_10_9999", 10.9999, 45, 45, false},
                                           MaskCase{"elevation_11_0001", 11.0001, 45, 45, true},
                                           MaskCase{"elevation_30", 30.0, 45, 45, true},
                                           MaskCase{"zenith", 90.0, 45, 45, true},
                                           MaskCase{"below_horizon", -5.0, 45, 45, false},
                                           MaskCase{"weak_first", 30.0, 35.9f, 45, false},
                                           MaskCase{"weak_second", 30.0, 45, 35.9f, false},
                                           MaskCase{"at_strength_mask", 30.0, 36, 36, true}),
                         case_name::ByName());

struct UnusableCase {
    const char* name;
    void (*damage)(zeb::data_gnss::Raw& a, zeb::data_gnss::Raw& b);
    bool zero_record;  // nothing filled in, not even the label
};

class Unusable : public PhaseDifferenceTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(Unusable, GivesARecordThatIsNotValid) {
    const UnusableCase& c = GetParam();
    const GpsTime t{2350, 262000.0};
    const drivegen::BroadcastOrbit* chosen = nullptr;
    for (const auto& orbit : records.orbits) {
        if (visible(orbit, t)) {
            chosen = &orbit;
            break;
        }
    }
    ASSERT_NE(chosen, nullptr);
    auto a = raw_observation(*chosen, drivegen::offset_by(t, 1.0), receiver, false);
    auto b = raw_observation(*chosen, t, receiver, false);
    ASSERT_TRUE(difference(a, b).valid);
    c.damage(a, b);
    const PhaseDifference d = difference(a, b);
    EXPECT_FALSE(d.valid);
    if (c.zero_record) {
        EXPECT_EQ(d.satellite_label, 0u);
        EXPECT_EQ(d.value, 0.0);
        EXPECT_EQ(d.scale_factor, 0.0);
    }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Inputs, Unusable,
    ::testing::Values(
        UnusableCase{"first_phase_zero", [](auto& a, auto&) { a.carrier_phase = 0.0; }, true},
        UnusableCase{"second_phase_zero", [](auto&, auto& b) { b.carrier_phase = 0.0; }, true},
        UnusableCase{"satellite_without_state", [](auto& a, auto&) { a.satellite_id = 99; }, true},
        UnusableCase{"glonass", [](auto& a, auto&) { a.gnss_id = 2; }, true},
        UnusableCase{"week_beyond_any_time", [](auto&, auto& b) { b.week_number = 65535; }, true},
        UnusableCase{"pseudorange_nan", [](auto&, auto& b) { b.pseudorange = nan; }, true},
        // A signal the device has no carrier frequency for (GPS L1 P) cannot be scaled.
        UnusableCase{"signal_without_wavelength",
                     [](auto& a, auto& b) { a.signal_id = b.signal_id = 2; }, false},
        UnusableCase{"phase_nan", [](auto& a, auto&) { a.carrier_phase = nan; }, false},
        UnusableCase{
            "phase_uncertainty_nan",
            [](auto& a, auto&) { a.phase_uncert = std::numeric_limits<float>::quiet_NaN(); },
            false}),
    case_name::ByName());

}  // namespace phase_difference_test
}  // namespace brantel_gnss_ins
