// Observation preparation: the hand values as one table, and the rules that decide which slots
// become measurement rows.

#include "sim/sarnex/gnss/measurement_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "sim/sarnex/gnss/atmosphere.h"
#include "sim/sarnex/gnss/carrier_frequencies.h"
#include "sim/sarnex/gnss/engine_constants.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"

namespace sarnex {
namespace {

TEST(ObservationPreparation, HandValues) {
    GlonassEphemerisTable glonass;
    glonass.frequency_number[0] = -7;
    glonass.frequency_number[1] = 6;
    RawObservationBlock raw;
    const double recorded[4] = {kGlonassG1_Hz, kGlonassG2_Hz, 1.5e9, kGlonassG1_Hz};
    const std::uint8_t satellite[4] = {1, 2, 1, 33};
    for (int i = 0; i < 4; ++i) {
        raw.constellation[i] = kConstellationGlonass;
        raw.satellite_id[i] = satellite[i];
        raw.carrier_frequency[i] = recorded[i];
        raw.availability[i] = 1;
    }
    assign_carrier_frequencies(raw, glonass);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double value;
        double expected;
    };
    const Case cases[] = {
        {"G1, channel -7", raw.carrier_frequency[0], 1.5980625e9},
        {"G2, channel 6", raw.carrier_frequency[1], 1.246e9 + 6 * 437.5e3},
        {"exactly 1.5 GHz stays", raw.carrier_frequency[2], 1.5e9},
        {"satellite 33 is not GLONASS", raw.carrier_frequency[3], kGlonassG1_Hz},
        {"signal id 33", carrier_frequency_of_signal(33), 1.602e9},
        {"signal id 10", carrier_frequency_of_signal(10), 0.0},
        {"signal id 75", carrier_frequency_of_signal(75), 1.20714e9},
        {"bias -0.2 ms", millisecond_remainder(-0.0002), -0.0002},
        {"bias 0.7 ms", millisecond_remainder(0.0007), -0.0003},
        {"bias 0.5 ms", millisecond_remainder(0.0005), 0.0005},
        {"bias 2 ms", millisecond_remainder(0.002), 0.0},
        {"bias infinite", millisecond_remainder(INFINITY), nan},
        {"UDREI 0", udre_variance(0), 0.052},
        {"UDREI 13", udre_variance(13), 2078.695},
        {"UNB3 above 90 deg",
         unb3_interpolate({0, 1, 2, 3, 4, 5, 6}, {0, 10, 20, 30, 40, 50, 60}, 1.6), nan},
        {"UNB3 between",
         unb3_interpolate({0, 0.25, 0.5, 0.75, 1, 1.25, 1.5}, {0, 10, 20, 30, 40, 50, 60}, 0.6),
         24.0},
        {"UNB3 below the first",
         unb3_interpolate({0, 0.25, 0.5, 0.75, 1, 1.25, 1.5}, {0, 10, 20, 30, 40, 50, 60}, -0.25),
         -10.0},
    };
    for (const Case& c : cases) {
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(c.value)) << c.what;
        } else {
            EXPECT_NEAR(c.value, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)))
                << c.what;
        }
    }
}

// A rover near Zurich with satellites placed at chosen elevations and azimuths.
struct Fixture {
    GnssReceiverInput record;
    SatelliteStates states;
    IonosphereParameters ionosphere;
    BroadcastEphemerisTable gps, galileo;
    std::array<double, 9> ned{};

    Fixture() {
        geodetic_deg_to_ecef(47.4, 8.5, 400.0, record.position);
        double lat = 47.4 * M_PI / 180, lon = 8.5 * M_PI / 180;
        ned = {-std::sin(lat) * std::cos(lon),
               -std::sin(lat) * std::sin(lon),
               std::cos(lat),
               -std::sin(lon),
               std::cos(lon),
               0,
               -std::cos(lat) * std::cos(lon),
               -std::cos(lat) * std::sin(lon),
               -std::sin(lat)};
        record.raw.raw_epoch_tow = 1000.0;
        record.raw.raw_week = 2300;
        record.position_time = record.velocity_time = record.clock_time = 2300 * 604800.0 + 1000.0;
        record.position_kind = record.velocity_kind = 1;
    }
    // Slot s observes GPS satellite n on L1 at the given elevation (rad) with range sigma.
    void add(std::size_t s, std::uint8_t n, double elevation, double range_sigma,
             double frequency = kL1Frequency_Hz, std::uint8_t constellation = kConstellationGps) {
        const double azimuth = 0.4 * n;
        const double ne = std::cos(elevation);
        const std::array<double, 3> los_ned = {ne * std::cos(azimuth), ne * std::sin(azimuth),
                                               -std::sin(elevation)};
        SatelliteStateTable& t = constellation == kConstellationGps ? states.gps : states.galileo;
        const std::size_t k = n - 1u;
        double* target[3] = {&t.x[k], &t.y[k], &t.z[k]};
        for (int i = 0; i < 3; ++i) {
            *target[i] =
                record.position[i] +
                2.2e7 * (ned[i] * los_ned[0] + ned[3 + i] * los_ned[1] + ned[6 + i] * los_ned[2]);
        }
        t.computed[k] = 1;
        RawObservationBlock& b = record.raw;
        b.constellation[s] = constellation;
        b.satellite_id[s] = n;
        b.carrier_frequency[s] = frequency;
        b.pseudorange[s] = 2.2e7;
        b.range_uncertainty[s] = range_sigma;
        b.doppler_uncertainty[s] = 0.1;
        b.phase_uncertainty[s] = 0.01;
        b.lock_time[s] = 30.0f;
        b.availability[s] = 3;
        for (std::size_t i = 0; i < kStatusSlots; ++i) {
            if (record.status_satellite_id[i] == 0) {
                record.status_constellation[i] = constellation;
                record.status_satellite_id[i] = n;
                record.status_elevation[i] = elevation;
                record.status_azimuth[i] = azimuth;
                break;
            }
        }
    }
    GnssMeasurementSet run(RowSlots* rows_out = nullptr) {
        RawObservationBlock work = record.raw;
        AtmosphericCorrections corrections;
        atmospheric_corrections(work, record.position, record, ionosphere, gps, galileo,
                                corrections);
        last_corrections = corrections;
        const RawObservationBlock snapshot = work;
        ReceiverEpochView view{&record,   record.position_kind, record.velocity_kind, 1,
                               {1, 1, 1}, record.position};
        MeasurementGeometry geometry;
        GnssMeasurementSet out;
        RowSlots rows{};
        prepare_receiver_measurements(work, view, snapshot, states, corrections, geometry, out,
                                      rows);
        if (rows_out) *rows_out = rows;
        last_work = work;
        return out;
    }
    AtmosphericCorrections last_corrections;
    RawObservationBlock last_work;
};

int rows(const GnssMeasurementSet& set) {
    int n = 0;
    for (std::uint8_t level : set.pseudorange.level) n += level != 0;
    return n;
}

TEST(MeasurementSet, NineUsableSlotsGiveTheEightWithTheSmallestSigma) {
    auto f = std::make_unique<Fixture>();
    for (std::uint8_t n = 1; n <= 9; ++n) f->add(n - 1u, n, 0.9, 0.1 * (10 - n));
    RowSlots slots{};
    const GnssMeasurementSet set = f->run(&slots);
    EXPECT_EQ(rows(set), 8);
    EXPECT_EQ(slots[0], 8u);  // satellite 9 has the smallest sigma
    for (std::size_t r = 0; r < 8; ++r)
        EXPECT_NE(slots[r], 0u);  // satellite 1, the largest, is left out
    for (std::size_t r = 1; r < 8; ++r)
        EXPECT_LE(set.pseudorange.sigma[r - 1], set.pseudorange.sigma[r]);
    // The row is the line of sight times the receiver plus the clock: the pseudorange equals
    // the geometric range and the clocks are zero, so only the atmosphere terms remain.
    const auto& p = set.pseudorange;
    const std::size_t s = slots[0];
    const double predicted = p.line_of_sight_x[0] * f->record.position[0] +
                             p.line_of_sight_y[0] * f->record.position[1] +
                             p.line_of_sight_z[0] * f->record.position[2];
    EXPECT_NEAR(p.value[0] - predicted,
                f->last_corrections.troposphere[s] + f->last_corrections.broadcast_ionosphere[s],
                1e-6);
    EXPECT_LT(f->last_corrections.troposphere[s], -2.0);  // a delay, so negative
    EXPECT_EQ(p.clock_column[0], kLightSpeed_m_s);
    EXPECT_EQ(p.constellations[0], 1);
}

// A range-rate row is the Doppler in m/s with the satellite's velocity along the line of sight
// and its clock's rate put back, so that it predicts e·antenna velocity + c·receiver drift. A
// satellite moving 100 m/s away along the line of sight whose clock gains 3e-11 s/s (about what
// the relativistic term does on an eccentric orbit) and a receiver at rest with no drift: the
// block's Doppler (the recorded one with its sign reversed) is (100 − 0.0089938) m/s / λ, and
// the row must be 0.
TEST(MeasurementSet, RangeRateTakesOutTheSatellitesVelocityAndClockRate) {
    auto f = std::make_unique<Fixture>();
    f->add(0, 1, 0.9, 0.5);
    f->add(1, 2, 0.9, 0.5);
    f->add(2, 3, 0.9, 0.5);
    const double clock_rate = 3e-11;
    for (std::size_t k = 0; k < 3; ++k) {
        SatelliteStateTable& t = f->states.gps;
        const std::array<double, 3> away = {t.x[k] - f->record.position[0],
                                            t.y[k] - f->record.position[1],
                                            t.z[k] - f->record.position[2]};
        const double range = std::hypot(away[0], away[1], away[2]);
        t.vx[k] = 100.0 * away[0] / range;
        t.vy[k] = 100.0 * away[1] / range;
        t.vz[k] = 100.0 * away[2] / range;
        t.clock_drift[k] = clock_rate;
        f->record.raw.doppler[k] =
            (100.0 - kLightSpeed_m_s * clock_rate) * kL1Frequency_Hz / kLightSpeed_m_s;
    }
    const GnssMeasurementSet set = f->run();
    EXPECT_EQ(rows(set), 3);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(set.range_rate.valid[r], 1);
        EXPECT_NEAR(set.range_rate.value[r], 0.0, 1e-6) << r;
    }
}

TEST(MeasurementSet, OnlyValidFiniteSlotsBecomeRows) {
    // Three usable slots, and slots that fail for each reason. The failed ones carry the invalid
    // sigma marker and a cleared (finite) value: none may be written as a row.
    auto f = std::make_unique<Fixture>();
    for (std::uint8_t n = 1; n <= 3; ++n) f->add(n - 1u, n, 0.9, 0.5);
    f->add(3, 4, 0.9, 0.5);
    f->record.raw.availability[3] = 2;  // carrier phase only
    f->add(4, 5, 0.9, 0.5);
    f->states.gps.computed[4] = 0;  // no satellite state
    f->add(5, 6, 0.9, 0.5);
    f->record.raw.lock_time[5] = 0.0f;  // no lock
    f->add(6, 7, 0.9, 0.5);
    f->record.status_satellite_id[6] = 0;     // missing from the status list
    f->add(7, 8, 0.9, 0.5, kL2Frequency_Hz);  // L2: no row of its own
    const GnssMeasurementSet set = f->run();
    EXPECT_EQ(rows(set), 3);
    for (std::size_t r = 0; r < 8; ++r) {
        EXPECT_TRUE(std::isfinite(set.pseudorange.sigma[r]));
        EXPECT_LT(set.pseudorange.sigma[r], 1e6);
    }
    EXPECT_EQ(f->last_work.range_uncertainty[4], kInvalidSigma);
    EXPECT_EQ(f->last_work.availability[6], 0);
}

TEST(MeasurementSet, SbasCorrectionsByAgeAndUdrei) {
    struct Case {
        double age_s;
        std::uint8_t udrei;
        bool applied;
    };
    for (const Case& c :
         {Case{4.9, 0, true}, Case{5.0, 0, false}, Case{1.0, 11, false}, Case{1.0, 10, true}}) {
        auto f = std::make_unique<Fixture>();
        f->add(0, 1, 0.9, 0.5);
        f->record.sbas_time = f->record.raw.raw_epoch_tow - c.age_s;
        f->record.sbas_constellation[3] = kConstellationGps;
        f->record.sbas_satellite_id[3] = 1;
        f->record.sbas_pseudorange_correction[3] = 1.5;
        f->record.sbas_iono_correction[3] = -2.5;
        f->record.sbas_udrei[3] = c.udrei;
        f->record.sbas_valid[3] = 7;
        f->run();
        const AtmosphericCorrections& k = f->last_corrections;
        EXPECT_EQ(k.sbas_pseudorange_correction[0], c.applied ? 1.5 : 0.0)
            << c.age_s << " " << int(c.udrei);
        EXPECT_EQ(k.sbas_ionosphere[0], c.applied ? -2.5 : 0.0);
        if (c.applied) {
            EXPECT_NEAR(k.sbas_sigma[0], std::sqrt(udre_variance(c.udrei)), 1e-12);
        }
    }
    // UDREI 0: an SBAS sigma of about 0.228 m before the 1 m² the set adds.
    EXPECT_NEAR(std::sqrt(udre_variance(0)), 0.228, 1e-3);
}

TEST(AtmosphericCorrections, BroadcastIonosphereScalesToTheCarrier) {
    // Given GPS L1, Galileo E1 and GLONASS G1 (channel 0, 1602 MHz) seen along the same line of
    // sight, then the two L1 ranges take the model's delay as it is and the G1 range that delay
    // times (1575.42 / 1602)^2, as the ionosphere delays a carrier by its frequency squared.
    auto f = std::make_unique<Fixture>();
    f->ionosphere.alpha = {1.1176e-8, 7.4506e-9, -5.9605e-8, -5.9605e-8};
    f->ionosphere.beta = {90112.0, 0.0, -196608.0, -65536.0};
    f->add(0, 1, 0.5, 0.5);
    f->add(1, 1, 0.5, 0.5, kL1Frequency_Hz, kConstellationGalileo);
    f->add(2, 1, 0.5, 0.5, 1602.0e6, kConstellationGlonass);
    f->run();
    const AtmosphericCorrections& k = f->last_corrections;
    ASSERT_LT(k.broadcast_ionosphere[0], -1.0);
    EXPECT_EQ(k.broadcast_ionosphere[1], k.broadcast_ionosphere[0]);
    EXPECT_NEAR(k.broadcast_ionosphere[2],
                k.broadcast_ionosphere[0] * (1575.42 / 1602.0) * (1575.42 / 1602.0), 1e-9);
}

TEST(MeasurementSet, CourseNeedsMoreThanOneMetrePerSecond) {
    for (double speed : {1.0, 1.5}) {
        auto f = std::make_unique<Fixture>();
        // Due east at the rover.
        for (int i = 0; i < 3; ++i) f->record.velocity[i] = speed * f->ned[3 + i];
        const GnssMeasurementSet set = f->run();
        EXPECT_EQ(set.course.valid, speed > 1.0 ? 1 : 0);
        if (speed > 1.0) {
            EXPECT_NEAR(set.course.course, M_PI / 2, 1e-9);
            EXPECT_NEAR(set.course.half_speed, 0.75, 1e-12);
        }
    }
}

TEST(AlignToReceiverMillisecond, MovesPhasesByTheFoldedBias) {
    RawObservationBlock raw;
    raw.availability = {3, 3, 3, 0};
    raw.carrier_frequency = {kL1Frequency_Hz, 1.246e9 + 3 * 437.5e3, 1.5e9, kL1Frequency_Hz};
    raw.doppler = {1000.0, -500.0, 10.0, 99.0};
    const std::array<double, kRawSlots> phase_in = {10.0, 20.0, 30.0, 40.0};
    align_to_receiver_millisecond(raw, 0.0007, phase_in);
    EXPECT_NEAR(raw.carrier_phase[0], 10.0 - 0.0003 * 1000.0, 1e-12);
    // A GLONASS G2 channel: the offset from the GPS L2 frequency enters as well.
    EXPECT_NEAR(raw.carrier_phase[1],
                20.0 - 0.0003 * (-500.0 - (1.246e9 + 3 * 437.5e3) + kL2Frequency_Hz), 1e-6);
    EXPECT_EQ(raw.carrier_phase[2], 30.0);
    EXPECT_EQ(raw.carrier_phase[3], 0.0);  // not valid: untouched
    align_to_receiver_millisecond(raw, std::nan(""), phase_in);
    EXPECT_TRUE(std::isnan(raw.carrier_phase[0]));
}

}  // namespace
}  // namespace sarnex
