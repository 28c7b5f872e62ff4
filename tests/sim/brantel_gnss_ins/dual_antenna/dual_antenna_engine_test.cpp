// The receiver-solution side of the dual-antenna engine: what reaches the filter's GNSS rings.
#include "sim/brantel_gnss_ins/dual_antenna/dual_antenna_engine.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "support/case_name.h"
#include "tests/sim/brantel_gnss_ins/dual_antenna/offset_clock.h"

namespace brantel_gnss_ins {
namespace {

using case_name::PrintTo;

using testing::OffsetClock;

// The baseline record: its position, velocity and clock parts are all marked fresh and carry set
// flags. Tests copy it and then narrow the fresh mask or damage one part, so a changed outcome can
// be traced to that one edit.
GnssReceiverRecord full_record() {
    GnssReceiverRecord r;
    r.fresh = 0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80;
    r.gps_timestamp = {1000.5, 0, 3};
    // Receiver angles are in degrees; the samples queued in the filter hold radians.
    r.pos_llh.latitude = 48.0;
    r.pos_llh.longitude = 11.0;
    r.pos_llh.ellipsoid_height = 500.0;
    r.pos_llh.horizontal_accuracy = 0.5F;
    r.pos_llh.vertical_accuracy = 1.0F;
    r.pos_llh.valid_flags = 0x1F;
    r.pos_ecef.x = zeb::Vector3d{4000000.0, 800000.0, 4700000.0};
    r.pos_ecef.x_accuracy = 0.7F;
    r.pos_ecef.valid_flags = 3;
    r.vel_ned.v = zeb::Vector3f{1.0F, 2.0F, 0.5F};
    r.vel_ned.speed_accuracy = 0.1F;
    r.vel_ned.valid_flags = 0x3F;
    r.vel_ecef.v = zeb::Vector3f{3.0F, 0.0F, 0.0F};
    r.vel_ecef.v_accuracy = 0.2F;
    r.vel_ecef.valid_flags = 3;
    r.clock_info_2 = {1e-4, 2e-8, 1e-8, 1e-9, 0xF};
    return r;
}

// Wires a real filter, a clock and the engine together. The engine keeps plain pointers to the
// other two, which are declared before it and so are destroyed after it. A copied or moved Engine
// would still point at the old clock, so tests build it in place.
struct Engine {
    std::unique_ptr<NavFilterOrvaneGnssIns> filter = std::make_unique<NavFilterOrvaneGnssIns>();
    OffsetClock clock{1'000'000'000'000};
    DualAntennaEngine engine;
    Engine() {
        filter->initialize_filter(clock);
        engine.filter = filter.get();
        engine.clock_model = &clock;
        engine.reset();
        // An arbitrary but recognisable time, set last so that the setup above cannot overwrite
        // it. It shows up again as the queue time of the samples.
        filter->solution.time = 777;
    }
};

// Counts the position and velocity rings only; clock drift inputs are not part of the sum.
std::size_t gnss_samples(const SensorInput& input) {
    return input.gnss_llh_position.size() + input.gnss_ned_velocity.size() +
           input.gnss_ecef_position.size() + input.gnss_ecef_velocity.size();
}

TEST(DualAntennaEngine, PrimaryReceiverSolutionBecomesTheFiltersGnssSamples) {
    Engine e;
    e.engine.add_receiver_solution(1, full_record());
    const SensorInput& input = e.filter->input;
    ASSERT_EQ(input.gnss_llh_position.size(), 1U);
    ASSERT_EQ(input.gnss_ecef_position.size(), 1U);
    ASSERT_EQ(input.gnss_ned_velocity.size(), 1U);
    ASSERT_EQ(input.gnss_ecef_velocity.size(), 1U);
    ASSERT_EQ(input.clock_drift_inputs.size(), 1U);

    const auto& llh = input.gnss_llh_position.at(0);
    // The queue time comes from the filter's solution time, while the sample's own time below
    // comes from the receiver's timestamp.
    EXPECT_EQ(llh.queue_time_ns, 777);
    EXPECT_EQ(llh.sample.source_id, 6);
    EXPECT_EQ(llh.sample.kind, 1);
    // 1000.5 s of receiver time is 1'000'500'000'000 ns, from which the clock offset is taken to
    // reach local time.
    EXPECT_EQ(llh.sample.time.ns, 1'000'500'000'000 - e.clock.offset_ns);
    // The factor is π/180, so 48° becomes about 0.8378 rad.
    EXPECT_DOUBLE_EQ(llh.sample.value.latitude, 48.0 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ(llh.sample.value.sigma[2], 1.0);
    EXPECT_TRUE(llh.sample.value.valid);
    EXPECT_TRUE(input.gnss_ned_velocity.at(0).sample.value.valid);
    // The record has one accuracy for the whole ECEF position, and it must reach the separate
    // axes. The expected value is the widened float, because 0.7F is not the double 0.7 and the
    // comparison would fail.
    EXPECT_DOUBLE_EQ(input.gnss_ecef_position.at(0).sample.value.sigma[1], double(0.7F));
    EXPECT_DOUBLE_EQ(input.clock_drift_inputs.at(0).sample.value.value[1], 2e-8);
    EXPECT_TRUE(e.engine.receiver_position.valid);
    EXPECT_TRUE(e.engine.receiver_clocks[0].valid);
}

// One pairing of the source setting with the receiver that delivers; name becomes the readable
// part of the test's name.
struct SourceCase {
    const char* name;
    std::uint8_t aiding_source_mode;
    std::uint8_t receiver;
    bool samples_pushed;
};

class PrimaryReceiver : public ::testing::TestWithParam<SourceCase> {};

// Only the receiver that the GNSS source setting names feeds the filter; every receiver keeps
// its clock.
TEST_P(PrimaryReceiver, AloneFeedsTheFilter) {
    Engine e;
    // The setting must be in place before the solution arrives, since the samples are queued
    // during that call.
    e.filter->settings.aiding_source_mode = GetParam().aiding_source_mode;
    e.engine.add_receiver_solution(GetParam().receiver, full_record());
    EXPECT_EQ(gnss_samples(e.filter->input) > 0, GetParam().samples_pushed);
    // Receivers are numbered from 1 and the clock array from 0. This holds in the rows without
    // samples too, including source mode 3, where receiver 1 does not feed the filter.
    EXPECT_TRUE(e.engine.receiver_clocks[GetParam().receiver - 1].valid);
}

INSTANTIATE_TEST_SUITE_P(Sources, PrimaryReceiver,
                         ::testing::Values(SourceCase{"receiver_1_primary", 1, 1, true},
                                           SourceCase{"receiver_2_not_primary", 1, 2, false},
                                           SourceCase{"receiver_2_primary", 2, 2, true},
                                           SourceCase{"external_aiding", 3, 1, false}),
                         case_name::ByName());

TEST(DualAntennaEngine, WithoutAValidClockSamplesArriveInvalid) {
    Engine e;
    e.clock.valid = false;
    e.engine.add_receiver_solution(1, full_record());
    // The sample is still queued, only marked invalid, so a reader of the ring has to look at the
    // valid flag and not just at the size.
    EXPECT_FALSE(e.filter->input.gnss_llh_position.at(0).sample.value.valid);
    EXPECT_FALSE(e.filter->input.gnss_ecef_velocity.at(0).sample.value.valid);
    EXPECT_FALSE(e.engine.receiver_clocks[0].valid);
}

// The origin drawn from latitude and longitude waits for the clock model like every other
// receiver sample: before it, the engine could not place the position in time.
TEST(DualAntennaEngine, WithoutAValidClockNoLineOfSightOriginFromLatitudeAndLongitude) {
    Engine e;
    GnssReceiverRecord llh_only = full_record();
    // Without the ECEF part, the origin can only come from latitude and longitude.
    llh_only.fresh = GnssReceiverRecord::gps_timestamp_part | GnssReceiverRecord::pos_llh_part;
    e.clock.valid = false;
    e.engine.add_receiver_solution(1, llh_only);
    EXPECT_FALSE(e.engine.receiver_position.valid);
    e.clock.valid = true;
    // The same record on the same engine now succeeds, which shows that the clock alone held it
    // back.
    e.engine.add_receiver_solution(1, llh_only);
    EXPECT_TRUE(e.engine.receiver_position.valid);
}

TEST(DualAntennaEngine, ReceiverPositionFollowsTheFreshParts) {
    Engine e;
    GnssReceiverRecord llh_only = full_record();
    llh_only.fresh = GnssReceiverRecord::gps_timestamp_part | GnssReceiverRecord::pos_llh_part;
    e.engine.add_receiver_solution(1, llh_only);
    EXPECT_TRUE(e.engine.receiver_position.valid);
    EXPECT_EQ(e.filter->input.gnss_ecef_position.size(), 0U);

    GnssReceiverRecord no_position = full_record();
    no_position.fresh = GnssReceiverRecord::gps_timestamp_part | GnssReceiverRecord::vel_ned_part;
    e.engine.add_receiver_solution(1, no_position);
    // A solution without a position clears the origin that the previous record had set; the old
    // one is not carried on.
    EXPECT_FALSE(e.engine.receiver_position.valid);
}

// A receiver without a fix records zeros with its flags clear; a damaged record may carry
// non-finite numbers under set flags. Neither may become a position, a velocity or the origin
// of the lines of sight (the raw observations' receiver position).
TEST(DualAntennaEngine, ASampleAgainstItsFlagsOrNotFiniteIsNoPositionVelocityOrOrigin) {
    // Static constants can be used in the lambdas below without a capture, and only lambdas
    // without captures convert to the plain function pointer in Case.
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        void (*damage)(GnssReceiverRecord&);
        bool llh, ned, ecef, ecef_velocity, origin;  // what stays valid
    } cases[] = {
        {"no fix, position only as latitude and longitude",
         [](GnssReceiverRecord& r) {
             r.fresh = GnssReceiverRecord::gps_timestamp_part | GnssReceiverRecord::pos_llh_part;
             r.pos_llh = {};
         },
         false, false, false, false, false},
        {"no fix, every part",
         [](GnssReceiverRecord& r) {
             r.pos_llh = {};
             r.pos_ecef = {};
             r.vel_ned = {};
             r.vel_ecef = {};
         },
         false, false, false, false, false},
        {"latitude not a number",
         [](GnssReceiverRecord& r) {
             r.fresh = GnssReceiverRecord::gps_timestamp_part | GnssReceiverRecord::pos_llh_part;
             // The flags stay set, so the number itself has to be what rejects the position.
             r.pos_llh.latitude = nan;
         },
         false, false, false, false, false},
        {"height infinite", [](GnssReceiverRecord& r) { r.pos_llh.ellipsoid_height = inf; }, false,
         true, true, true, true},
        {"ECEF position not a number", [](GnssReceiverRecord& r) { r.pos_ecef.x.y = nan; }, true,
         true, false, true, false},
        {"velocities infinite",
         [](GnssReceiverRecord& r) {
             // One bad component is enough to reject the whole vector; the other two stay finite
             // here.
             r.vel_ned.v.x = static_cast<float>(inf);
             r.vel_ecef.v.z = static_cast<float>(inf);
         },
         true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case keeps each ring at one sample at most and lets no origin carry
        // over from the case before.
        Engine e;
        GnssReceiverRecord record = full_record();
        c.damage(record);
        e.engine.add_receiver_solution(1, record);
        const SensorInput& input = e.filter->input;
        // An empty ring and an invalid sample both count as not valid, which the cases with only
        // latitude and longitude need, as their other rings stay empty.
        const auto valid = [](const auto& ring) {
            return ring.size() == 1 && ring.at(0).sample.value.valid;
        };
        EXPECT_EQ(valid(input.gnss_llh_position), c.llh);
        EXPECT_EQ(valid(input.gnss_ned_velocity), c.ned);
        EXPECT_EQ(valid(input.gnss_ecef_position), c.ecef);
        EXPECT_EQ(valid(input.gnss_ecef_velocity), c.ecef_velocity);
        // When the ECEF part is fresh it decides the origin. An infinite height leaves the origin
        // valid through ECEF, while a damaged ECEF position gives none, even though latitude and
        // longitude are good.
        EXPECT_EQ(e.engine.receiver_position.valid, c.origin);
    }
}

// Reset drops what was learned from the receivers, here the position and the clocks, and leaves
// the period, the filter link and the status flags as they were. The engine has already been reset
// once during setup, so the values set here precede only the second reset.
TEST(DualAntennaEngine, ResetKeepsConfigurationLinksAndStatus) {
    Engine e;
    e.engine.epoch_period_ns = 200'000'000;
    e.engine.status.status_flags = 0x3;
    e.engine.add_receiver_solution(1, full_record());
    e.engine.reset();
    EXPECT_FALSE(e.engine.receiver_position.valid);
    EXPECT_FALSE(e.engine.receiver_clocks[0].valid);
    EXPECT_EQ(e.engine.epoch_period_ns, 200'000'000);
    EXPECT_EQ(e.engine.filter, e.filter.get());
    EXPECT_EQ(e.engine.status.status_flags, 0x3);
    // No constellation is configured in this test, so 1 and 3 on with 2 and 4 off is what the
    // engine holds by default.
    EXPECT_TRUE(e.engine.constellation_on(1));
    EXPECT_FALSE(e.engine.constellation_on(2));
    EXPECT_TRUE(e.engine.constellation_on(3));
    EXPECT_FALSE(e.engine.constellation_on(4));
}

TEST(DualAntennaEngine, RawObservationsNoteWhichReceiversDelivered) {
    Engine e;
    zeb::data_gnss::Raw one[1];
    e.engine.add_raw_observations(one, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    // The mask limits the check to the two receiver bits, whatever other status bits are set.
    EXPECT_EQ(e.engine.status.status_flags & 0x3, 0x1);
    e.engine.add_raw_observations(nullptr, 0, one, 1, nullptr, 0, nullptr, 0, nullptr, 0);
    // The bits describe the latest call only: receiver 1 delivered before but not now, so its bit
    // is cleared and 0x2 is left, not 0x3.
    EXPECT_EQ(e.engine.status.status_flags & 0x3, 0x2);
}

}  // namespace
}  // namespace brantel_gnss_ins
