/*
 * Stages sensor, receiver and filter records by hand in a DataStore and checks how the engine
 * moves them on: which sources a pass takes, in what order, and what reaches the recording store,
 * the buffers and the order log. The stage methods of TransferEngine play the producer, filling a
 * slot and advancing the claimed count, and its overridden stream hooks hand that same store to
 * the base class. Tests call stream_buffer_common to see the taken sources directly, or
 * stream_buffer_init to see the effect on the engine's buffers and flags. Records must be staged
 * before the pass that is to take them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "antcal/engine/engine.h"
#include "antcal_fixtures.h"

namespace AntCal {
namespace {

namespace fs = std::filesystem;
using antcal_test::default_settings;
using antcal_test::file_bytes;

constexpr uint16_t kWeek = 2300;
// A week has 604800 seconds, so this is 2300 * 604800 = 1391040000. A double holds that whole
// number exactly, which lets the tests compare kWeekStart + 1000.0 with EXPECT_EQ.
constexpr double kWeekStart = kWeek * 604800.0;

class TransferEngine : public AntLeverCal_Internal {
  public:
    explicit TransferEngine(AntLeverCal_Internal_Settings* s) : AntLeverCal_Internal(s) {}
    bool stream_active() override { return true; }
    bool stream_buffer_init() override { return AntLeverCal_Internal::stream_buffer_init(staging); }
    bool stream_buffer_cal() override { return AntLeverCal_Internal::stream_buffer_cal(staging); }

    // The post-increment hands sensor_slot the count before this record, so the first record goes
    // to the slot for 0 and the claimed count becomes 1. Time of week and receive time are
    // separate so that a test can choose the arrival order freely.
    void stage_sensor(double tow, double received, float dv = 0.01f) {
        AntCalDeviceSensor& r = staging.sensor[DataStore::sensor_slot(staging.sensor_claimed++)];
        r.timestamp = {tow, kWeek, 3};
        r.gps_time = kWeekStart + tow;
        r.host_receive_time = received;
        r.delta_velocity.delta_velocity = {dv, 0.0f, -1.0f};
        r.delta_theta.delta_theta = {0.001f, 0.0f, 0.0f};
        r.wait_flags = AntCalDeviceSensor::complete;
    }
    // Receiver 0 fills gnss1; receiver 1 is reported as source 2. With valid_flags 0 the record is
    // still complete and gets moved, but its time stamp does not count as valid.
    void stage_gnss(int receiver, double tow, double received, uint16_t valid_flags = 3) {
        uint64_t& claimed = staging.gnss_claimed(receiver);
        AntCalDeviceGNSS& r = staging.gnss(receiver)[DataStore::gnss_slot(claimed++)];
        r.timestamp = {tow, kWeek, valid_flags};
        r.gps_time = kWeekStart + tow;
        r.host_receive_time = received;
        r.wait_flags = AntCalDeviceGNSS::complete;
    }
    void stage_filter(double tow, double received) {
        AntCalDeviceFilter& r = staging.filter[DataStore::filter_slot(staging.filter_claimed++)];
        r.timestamp = {tow, kWeek, 3};
        r.gps_time = kWeekStart + tow;
        r.host_receive_time = received;
        r.wait_flags = AntCalDeviceFilter::complete;
    }

    // The base class is constructed before this member, so the hooks that use it may run only once
    // the engine is fully built.
    DataStore staging;
};

class StreamTransferTest : public ::testing::Test {
  protected:
    antcal_test::ScopedWorkingDirectory directory;
    antcal_test::ScopedFixedClock clock{platform::LocalTime{2026, 12, 14, 23, 59, 59}};
    // Engines get a pointer to these settings; the fixture outlives the engine that a test creates
    // locally.
    AntLeverCalSettings settings = default_settings();
};

void put_double(std::vector<unsigned char>& out, double value) {
    unsigned char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

void put_u64(std::vector<unsigned char>& out, uint64_t value) {
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

TEST_F(StreamTransferTest, TheOrderLogHoldsOneRecordPerPassInArrivalOrderAndTheTrailer) {
    settings.record_run_files = 1;
    std::string log_path;
    {
        // The inner scope destroys the engine before the log is read back, so the path has to be
        // copied out first.
        auto engine = std::make_unique<TransferEngine>(&settings);
        log_path = engine->run_path + engine->run_name + ".bin.txt";
        engine->stage_sensor(1000.0, 10.2);
        engine->stage_filter(1000.0, 10.1);
        // In and out: on entry the sources the caller asks for, on return the ones that had a
        // complete record. Entries of sources beyond the returned count are not checked.
        bool taken[4] = {true, true, true, true};
        int sources[4] = {-1, -1, -1, -1};
        ASSERT_EQ(engine->stream_buffer_common(engine->staging, taken, sources), 2);
        EXPECT_TRUE(taken[0]);
        EXPECT_FALSE(taken[1]);
        EXPECT_FALSE(taken[2]);
        EXPECT_TRUE(taken[3]);
        EXPECT_EQ(sources[0], 3);  // the device filter arrived first
        EXPECT_EQ(sources[1], 0);
        // A pass with nothing complete writes nothing.
        EXPECT_FALSE(engine->stream_buffer_init());
        EXPECT_TRUE(engine->close_run_files());
    }
    std::vector<unsigned char> expected = {0x09, 0x03};
    put_double(expected, 10.1);
    put_double(expected, 10.2);
    // The order record has room for four receive times; with two sources taken, the last two stay
    // zero. Two bytes and four doubles make its 34 bytes.
    put_double(expected, 0.0);
    put_double(expected, 0.0);
    // Here the trailer starts: one zero byte and five 8-byte counts, 41 bytes in total. The counts
    // are the order records, then the records taken from sources 0 to 3.
    expected.push_back(0);
    for (uint64_t count : {1, 1, 0, 0, 1}) put_u64(expected, count);
    ASSERT_EQ(expected.size(), 34u + 41u);
    EXPECT_EQ(file_bytes(log_path), expected);
}

TEST_F(StreamTransferTest, WithoutTheOrderLogSourcesComeInSourceOrderAndStillCount) {
    auto engine = std::make_unique<TransferEngine>(&settings);
    engine->stage_sensor(1000.0, 10.2);
    engine->stage_gnss(1, 1000.0, 10.0);
    engine->stage_filter(1000.0, 10.1);
    bool taken[4] = {true, true, true, true};
    int sources[4] = {-1, -1, -1, -1};
    // Sorted by arrival the result would be 2 (10.0), 3 (10.1), 0 (10.2); without a log it is
    // plain source order.
    ASSERT_EQ(engine->stream_buffer_common(engine->staging, taken, sources), 3);
    EXPECT_EQ(std::vector<int>(sources, sources + 3), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(engine->order_counts[0], 0u);  // no order record without a log
    // Entry 0 counts order records, so source n is counted in entry n + 1: receiver 1, as source
    // 2, shows up in entry 3.
    EXPECT_EQ(engine->order_counts[1], 1u);
    EXPECT_EQ(engine->order_counts[3], 1u);
    EXPECT_EQ(engine->order_counts[4], 1u);
    // Every taken record is in the recording store, its slot cleared, its copy staged.
    EXPECT_EQ(engine->store->gps_timestamp.size(), 1u);
    EXPECT_EQ(engine->store->gnss_fix_info[1].size(), 1u);
    EXPECT_EQ(engine->store->filter_euler_angles_uncertainty.size(), 1u);
    EXPECT_EQ(engine->staging.sensor[0].wait_flags, 0);
    EXPECT_EQ(engine->staging.sensor_read, 1u);
    EXPECT_EQ(engine->staging.filter_staged.host_receive_time, 10.1);
}

TEST_F(StreamTransferTest, AnIncompleteSlotWaitsAndBlocksOnlyItsOwnSource) {
    auto engine = std::make_unique<TransferEngine>(&settings);
    engine->stage_sensor(1000.0, 10.0);
    engine->stage_gnss(0, 1000.0, 10.0);
    engine->staging.gnss1[0].wait_flags = AntCalDeviceGNSS::complete & ~0x100;  // no FixInfo yet
    // The sensor sample goes through alone. The receiver's read count stays 0, so the same slot is
    // looked at again in the next pass.
    EXPECT_TRUE(engine->stream_buffer_init());
    EXPECT_EQ(engine->staging.gnss1_read, 0u);
    EXPECT_EQ(engine->buffer.gnss1.times.count, 0u);
    engine->staging.gnss1[0].wait_flags = AntCalDeviceGNSS::complete;
    // The return value tells whether a sensor sample came, not whether something moved: this pass
    // returns false and still delivers the receiver record.
    EXPECT_FALSE(engine->stream_buffer_init());  // no sensor sample this pass
    EXPECT_EQ(engine->buffer.gnss1.times.count, 1u);
}

TEST_F(StreamTransferTest, EveryImuSampleGivesOneMinorCycleFirstRawThenMeans) {
    auto engine = std::make_unique<TransferEngine>(&settings);
    const float dv[] = {0.01f, 0.03f, 0.05f, 0.05f};
    const double tow[] = {1000.00, 1000.01, 1000.02, 1000.02};  // the last interval is zero
    for (int k = 0; k < 4; ++k) {
        engine->stage_sensor(tow[k], 10.0 + k, dv[k]);
        ASSERT_TRUE(engine->stream_buffer_init());
        EXPECT_EQ(engine->buffer.minor.times.count, static_cast<uint64_t>(k + 1));
    }
    EXPECT_EQ(engine->first_sensor_time, kWeekStart + 1000.0);
    const auto& minor = engine->buffer.minor.samples;
    EXPECT_FLOAT_EQ(minor[0].increments.delta_velocity[0], 0.01f);   // raw
    // Means of neighbours: (0.01 + 0.03) / 2 = 0.02, then (0.03 + 0.05) / 2 = 0.04.
    EXPECT_NEAR(minor[1].increments.delta_velocity[0], 0.02, 1e-9);  // mean with the previous
    EXPECT_NEAR(minor[2].increments.delta_velocity[0], 0.04, 1e-9);
    EXPECT_NEAR(minor[1].increments.si_delta_velocity[0], 0.02 * 9.80665, 1e-8);
    // A mean angle of 0.001 over an interval of 0.01 s gives a rate of 0.1.
    EXPECT_NEAR(minor[1].increments.angular_rate[0], 0.1, 1e-4);
    // The integral starts with the second sample: the raw 0.01 of the first is not part of the
    // sum.
    EXPECT_NEAR(minor[2].integral.body.delta_velocity[0], (0.02 + 0.04) * 9.80665, 1e-8);
    // The zero interval leaves no infinite rate in the statistics.
    for (const AntCalStat& stat : engine->buffer.imu_stats) {
        EXPECT_TRUE(std::isfinite(stat.mean));
        EXPECT_TRUE(std::isfinite(stat.variance));
        // Four samples give two entries, because the first has no interval before it and the last
        // has an interval of zero.
        EXPECT_EQ(stat.count, 2u);
    }
    EXPECT_EQ(minor[3].increments.angular_rate[0], 0.0);
}

TEST_F(StreamTransferTest, AReceiverWithoutOneValidTimeStampInNineSamplesIsDropped) {
    auto engine = std::make_unique<TransferEngine>(&settings);
    engine->gnss1_used = engine->gnss2_used = true;
    for (int k = 0; k < 9; ++k) {
        engine->stage_gnss(0, 1000.0 + 0.2 * k, 10.0, 0);
        // Receiver 1 gets a single valid stamp, in its fifth sample, and that is enough to keep it
        // in use.
        engine->stage_gnss(1, 1000.0 + 0.2 * k, 10.0, k == 4 ? 3 : 0);
        engine->stream_buffer_init();
        // After the eighth sample (k = 7) the receiver is still used; the ninth without a valid
        // stamp drops it.
        EXPECT_EQ(engine->gnss1_used, k < 8) << k;
    }
    EXPECT_TRUE(engine->gnss2_used);
    EXPECT_FALSE(engine->gnss1_valid_seen);
    EXPECT_TRUE(engine->gnss2_valid_seen);
    // The first time is taken from the first sample even though its stamp is not flagged valid.
    EXPECT_EQ(engine->first_gnss1_time, kWeekStart + 1000.0);
}

TEST_F(StreamTransferTest, ArrivalOrderMovesTheEarliestReceivedSourceFirst) {
    // Given complete sensor and device-filter slots received at 10.2 and 10.1 s, when a pass
    // moves them, then with the arrival order asked for (and logged) the filter goes first,
    // otherwise the sensor; either way the order log lists the filter first.
    struct Case {
        uint8_t arrival_order;
        uint8_t record_run_files;
        std::vector<int> moved;
    };
    // The third row shows that asking for arrival order has no effect on the moves when no log is
    // written.
    const Case cases[] = {{1, 1, {source_filter, source_sensor}},
                          {0, 1, {source_sensor, source_filter}},
                          {1, 0, {source_sensor, source_filter}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "arrival order " << int(c.arrival_order)
                                          << ", run files " << int(c.record_run_files));
        settings.arrival_order = c.arrival_order;
        settings.record_run_files = c.record_run_files;
        auto engine = std::make_unique<TransferEngine>(&settings);
        engine->stage_sensor(1000.0, 10.2);
        engine->stage_filter(1000.0, 10.1);
        EXPECT_TRUE(engine->stream_buffer_init());
        EXPECT_EQ(
            std::vector<int>(engine->transferred, engine->transferred + engine->transferred_count),
            c.moved);
        EXPECT_EQ(engine->buffer.filter.times.count, 1u);
        EXPECT_EQ(engine->buffer.sensor.times.count, 1u);
        // The order record depends on the run files alone, so the second case writes one although
        // it moves in source order.
        EXPECT_EQ(engine->order_counts[0], c.record_run_files != 0 ? 1u : 0u);
        // A pass with nothing complete moves nothing.
        EXPECT_FALSE(engine->stream_buffer_init());
        EXPECT_EQ(engine->transferred_count, 0);
    }
}

}  // namespace
}  // namespace AntCal
