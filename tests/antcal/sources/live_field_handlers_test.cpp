#include "antcal/sources/live_field_handlers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "antcal_fixtures.h"

namespace AntCal {
namespace {

using zeb::data_shared::GpsTimestamp;

GpsTimestamp timestamp_at(double tow, uint16_t week = 2300) {
    GpsTimestamp t;
    t.tow = tow;
    t.week_number = week;
    t.valid_flags = GpsTimestamp::ValidFlags::time_valid;
    return t;
}

zeb::data_sensor::DeltaVelocity delta_velocity(float x) {
    zeb::data_sensor::DeltaVelocity v;
    v.delta_velocity = {x, 2.0f * x, 3.0f * x};
    return v;
}

zeb::data_sensor::DeltaTheta delta_theta(float x) {
    zeb::data_sensor::DeltaTheta v;
    v.delta_theta = {x, -x, 0.5f * x};
    return v;
}

void sensor_packet(AntCalLiveStore& store, double reference, double tow, float value) {
    callback_sensor_gps_timestamp(timestamp_at(tow), reference, &store);
    callback_sensor_delta_velocity(delta_velocity(value), reference, &store);
    callback_sensor_delta_theta(delta_theta(value), reference, &store);
}

// One GNSS packet whose every member carries its own mark, so that a record built from two
// packets shows; a damaged one has a position that is not a number.
void gnss1_packet(AntCalLiveStore& store, double reference, double tow, bool damaged = false) {
    callback_gnss1_gps_timestamp(timestamp_at(tow), reference, &store);
    zeb::data_gnss::PosEcef pos;
    pos.x = {tow, damaged ? std::nan("") : 0.0, 0.0};
    callback_gnss1_pos_ecef(pos, reference, &store);
    zeb::data_gnss::VelEcef vel;
    vel.v = {static_cast<float>(tow), 0.0f, 0.0f};
    callback_gnss1_vel_ecef(vel, reference, &store);
    zeb::data_gnss::PosLlh llh;
    llh.latitude = tow;
    callback_gnss1_pos_llh(llh, reference, &store);
    zeb::data_gnss::VelNed ned;
    ned.v = {static_cast<float>(tow), 0.0f, 0.0f};
    callback_gnss1_vel_ned(ned, reference, &store);
    zeb::data_gnss::FixInfo fix;
    fix.num_sv = static_cast<uint8_t>(tow);
    callback_gnss1_fix_info(fix, reference, &store);
}

struct LiveStoreTest : ::testing::Test {
    antcal_test::ScopedWorkingDirectory directory;
    std::string run_path;
    std::string run_name = "run";
};

TEST_F(LiveStoreTest, OneSensorPacketFillsOneCompleteRecordAndTheRecording) {
    AntCalLiveStore store(run_path, run_name);
    sensor_packet(store, 1000.0, 12.5, 0.25f);

    ASSERT_EQ(store.rings.sensor_claimed, 1u);
    const AntCalDeviceSensor& r = store.rings.sensor[0];
    EXPECT_EQ(r.wait_flags, AntCalDeviceSensor::complete);
    EXPECT_EQ(r.reference_time, 1000.0);
    EXPECT_EQ(r.gps_time, 2300 * 604800.0 + 12.5);
    EXPECT_EQ(r.delta_velocity, delta_velocity(0.25f));
    EXPECT_EQ(r.delta_theta, delta_theta(0.25f));
    EXPECT_EQ(r.delta_velocity_valid, 1);
    EXPECT_EQ(r.delta_theta_valid, 1);
    EXPECT_GT(r.host_receive_time, 1.0e9);  // a GPS time of this century

    ASSERT_EQ(store.data->delta_velocity.size(), 1u);
    EXPECT_EQ(store.data->delta_velocity.samples[0].first, r.gps_time);
    EXPECT_EQ(store.data->gps_timestamp.samples[0].second, timestamp_at(12.5));
}

TEST_F(LiveStoreTest, TwoPacketsWithOneReferenceTimeFillTwoRecordsInArrivalOrder) {
    AntCalLiveStore store(run_path, run_name);
    sensor_packet(store, 7.0, 1.0, 1.0f);
    sensor_packet(store, 7.0, 2.0, 2.0f);

    ASSERT_EQ(store.rings.sensor_claimed, 2u);
    EXPECT_EQ(store.rings.sensor[0].delta_velocity, delta_velocity(1.0f));
    EXPECT_EQ(store.rings.sensor[1].delta_velocity, delta_velocity(2.0f));
    EXPECT_EQ(store.rings.sensor[1].wait_flags, AntCalDeviceSensor::complete);
}

TEST_F(LiveStoreTest, AFieldMissingFromAnEarlierRecordCompletesThatRecord) {
    // Given a record of reference 7 with its timestamp and delta velocity only,
    AntCalLiveStore store(run_path, run_name);
    callback_sensor_gps_timestamp(timestamp_at(1.0), 7.0, &store);
    callback_sensor_delta_velocity(delta_velocity(1.0f), 7.0, &store);
    // when a whole packet with the same reference arrives,
    sensor_packet(store, 7.0, 2.0, 2.0f);
    // then its timestamp and delta velocity open a new record, its delta theta completes the
    // earlier one.
    ASSERT_EQ(store.rings.sensor_claimed, 2u);
    EXPECT_EQ(store.rings.sensor[0].wait_flags, AntCalDeviceSensor::complete);
    EXPECT_EQ(store.rings.sensor[0].delta_theta, delta_theta(2.0f));
    EXPECT_EQ(store.rings.sensor[1].wait_flags,
              AntCalDeviceSensor::timestamp_received | AntCalDeviceSensor::delta_velocity_received);
}

TEST_F(LiveStoreTest, ReceiverRecordsWithValuesThatAreNotNumbersAreRefusedBeforeTheEngine) {
    // Given complete receiver-1 records: two whose position is not a number, then a sound one,
    AntCalLiveStore store(run_path, run_name);
    gnss1_packet(store, 1.0, 1.0, true);
    gnss1_packet(store, 2.0, 2.0, true);
    gnss1_packet(store, 3.0, 3.0);
    // when the records next in line for the engine are checked,
    double refused_time[2] = {0.0, 0.0};
    refuse_non_finite_gnss(&store, refused_time);
    // then the two damaged ones are dropped and counted, with the newest one's time, and the
    // sound one is next in line; a sound record next in line stops the check.
    EXPECT_EQ(store.rings.gnss_read(0), 2u);
    EXPECT_EQ(store.refused_gnss[0], 2u);
    EXPECT_EQ(store.refused_gnss[1], 0u);
    EXPECT_EQ(refused_time[0], 2300 * 604800.0 + 2.0);
    EXPECT_EQ(refused_time[1], 0.0);
    EXPECT_EQ(store.rings.gnss(0)[2].pos_ecef.x.x, 3.0);
    refuse_non_finite_gnss(&store, refused_time);
    EXPECT_EQ(store.rings.gnss_read(0), 2u);
    // The run's own recording keeps what the device sent.
    EXPECT_EQ(store.data->gnss_pos_ecef[0].size(), 3u);
}

TEST(LiveHostReceiveTime, IsTheHostClockInSecondsOfGpsTime) {
    EXPECT_EQ(host_receive_gps_time(1'600'000'000ull * 10'000'000ull), 1'284'035'218.0);
}

TEST_F(LiveStoreTest, AProducerLappingTheRingDropsTheOldestRecordInsteadOfMixingTwo) {
    antcal_test::DebugCapture debug;
    {
        // Given a GNSS ring of 8 records that the engine does not consume,
        AntCalLiveStore store(run_path, run_name);
        for (int k = 1; k <= 8; ++k) gnss1_packet(store, 100.0 + k, k);
        EXPECT_EQ(store.lapped[1], 0u);
        // when a ninth packet arrives,
        gnss1_packet(store, 109.0, 9);
        // then the first record is gone, counted, and the slot holds the ninth packet alone.
        EXPECT_EQ(store.lapped[1], 1u);
        EXPECT_EQ(store.rings.gnss1_read, 1u);
        EXPECT_EQ(store.rings.gnss1_claimed, 9u);
        const AntCalDeviceGNSS& r = store.rings.gnss1[0];
        EXPECT_EQ(r.wait_flags, AntCalDeviceGNSS::complete);
        EXPECT_EQ(r.timestamp.tow, 9.0);
        EXPECT_EQ(r.pos_ecef.x.x, 9.0);
        EXPECT_EQ(r.fix_info.num_sv, 9);
        // Every record left is one packet's own.
        for (uint64_t i = store.rings.gnss1_read; i < store.rings.gnss1_claimed; ++i) {
            const AntCalDeviceGNSS& g = store.rings.gnss1[i % kGnssRingSize];
            EXPECT_EQ(g.pos_ecef.x.x, g.timestamp.tow);
            EXPECT_EQ(g.pos_llh.latitude, g.timestamp.tow);
        }
    }
    // and the end of the run says what was lost.
    EXPECT_NE(debug.text().find("dropped untaken: sensor 0, GNSS 1 1, GNSS 2 0, filter 0"),
              std::string::npos)
        << debug.text();
}

TEST_F(LiveStoreTest, ARecordLeftHalfFilledIsDroppedWhenTheProducerComesRound) {
    // A packet that lost a field would otherwise hold its slot forever and the mixture would
    // complete it with a later packet's field.
    AntCalLiveStore store(run_path, run_name);
    callback_gnss1_gps_timestamp(timestamp_at(1.0), 101.0, &store);  // nothing else of it
    for (int k = 2; k <= 9; ++k) gnss1_packet(store, 100.0 + k, k);
    EXPECT_EQ(store.lapped[1], 1u);
    for (uint64_t i = store.rings.gnss1_read; i < store.rings.gnss1_claimed; ++i) {
        const AntCalDeviceGNSS& g = store.rings.gnss1[i % kGnssRingSize];
        EXPECT_EQ(g.wait_flags, AntCalDeviceGNSS::complete);
        EXPECT_EQ(g.fix_info.num_sv, static_cast<uint8_t>(g.timestamp.tow));
    }
}

struct ShortFieldCase {
    const char* name;
    size_t wire_size;
    size_t (*size)();
    bool (*extract)(const zeb_field_view&);
};

template <class T>
bool extract_as(const zeb_field_view& field) {
    T value{};
    return extract_field(field, value);
}

TEST(LiveFieldExtract, AFieldShorterThanItsStructIsReadAsFarAsItGoesAndReported) {
    const ShortFieldCase cases[] = {
        {"GpsTimestamp", 12, field_wire_size<GpsTimestamp>, extract_as<GpsTimestamp>},
        {"FixInfo", 6, field_wire_size<zeb::data_gnss::FixInfo>,
         extract_as<zeb::data_gnss::FixInfo>},
        {"DeltaVelocity", 12, field_wire_size<zeb::data_sensor::DeltaVelocity>,
         extract_as<zeb::data_sensor::DeltaVelocity>},
        {"PosEcef", 30, field_wire_size<zeb::data_gnss::PosEcef>,
         extract_as<zeb::data_gnss::PosEcef>},
    };
    uint8_t bytes[64] = {};
    for (const ShortFieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size(), c.wire_size);
        zeb_field_view field;
        field.payload = bytes;
        field.payload_length = static_cast<uint8_t>(c.wire_size - 1);
        EXPECT_FALSE(c.extract(field));
        field.payload_length = static_cast<uint8_t>(c.wire_size);
        EXPECT_TRUE(c.extract(field));
        field.payload_length = static_cast<uint8_t>(c.wire_size + 2);  // members appended later
        EXPECT_TRUE(c.extract(field));
    }
}

TEST(LiveFieldExtract, AWholeFieldIsReadBigEndian) {
    // FixInfo: fix type 6, 11 satellites, flags 0x0002, valid 0x0007.
    uint8_t bytes[] = {6, 11, 0x00, 0x02, 0x00, 0x07};
    zeb_field_view field;
    field.payload = bytes;
    field.payload_length = 4;
    zeb::data_gnss::FixInfo fix;
    fix.num_sv = 99;
    fix.valid_flags = 0x55;
    // Four bytes of six: what is there is read, the valid flags beyond it are zero.
    EXPECT_FALSE(extract_field(field, fix));
    EXPECT_EQ(fix.fix_type, 6);
    EXPECT_EQ(fix.num_sv, 11);
    EXPECT_EQ(fix.fix_flags, 0x0002);
    EXPECT_EQ(fix.valid_flags, 0);
    field.payload_length = sizeof bytes;
    ASSERT_TRUE(extract_field(field, fix));
    EXPECT_EQ(fix.fix_type, 6);
    EXPECT_EQ(fix.num_sv, 11);
    EXPECT_EQ(fix.fix_flags, 0x0002);
    EXPECT_EQ(fix.valid_flags, 0x0007);
}

TEST_F(LiveStoreTest, TheStoreWritesEveryFieldReceivedToTheLiveRecording) {
    {
        AntCalLiveStore store(run_path, run_name);
        for (int k = 0; k < 5; ++k) sensor_packet(store, k, 10.0 + 0.01 * k, 0.1f * k);
        gnss1_packet(store, 50.0, 10.0);
    }
    ZEB_Data read;
    ASSERT_TRUE(read.load_binary_file("run.live.bin", nullptr));
    ASSERT_EQ(read.delta_theta.size(), 5u);
    EXPECT_EQ(read.delta_theta.samples[3].second, delta_theta(0.3f));
    EXPECT_EQ(read.gnss_pos_ecef[0].size(), 1u);
    EXPECT_EQ(read.gnss_fix_info[0].samples[0].second.num_sv, 10);
}

TEST_F(LiveStoreTest, AStoreThatCannotWriteItsRecordingSaysSo) {
    antcal_test::DebugCapture debug;
    run_path = "missing_folder/";
    { AntCalLiveStore store(run_path, run_name); }
    EXPECT_NE(debug.text().find("missing_folder/run.live.bin"), std::string::npos);
}

TEST_F(LiveStoreTest, HandlersOnOneThreadAndTheConsumerOnAnotherShareTheRings) {
    // The device thread fills while the engine's side takes complete records under the mutex;
    // every record taken is one packet's, and taken plus lapped is all that was sent.
    AntCalLiveStore store(run_path, run_name);
    constexpr int kPackets = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int k = 0; k < kPackets; ++k)
            sensor_packet(store, k, 0.001 * k, static_cast<float>(k));
        done = true;
    });
    uint64_t taken = 0, mixed = 0;
    for (;;) {
        const bool finished = done.load();
        std::lock_guard<std::mutex> lock(store.mutex);
        AntCalStagingStore& rings = store.rings;
        while (rings.sensor_read < rings.sensor_claimed) {
            AntCalDeviceSensor& r =
                rings.sensor[AntCalStagingStore::sensor_slot(rings.sensor_read)];
            if (r.wait_flags != AntCalDeviceSensor::complete) break;
            if (r.delta_velocity.delta_velocity.x != static_cast<float>(r.reference_time)) ++mixed;
            r = AntCalDeviceSensor{};
            rings.sensor_read += 1;
            ++taken;
        }
        if (finished && rings.sensor_read == rings.sensor_claimed) break;
    }
    producer.join();
    EXPECT_EQ(mixed, 0u);
    EXPECT_EQ(taken + store.lapped[0], static_cast<uint64_t>(kPackets));
}

}  // namespace
}  // namespace AntCal
