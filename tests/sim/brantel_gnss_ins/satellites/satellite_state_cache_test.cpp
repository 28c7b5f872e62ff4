// Given the ephemerides of one raw-observation call, when satellite states are asked for
// observation by observation, then each satellite's state is computed at most once per second,
// GPS at the epoch-rounded time and Galileo at the observation's own time, and a satellite whose
// ephemeris is missing keeps its state only while it is fresh.

#include "sim/brantel_gnss_ins/satellites/satellite_state_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_name.h"
#include "tests/sim/brantel_gnss_ins/satellites/satellite_test_support.h"

namespace brantel_gnss_ins {
namespace {

using case_name::PrintTo;

using drivegen::GpsTime;
using testing::ConstellationRecords;
using testing::distance;
using testing::gps_timestamp;
using zeb::data_gnss::GnssConstellationId;

constexpr std::int64_t epoch_period_ns = 200'000'000;
const GpsTime reference{2350, 259200.0};

zeb::data_gnss::Raw observation(GnssConstellationId constellation, std::uint8_t satellite,
                                const GpsTime& t) {
    zeb::data_gnss::Raw raw;
    raw.gnss_id = static_cast<std::uint8_t>(constellation);
    raw.satellite_id = satellite;
    raw.time_of_week = t.seconds_of_week;
    raw.week_number = static_cast<std::uint16_t>(t.week);
    return raw;
}

class SatelliteStateCacheTest : public ::testing::Test {
  protected:
    ConstellationRecords records{reference, reference};
    SatelliteStateCache cache;

    KinematicState ask(GnssConstellationId constellation, std::uint8_t satellite,
                       const GpsTime& t) {
        return cache.satellite_state(observation(constellation, satellite, t), records.table(),
                                     epoch_period_ns);
    }
};

struct RoundingCase {
    double seconds_of_week;
    double expected_state_time;
};

// GPS states hold at the nearest epoch of the period; half a period rounds up.
TEST_F(SatelliteStateCacheTest, GpsStatesHoldAtTheRoundedEpoch) {
    const RoundingCase cases[] = {
        {259300.09, 259300.0}, {259310.1, 259310.2}, {259320.2999, 259320.2}, {259330.0, 259330.0}};
    for (const RoundingCase& c : cases) {
        cache.clear();
        const KinematicState state = ask(GnssConstellationId::GPS, 5, {2350, c.seconds_of_week});
        ASSERT_TRUE(state.valid);
        EXPECT_EQ(state.reference_time.ns, gps_timestamp({2350, c.expected_state_time}).ns)
            << c.seconds_of_week;
        const auto truth = drivegen::satellite_truth(records.orbit(GnssConstellationId::GPS, 5),
                                                     {2350, c.expected_state_time});
        EXPECT_LT(distance(state.position.value, truth.position_ecef_m), 1e-3);
    }
}

TEST_F(SatelliteStateCacheTest, GalileoStatesHoldAtTheObservationTime) {
    const GpsTime t{2350, 259300.137};
    const KinematicState state = ask(GnssConstellationId::GALILEO, 11, t);
    ASSERT_TRUE(state.valid);
    EXPECT_EQ(state.reference_time.ns, gps_timestamp(t).ns);
    EXPECT_EQ(state.gnss_id, 3);
    const auto truth =
        drivegen::satellite_truth(records.orbit(GnssConstellationId::GALILEO, 11), t);
    EXPECT_LT(distance(state.position.value, truth.position_ecef_m), 1e-3);
    EXPECT_NEAR(state.clock.offset, truth.clock_offset_s(), 3e-12);
}

struct ReuseCase {
    const char* name;
    double later_s;  // second request relative to the first
    bool reused;
};

class CacheReuse : public SatelliteStateCacheTest,
                   public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(CacheReuse, StateIsReusedWithinOneSecond) {
    const ReuseCase& c = GetParam();
    const GpsTime first{2350, 259400.0};
    const KinematicState a = ask(GnssConstellationId::GALILEO, 2, first);
    const KinematicState b =
        ask(GnssConstellationId::GALILEO, 2, drivegen::offset_by(first, c.later_s));
    ASSERT_TRUE(a.valid && b.valid);
    EXPECT_EQ(b.reference_time.ns == a.reference_time.ns, c.reused);
    EXPECT_EQ(cache.states().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ages, CacheReuse,
                         ::testing::Values(ReuseCase{"after_0_9_s", 0.9, true},
                                           ReuseCase{"after_1_0_s", 1.0, true},
                                           ReuseCase{"after_1_1_s", 1.1, false},
                                           ReuseCase{"slightly_earlier", -0.5, true},
                                           // A jump back in time (a restarted recording) is not
                                           // served a state from the future.
                                           ReuseCase{"far_earlier", -30.0, false}),
                         case_name::ByName());

// Without its ephemeris a satellite keeps its cached state for the second it serves, and no
// longer: extrapolated further it would stand kilometres off its orbit.
TEST_F(SatelliteStateCacheTest, MissingEphemerisKeepsTheStateOnlyWhileFresh) {
    const GpsTime first{2350, 259400.0};
    ASSERT_TRUE(ask(GnssConstellationId::GPS, 9, first).valid);

    records.gps.clear();
    const KinematicState soon = ask(GnssConstellationId::GPS, 9, drivegen::offset_by(first, 0.8));
    EXPECT_TRUE(soon.valid);
    const KinematicState late = ask(GnssConstellationId::GPS, 9, drivegen::offset_by(first, 60.0));
    EXPECT_FALSE(late.valid);
    EXPECT_EQ(late.id, 9);  // the stale state is still the satellite's own

    // The cached entry itself stays and serves again once the ephemeris is back.
    records = ConstellationRecords{reference, reference};
    const KinematicState back = ask(GnssConstellationId::GPS, 9, drivegen::offset_by(first, 61.0));
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(cache.states().size(), 1u);
}

TEST_F(SatelliteStateCacheTest, SatellitesWithoutUsableEphemerisGetNoState) {
    const GpsTime t{2350, 259400.0};
    EXPECT_FALSE(ask(GnssConstellationId::GLONASS, 3, t).valid);
    EXPECT_FALSE(ask(GnssConstellationId::BEIDOU, 3, t).valid);
    EXPECT_FALSE(ask(GnssConstellationId::GPS, 77, t).valid);  // no record
    records.galileo.at(6).health = 1;
    EXPECT_FALSE(ask(GnssConstellationId::GALILEO, 7, t).valid);
    // An observation whose week cannot be a time.
    EXPECT_FALSE(ask(GnssConstellationId::GPS, 1, {65535, 0.0}).valid);
    // Satellites that never got a state share one slot instead of crowding out valid states.
    EXPECT_EQ(cache.states().size(), 1u);
    ASSERT_TRUE(ask(GnssConstellationId::GPS, 1, t).valid);
    EXPECT_EQ(cache.states().size(), 1u);
    ASSERT_TRUE(ask(GnssConstellationId::GPS, 2, t).valid);
    EXPECT_EQ(cache.states().size(), 2u);
}

// Only the first record of a satellite counts.
TEST_F(SatelliteStateCacheTest, FirstRecordOfASatelliteIsUsed) {
    auto refused = records.gps.at(3);
    refused.valid_flags = 0;
    records.gps.insert(records.gps.begin(), refused);
    EXPECT_FALSE(ask(GnssConstellationId::GPS, 4, {2350, 259400.0}).valid);
}

// Sixty-four satellites fit; the sixty-fifth overwrites the oldest, which is computed again
// when asked for.
TEST_F(SatelliteStateCacheTest, HoldsSixtyFourSatellites) {
    const auto base = records.gps.front();
    records.gps.clear();
    for (int id = 1; id <= 65; ++id) {
        auto record = base;
        record.satellite_id = static_cast<std::uint8_t>(id);
        records.gps.push_back(record);
    }
    const GpsTime t{2350, 259400.0};
    for (int id = 1; id <= 65; ++id) {
        ASSERT_TRUE(ask(GnssConstellationId::GPS, static_cast<std::uint8_t>(id), t).valid);
    }
    ASSERT_EQ(cache.states().size(), SatelliteStateCache::capacity);
    EXPECT_EQ(cache.states().at(0).id, 2);
    EXPECT_EQ(cache.states().back().id, 65);
    EXPECT_TRUE(ask(GnssConstellationId::GPS, 1, t).valid);
    EXPECT_EQ(cache.states().back().id, 1);
    EXPECT_EQ(cache.states().at(0).id, 3);
}

}  // namespace
}  // namespace brantel_gnss_ins
