/*
 * Tests the cursors that walk over stored sensor, filter and GNSS series. An init call finds the
 * first unbroken run of valid GPS stamps and places the cursor at its start; advance, revert and
 * sync then move it within that run, and get_data hands out the current sample once the given time
 * has reached it. The later tests build whole stores, read them through the cursors, and write
 * samples either directly from a cursor or from an edited data record. Stamps count as valid here
 * with flags 3 and a nonzero week.
 */
#include "antcal/sources/stream_cursors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace AntCal {
namespace {

// Week 1 keeps the time keys small enough that a nanosecond still shows in them.
struct Stamp {
    double tow;
    uint16_t week;
    uint16_t flags;
};

// Seconds counted through from week 0: week 1, time of week 100 gives 604900.
double key(const Stamp& s) { return s.week * 604800.0 + s.tow; }

// Keys derive from the stamps, so series order is GPS order. Tests that need the two to disagree
// add their entries by hand.
void fill(GpsTimestampSeries& series, const std::vector<Stamp>& stamps) {
    for (const Stamp& s : stamps) series.add_entry(key(s), {s.tow, s.week, s.flags});
}

// Expected run as a half-open range of indices, first included and end excluded; both are unused
// when found is false.
struct StretchCase {
    const char* name;
    std::vector<Stamp> stamps;
    bool found;
    uint64_t first;
    uint64_t end;
};

TEST(StreamCursorTest, TheValidStretchOfATimestampSeries) {
    std::vector<Stamp> late_valid;
    // Indices 0 to 9 carry flags 1 and 10 to 13 carry flags 3, so the run is 10 up to 14.
    for (int k = 0; k < 14; ++k) late_valid.push_back({100.0 + k, 1, uint16_t(k < 10 ? 1 : 3)});
    // In the zero week case, index 0 falls out for its week and index 3 for its flags, leaving 1
    // up to 3. In the case after it, the valid stamp at index 3 does not reopen the run that index
    // 2 ended.
    const StretchCase cases[] = {
        {"empty", {}, false, 0, 0},
        {"no valid stamp", {{100, 1, 1}, {101, 1, 2}}, false, 0, 0},
        {"first ten stamps without both flags", late_valid, true, 10, 14},
        {"zero week is not valid, time of week 0 in a week is",
         {{100, 0, 3}, {0, 2, 3}, {1, 2, 3}, {2, 2, 1}},
         true,
         1,
         3},
        {"an invalid stamp ends it",
         {{100, 1, 3}, {101, 1, 3}, {102, 1, 1}, {103, 1, 3}},
         true,
         0,
         2},
        // Keys differ by week, so both orders can be stored.
        // A drive over the week's end is one drive: the time of week wraps to 0, the week
        // counts on, the GPS time runs on.
        {"a week rollover keeps it going",
         {{604799.0, 1, 3}, {604799.5, 1, 3}, {0.5, 2, 3}, {1.0, 2, 3}},
         true,
         0,
         4},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.name);
        GpsTimestampSeries series;
        fill(series, c.stamps);
        ekf_stream_common_t cursor;
        // Starts at a value init should not leave behind, so the 0.0 expected on failure must have
        // been written.
        double time = -1.0;
        ASSERT_EQ(ekf_stream_common_init(cursor, &series, time), c.found);
        if (!c.found) {
            EXPECT_EQ(time, 0.0);
            EXPECT_EQ(cursor.series, nullptr);
            continue;
        }
        EXPECT_EQ(cursor.first, c.first);
        EXPECT_EQ(cursor.current, c.first);
        EXPECT_EQ(cursor.sync_start, c.first);
        EXPECT_EQ(cursor.end, c.end);
        EXPECT_EQ(time, series.time_at_index(c.first));
    }
}

TEST(StreamCursorTest, AStepBackInGpsTimeEndsTheStretch) {
    // The store keeps samples in the order of their keys (when they arrived); the stamps they
    // carry may still step back.
    struct Keyed {
        const char* name;
        std::vector<Stamp> stamps;  // keyed 1000 s, 1000.5 s, ...
        uint64_t end;
    };
    // Week and time of week are judged together. From week 2 at 604799.5 s to week 3 at 0 s is
    // half a second forward, 1814399.5 to 1814400, and the run goes on; the same wrap within week
    // 2 is a step back and ends it.
    const Keyed cases[] = {
        {"time of week back within a week", {{200, 2, 3}, {201, 2, 3}, {100, 2, 3}}, 2},
        {"time of week wrapping without a new week", {{604799.5, 2, 3}, {0.5, 2, 3}}, 1},
        {"an earlier week", {{200, 3, 3}, {300, 2, 3}}, 1},
        {"the next week, later in GPS time", {{604799.5, 2, 3}, {0.0, 3, 3}, {0.5, 3, 3}}, 3},
    };
    for (const Keyed& c : cases) {
        SCOPED_TRACE(c.name);
        GpsTimestampSeries series;
        for (size_t k = 0; k < c.stamps.size(); ++k)
            series.add_entry(1000.0 + 0.5 * static_cast<double>(k),
                             {c.stamps[k].tow, c.stamps[k].week, c.stamps[k].flags});
        ekf_stream_common_t cursor;
        double time = 0.0;
        ASSERT_TRUE(ekf_stream_common_init(cursor, &series, time));
        EXPECT_EQ(cursor.end, c.end);
    }
}

TEST(StreamCursorTest, EqualTimesOfWeekStayInTheStretch) {
    // Two samples of one time of week cannot share a key; a store keeps them apart by key only.
    GpsTimestampSeries series;
    series.add_entry(604900.0, {100.0, 1, 3});
    series.add_entry(604900.5, {100.0, 1, 3});
    // Times of week run 100, 100, 99: the repeat is kept and the step back ends the run at index
    // 2, although the keys keep rising.
    series.add_entry(604901.0, {99.0, 1, 3});
    ekf_stream_common_t cursor;
    double time = 0.0;
    ASSERT_TRUE(ekf_stream_common_init(cursor, &series, time));
    EXPECT_EQ(cursor.end, 2u);
}

TEST(StreamCursorTest, WalkingAdvanceRevertAndSync) {
    GpsTimestampSeries series;
    fill(series, {{100, 1, 3}, {101, 1, 3}, {102, 1, 3}, {103, 1, 3}});
    ekf_stream_common_t c;
    double time = 0.0;
    ASSERT_TRUE(ekf_stream_common_init(c, &series, time));
    EXPECT_TRUE(ekf_stream_common_ready(c));
    // Already at the first sample, so it reports false and does not move.
    EXPECT_FALSE(ekf_stream_common_revert(c));
    EXPECT_EQ(c.current, 0u);
    // The target lies between indices 1 and 2; sync moves forward to the later one and makes it
    // the new lower bound for revert.
    ASSERT_TRUE(ekf_stream_common_sync(c, key({101.5, 1, 3}), time));
    EXPECT_EQ(time, key({102, 1, 3}));
    EXPECT_EQ(c.sync_start, 2u);
    EXPECT_FALSE(ekf_stream_common_revert(c));  // not below where sync put it
    EXPECT_TRUE(ekf_stream_common_advance(c));
    EXPECT_EQ(c.current, 3u);
    // The failing advance still moves the cursor, from index 3 to the end at 4, where there is no
    // next time.
    EXPECT_FALSE(ekf_stream_common_advance(c));  // at the last sample
    EXPECT_EQ(c.current, c.end);
    EXPECT_FALSE(ekf_stream_common_get_time_next(c, time));
    // The target is past the last sample, so sync fails, and the time then holds the requested
    // one.
    EXPECT_FALSE(ekf_stream_common_sync(c, key({200, 1, 3}), time));
    EXPECT_EQ(time, key({200, 1, 3}));
}

TEST(StreamCursorTest, DataIsGivenOnlyOnceItsTimeHasCome) {
    auto store = std::make_unique<ZEB_Data>();
    const double t = key({100, 1, 3});
    store->gps_timestamp.add_entry(t, {100.0, 1, 3});
    zeb::data_sensor::DeltaVelocity dv;
    dv.delta_velocity = {0.5f, 0.25f, -1.0f};
    store->delta_velocity.add_entry(t, dv);
    store->delta_theta.add_entry(t, {});
    ekf_stream_sensor_t cursor;
    double time = 0.0;
    ASSERT_TRUE(ekf_stream_sensor_init(cursor, *store, time));
    EXPECT_TRUE(ekf_stream_sensor_ready(cursor));
    ekf_stream_data_sensor_t data;
    // A marker value that shows whether a refused read wrote to the record.
    data.delta_velocity[0] = 42.0;
    // Doubles near 604900 are about 1.2e-10 apart, so a nanosecond less is a distinct, earlier
    // time.
    EXPECT_FALSE(ekf_stream_sensor_get_data(cursor, data, t - 1e-9));
    EXPECT_EQ(data.delta_velocity[0], 42.0);  // untouched
    ASSERT_TRUE(ekf_stream_sensor_get_data(cursor, data, t));
    EXPECT_EQ(data.delta_velocity[1], 0.25);
    EXPECT_EQ(data.common.time, t);
    EXPECT_EQ(data.common.timestamp.tow, 100.0);
}

TEST(StreamCursorTest, FilterUncertaintiesAreTheLastOnesStrictlyBeforeTheirValues) {
    auto store = std::make_unique<ZEB_Data>();
    // Values and their uncertainties share each key; the uncertainties are 0.01, 0.02 and 0.03.
    for (int k = 0; k < 3; ++k) {
        const double t = key({100.0 + k, 1, 3});
        store->filter_gps_timestamp.add_entry(t, {100.0 + k, 1, 3});
        store->filter_position_llh.add_entry(t, {47.0 + k, 8.0, 400.0, 1});
        store->filter_velocity_ned.add_entry(t, {});
        store->filter_euler_angles.add_entry(t, {});
        store->filter_euler_angles_uncertainty.add_entry(t, {0.0f, 0.0f, 0.01f * (k + 1), 1});
    }
    ekf_stream_filter_t cursor;
    double time = 0.0;
    ASSERT_TRUE(ekf_stream_filter_init(cursor, *store, time));
    EXPECT_EQ(cursor.ecef_pos, nullptr);  // optional and empty
    EXPECT_TRUE(ekf_stream_filter_ready(cursor));
    ekf_stream_data_filter_t data;
    // 1e9 lies beyond every key in the store, so the time check does not hold the sample back.
    ASSERT_TRUE(ekf_stream_filter_get_data(cursor, data, 1e9));
    EXPECT_EQ(data.euler_angles_uncertainty[2], 0.0);  // none before the first
    // Two steps reach index 2, the last sample. Its position is 49, but the uncertainty comes from
    // index 1, 0.02, because the one at index 2 has an equal key and is not strictly before.
    ekf_stream_common_advance(cursor.common);
    ekf_stream_common_advance(cursor.common);
    ASSERT_TRUE(ekf_stream_filter_get_data(cursor, data, 1e9));
    EXPECT_EQ(data.position_llh[0], 49.0);
    EXPECT_FLOAT_EQ(static_cast<float>(data.euler_angles_uncertainty[2]), 0.02f);
}

}  // namespace
}  // namespace AntCal

namespace AntCal {
namespace {

// Follows one GNSS sample from receiver 1 into a second store along two paths: write copies it
// under the same index, write_custom stores an extracted record under an index the caller picks. A
// filter record then goes through the custom path and is read back by a new cursor.
TEST(StreamCursorWriteTest, WriteCopiesTheSampleAndWriteCustomTheRecordAsFieldsRoundTrip) {
    auto source = std::make_unique<ZEB_Data>();
    const double t = key({100, 1, 3});
    source->gnss_gps_timestamp[1].add_entry(t, {100.0, 1, 3});
    zeb::data_gnss::PosEcef pos;
    pos.x = {4.2e6, 6.0e5, 4.7e6};
    pos.x_accuracy = 1.5f;
    source->gnss_pos_ecef[1].add_entry(t, pos);
    source->gnss_vel_ecef[1].add_entry(t, {});
    source->gnss_pos_llh[1].add_entry(t, {});
    zeb::data_gnss::VelNed ned;
    ned.heading = 75.5f;
    source->gnss_vel_ned[1].add_entry(t, ned);
    ekf_stream_gnss_t cursor;
    double time = 0.0;
    ASSERT_TRUE(ekf_stream_gnss_init(cursor, *source, time, 1));
    EXPECT_TRUE(ekf_stream_gnss_ready(cursor));

    auto target = std::make_unique<ZEB_Data>();
    ASSERT_TRUE(ekf_stream_gnss_write(cursor, *target, t));
    EXPECT_EQ(*target->gnss_pos_ecef[1].value_at_index(0), pos);
    // The source has no fix info, and the cursor was ready without it; nothing is made up for it
    // in the target.
    EXPECT_EQ(target->gnss_fix_info[1].size(), 0u);

    ekf_stream_data_gnss_t data;
    ASSERT_TRUE(ekf_stream_gnss_get_data(cursor, data, t));
    ASSERT_TRUE(ekf_stream_gnss_write_custom(*target, data, 3));  // a predicted antenna
    EXPECT_EQ(target->gnss_gps_timestamp[3].value_at_index(0)->valid_flags, 3);
    EXPECT_EQ(target->gnss_pos_ecef[3].value_at_index(0)->x, pos.x);
    EXPECT_EQ(target->gnss_pos_ecef[3].value_at_index(0)->x_accuracy, 1.5f);
    EXPECT_EQ(target->gnss_vel_ned[3].value_at_index(0)->heading, 75.5f);
    // Index 3 was accepted, index 5 is refused.
    EXPECT_FALSE(ekf_stream_gnss_write_custom(*target, data, 5));

    ekf_stream_data_filter_t filter;
    filter.common.time = t;
    filter.common.timestamp = {100.0, 1, 0};  // written with valid flags 3
    // 1.25 is exact in single precision, so the value read back can be compared without a
    // tolerance.
    filter.euler_angles[2] = 1.25;
    // Single precision steps by 0.5 at this size, so the added 0.125 survives only if the position
    // stays double throughout.
    filter.ecef_pos[0] = 4.2e6 + 0.125;
    ASSERT_TRUE(ekf_stream_filter_write_custom(*target, filter));
    EXPECT_EQ(target->filter_euler_angles.value_at_index(0)->yaw, 1.25f);
    EXPECT_EQ(target->filter_ecef_pos.value_at_index(0)->position_ecef.x, 4.2e6 + 0.125);
    ekf_stream_filter_t back;
    // Init needs a stamp with both flags, so it would fail had the record's flags of 0 been
    // copied.
    ASSERT_TRUE(ekf_stream_filter_init(back, *target, time));
    ekf_stream_data_filter_t again;
    ASSERT_TRUE(ekf_stream_filter_get_data(back, again, t));
    EXPECT_EQ(again.euler_angles[2], 1.25);
}

}  // namespace
}  // namespace AntCal
