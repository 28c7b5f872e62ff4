// Given drives whose ephemerides follow the constellations' broadcast schedules, when the logged
// sets are read back, then each constellation's reference time advances on its own rhythm, the
// receiver logs the previous set until it has decoded the new one (across GLONASS midnight and
// the GPS week end too), and every set describes the one orbit the observations come from.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/tools/drivegen/collected_drive.h"
#include "tools/drivegen/constellation.h"
#include "tools/drivegen/glonass_constellation.h"

namespace drivegen {
namespace {

constexpr double week_s = 604800.0;

// A two-minute drive at rest with raw observations of every constellation, its ephemerides
// logged every 10 s on the broadcast schedule with a 30-s decode delay.
Scenario broadcast_drive(std::uint16_t week, double time_of_week_s) {
    Scenario s = testing::without_noise_or_errors(testing::load_example("dual_antenna_60s.json"));
    s.start.gps_week = week;
    s.start.time_of_week_ms = std::llround(time_of_week_s * 1000.0);
    s.segments = {Segment{Segment::Kind::stationary, 120.0}};
    s.gnss.raw.signals = {zeb::data_gnss::GnssSignalId::GPS_L1CA,
                          zeb::data_gnss::GnssSignalId::GALILEO_E1C,
                          zeb::data_gnss::GnssSignalId::GLONASS_G1CA};
    s.gnss.raw.ephemeris_interval_s = 10.0;
    s.gnss.raw.broadcast_issues = true;
    s.gnss.raw.ephemeris_decode_delay_s = 30.0;
    return s;
}

GpsTime gps_time_of_seconds(double seconds) {
    const double week = std::floor(seconds / week_s);
    return {static_cast<std::int32_t>(week), seconds - week * week_s};
}

double log_time_s(const EphemerisSet& set) {
    return set.gps_week * week_s + static_cast<double>(set.time_of_week_ms) * 1e-3;
}

// Moscow time of day of a GPS time: UTC + 3 h, GPS − UTC = 18 s.
double moscow_time_of_day(double gps_seconds) {
    return std::fmod(gps_seconds - 18.0 + 10800.0, 86400.0);
}

// The orbit a GLONASS record describes; its t_b (Moscow time of day) is placed on the GPS
// time axis at the instance nearest to the log time.
GlonassOrbit orbit_of(const zeb::data_gnss::GloEphemeris& e, double logged_gps_s) {
    double tb_gps = logged_gps_s - moscow_time_of_day(logged_gps_s) + e.tb;
    if (tb_gps - logged_gps_s > 43200.0) tb_gps -= 86400.0;
    if (logged_gps_s - tb_gps > 43200.0) tb_gps += 86400.0;
    GlonassOrbit o;
    o.satellite_id = e.satellite_id;
    o.frequency_number = e.freq_number;
    o.reference = {static_cast<std::int32_t>(std::floor(tb_gps / week_s)),
                   tb_gps - std::floor(tb_gps / week_s) * week_s};
    o.position_ecef_m = {e.x[0], e.x[1], e.x[2]};
    o.velocity_ecef_m_s = {e.v[0], e.v[1], e.v[2]};
    o.lunisolar_m_s2 = {e.a[0], e.a[1], e.a[2]};
    o.tau_n_s = e.tau_n;
    o.gamma_n = e.gamma;
    return o;
}

TEST(BroadcastEphemerides, ARereferencedOrbitIsTheSameOrbit) {
    // References late in a week, so that one of the new references falls in the next week.
    const GpsTime reference{2300, 597600.0};
    for (const BroadcastOrbit& orbit : gps_and_galileo_constellation(reference)) {
        for (const double span_s : {-3600.0, 600.0, 7200.0, 9000.0}) {
            const BroadcastOrbit moved = rereferenced(orbit, offset_by(reference, span_s));
            for (const double t_s : {-5400.0, 0.0, 4000.0, 10800.0}) {
                const GpsTime t = offset_by(reference, t_s);
                const SatelliteTruth a = satellite_truth(orbit, t);
                const SatelliteTruth b = satellite_truth(moved, t);
                ASSERT_LT(norm(a.position_ecef_m - b.position_ecef_m), 1e-4)
                    << int(orbit.satellite_id) << " " << span_s << " " << t_s;
                // The relativistic term follows the reference axis, which moves by up to 80 m.
                ASSERT_NEAR(a.clock_offset_s(), b.clock_offset_s(), 1e-12);
            }
        }
    }
}

// GLONASS midnight (Moscow) falls at 21:00:18 GPS time; the drive starts 18 s before the
// issue of the set with t_b 00:15 and lasts 80 s, without noise or atmosphere and with the
// receivers' clocks on GPS time. Generated once for the tests below.
const testing::CollectedDrive& midnight_drive() {
    static const testing::CollectedDrive drive = [] {
        Scenario s = broadcast_drive(2300, 75600.0);
        s.segments = {Segment{Segment::Kind::stationary, 80.0}};
        s.gnss.raw.atmosphere = false;
        s.gnss.raw.pseudorange_noise_m = 0.0;
        for (GnssAntenna& a : s.gnss.antennas) a.clock_bias_s = a.clock_drift_s_s = 0.0;
        return testing::generate(s);
    }();
    return drive;
}

TEST(BroadcastEphemerides, GlonassSetsAdvanceEveryHalfHourAndTheOldOneIsLoggedAcrossMidnight) {
    const testing::CollectedDrive& drive = midnight_drive();
    ASSERT_EQ(drive.ephemerides.size(), 8u);
    const double issue_s = 2300 * week_s + 75618.0;
    bool old_set_after_midnight = false;
    std::set<std::uint32_t> references;
    for (const EphemerisSet& set : drive.ephemerides) {
        const double logged = log_time_s(set);
        ASSERT_EQ(set.glonass.size(), 24u);
        const std::uint32_t expected_tb = logged < issue_s + 30.0 ? 85500u : 900u;
        for (const auto& e : set.glonass) {
            ASSERT_EQ(e.tb, expected_tb) << logged - issue_s;
            ASSERT_EQ(e.tk, static_cast<std::uint32_t>(moscow_time_of_day(logged)));
            ASSERT_EQ(e.P1, 30);
        }
        references.insert(expected_tb);
        old_set_after_midnight |= expected_tb == 85500u && set.glonass[0].tk < 3600;
    }
    EXPECT_EQ(references.size(), 2u);
    EXPECT_TRUE(old_set_after_midnight) << "the 23:45 set is logged after midnight";

    // The old and the new set of every satellite describe one orbit and one clock: propagated
    // to the times between their references, they agree to the records' single precision.
    const EphemerisSet& old_set = drive.ephemerides.front();
    const EphemerisSet& new_set = drive.ephemerides.back();
    double worst_m = 0.0;
    for (std::size_t i = 0; i < 24; ++i) {
        GlonassPropagator before(orbit_of(old_set.glonass[i], log_time_s(old_set)));
        GlonassPropagator after(orbit_of(new_set.glonass[i], log_time_s(new_set)));
        EXPECT_NEAR(seconds_between(before.orbit().reference, after.orbit().reference), 1800.0,
                    1e-9);
        for (const double t_s : {0.0, 900.0, 1800.0}) {
            const GpsTime t = offset_by(before.orbit().reference, t_s);
            const GlonassTruth a = before.at(t);
            const GlonassTruth b = after.at(t);
            worst_m = std::max(worst_m, norm(a.position_ecef_m - b.position_ecef_m));
            ASSERT_NEAR(a.clock_offset_s, b.clock_offset_s, 1e-15);
        }
    }
    // Half a unit in the last place of a 4-km/s single-precision velocity, 1.2e-4 m/s per axis,
    // over the 30 minutes between the references.
    EXPECT_LT(worst_m, std::sqrt(3.0) * 1.2e-4 * 1800.0);
    EXPECT_GT(worst_m, 0.0);
}

// The GLONASS pseudoranges of the midnight drive, against the set the receiver logged last
// before each epoch: propagated from its t_b, light time and the Earth's turn in flight solved,
// the record gives the observed range and clock to its single-precision rounding, before the
// new issue (the truth's own set) and after it.
TEST(BroadcastEphemerides, GlonassObservationsAgreeWithTheSetHeldAtTheirEpoch) {
    const testing::CollectedDrive& drive = midnight_drive();
    const auto glonass_id = static_cast<std::uint8_t>(zeb::data_gnss::GnssConstellationId::GLONASS);
    double worst_old_m = 0.0, worst_new_m = 0.0;
    int checked = 0;
    for (std::size_t e = 0; e < drive.raw.size(); e += 25) {
        const RawObservationEpoch& epoch = drive.raw[e];
        const double tag_s =
            epoch.gps_week * week_s + static_cast<double>(epoch.time_of_week_ms) * 1e-3;
        const EphemerisSet* held = nullptr;
        for (const EphemerisSet& set : drive.ephemerides)
            if (log_time_s(set) <= tag_s) held = &set;
        ASSERT_NE(held, nullptr);
        const Vec3 antenna = drive.gnss[e].true_antenna_ecef_m;
        for (const GeneratedObservation& o : epoch.observations) {
            if (o.raw.gnss_id != glonass_id) continue;
            const auto& record = held->glonass[o.raw.satellite_id - 1];
            ASSERT_EQ(record.satellite_id, o.raw.satellite_id);
            GlonassPropagator satellite(orbit_of(record, log_time_s(*held)));
            double flight_s = 0.075, range_m = 0.0, clock_s = 0.0;
            for (int i = 0; i < 6; ++i) {
                const GlonassTruth at = satellite.at(gps_time_of_seconds(tag_s - flight_s));
                const Vec3 seen =
                    rotation_about_z(-orbit_earth_rate_rad_s * flight_s) * at.position_ecef_m;
                range_m = norm(seen - antenna);
                clock_s = at.clock_offset_s;
                flight_s = range_m / light_speed_m_s;
            }
            const double residual =
                std::fabs(o.raw.pseudorange - range_m + light_speed_m_s * clock_s);
            const bool old_set = held->glonass[0].tb == 85500u;
            (old_set ? worst_old_m : worst_new_m) =
                std::max(old_set ? worst_old_m : worst_new_m, residual);
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
    EXPECT_LT(worst_old_m, 1e-3) << "the truth's own set";
    EXPECT_LT(worst_new_m, std::sqrt(3.0) * 1.2e-4 * 900.0) << "a quarter hour from the new t_b";
    EXPECT_GT(worst_new_m, 0.0);
}

// The GPS week ends in the drive: GPS sets hold t_oe at the next week's start, issued an hour
// before; Galileo sets renew every ten minutes, the last of the old week logged into the new.
TEST(BroadcastEphemerides, GpsAndGalileoSetsKeepTheirOwnReferencesAcrossTheWeekEnd) {
    Scenario s = broadcast_drive(2300, 604740.0);
    s.gnss.raw.signals.pop_back();  // no GLONASS
    const testing::CollectedDrive drive = testing::generate(s);
    ASSERT_GE(drive.ephemerides.size(), 12u);
    const double week_end = 2301 * week_s;
    bool old_galileo_in_new_week = false;
    for (const EphemerisSet& set : drive.ephemerides) {
        const double logged = log_time_s(set);
        ASSERT_EQ(set.gps.size(), 24u);
        ASSERT_EQ(set.galileo.size(), 24u);
        for (const auto& e : set.gps) {
            ASSERT_EQ(e.week_number, set.gps_week);
            ASSERT_DOUBLE_EQ(e.t_oe, 0.0) << "the even hour after the week's last odd hour";
        }
        const double galileo_toe = logged < week_end + 30.0 ? 604200.0 : 0.0;
        for (const auto& e : set.galileo) {
            ASSERT_DOUBLE_EQ(e.t_oe, galileo_toe) << logged - week_end;
            ASSERT_EQ(e.iode,
                      static_cast<std::uint8_t>(static_cast<int>(galileo_toe / 600) & 0xFF));
        }
        old_galileo_in_new_week |= logged >= week_end && galileo_toe == 604200.0;
    }
    EXPECT_TRUE(old_galileo_in_new_week);
    EXPECT_EQ(drive.ephemerides.back().galileo[0].t_oe, 0.0);
}

}  // namespace
}  // namespace drivegen
