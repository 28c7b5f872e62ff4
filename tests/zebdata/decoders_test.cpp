// The decoders' time keys, groupings and counters, on hand-built packets.

#include <gtest/gtest.h>

#include <memory>

#include "recording_bytes.h"
#include "zeb/field_view.h"
#include "zeb/fields.h"
#include "zebdata/zeb_data.h"

namespace {

using zeb::data_gnss::GpsEphemeris;
using zeb::data_gnss::Raw;

constexpr double kWeek = 604800.0;

std::unique_ptr<ZEB_Data> load(RecordingBytes& recording) { return load_recording(recording.data); }

zeb::data_shared::GpsTimestamp shared_stamp(uint16_t week, double tow) {
    zeb::data_shared::GpsTimestamp s;
    s.week_number = week;
    s.tow = tow;
    s.valid_flags = 3;
    return s;
}

// Has the same members as the shared stamp but is a separate type, stored in a series of its own
// and not used to key the other fields when a shared stamp is present.
zeb::data_sensor::GpsTimestamp sensor_stamp(uint16_t week, double tow) {
    zeb::data_sensor::GpsTimestamp s;
    s.week_number = week;
    s.tow = tow;
    s.valid_flags = 0x1F;
    return s;
}

// x tells the samples apart; the other components are the same in each.
zeb::data_sensor::ScaledAccel accel(float x) {
    zeb::data_sensor::ScaledAccel a;
    a.scaled_accel = {x, 2.0f, 3.0f};
    return a;
}

// Returns the keys in stored order, so a comparison checks their number, their values and their
// sorting together.
template <class T>
std::vector<double> times_of(const Timeseries<T>& s) {
    std::vector<double> out;
    for (const auto& sample : s.samples) out.push_back(sample.first);
    return out;
}

TEST(SensorDecoder, FieldsTakeThePacketTime) {
    RecordingBytes rec;
    PacketBytes p(0x80);
    rec.add(p.field(shared_stamp(2000, 100.5)).field(accel(1.0f)));
    auto store = load(rec);
    EXPECT_EQ(times_of(store->gps_timestamp), std::vector<double>{2000 * kWeek + 100.5});
    EXPECT_EQ(times_of(store->scaled_accel), std::vector<double>{2000 * kWeek + 100.5});
    EXPECT_EQ(store->statistics.sensor_shared_time_fields, 1u);
}

TEST(SensorDecoder, EachTimestampKeepsItsOwnTimeAndTheSharedOneKeysTheFields) {
    RecordingBytes rec;
    PacketBytes p(0x80);
    // The sensor stamp comes first in the packet, yet the acceleration goes to 12.0, the time of
    // the shared stamp.
    rec.add(p.field(sensor_stamp(2000, 10.0)).field(shared_stamp(2000, 12.0)).field(accel(1.0f)));
    auto store = load(rec);
    EXPECT_EQ(times_of(store->sensor_gps_timestamp), std::vector<double>{2000 * kWeek + 10.0});
    EXPECT_EQ(times_of(store->gps_timestamp), std::vector<double>{2000 * kWeek + 12.0});
    EXPECT_EQ(times_of(store->scaled_accel), std::vector<double>{2000 * kWeek + 12.0});
    EXPECT_EQ(store->statistics.sensor_gps_time_fields, 1u);
}

TEST(SensorDecoder, ReferenceTimestampIsKeyedByItsOwnValue) {
    RecordingBytes rec;
    zeb::data_shared::ReferenceTimestamp ref;
    ref.nanoseconds = 1500000000;
    PacketBytes p(0x80);
    rec.add(p.field(ref).field(accel(1.0f)));
    auto store = load(rec);
    // 1500000000 ns is 1.5 s for the reference stamp itself. It gives the packet no time, so the
    // acceleration gets -1.0, the key used while no time is known.
    EXPECT_EQ(times_of(store->reference_timestamp), std::vector<double>{1.5});
    EXPECT_EQ(times_of(store->scaled_accel), std::vector<double>{-1.0});
    EXPECT_EQ(store->statistics.sensor_reference_time_fields, 1u);
}

TEST(SensorDecoder, PacketWithoutTimeTakesTheLatestAndCannotReplaceASample) {
    const double t = 2000 * kWeek + 5.0;
    RecordingBytes rec;
    PacketBytes a(0x80), b(0x80), c(0x80);
    rec.add(a.field(shared_stamp(2000, 5.0)).field(accel(1.0f)));
    rec.add(b.field(accel(2.0f)));                                // dropped: the time is taken
    rec.add(c.field(zeb::data_sensor::ScaledPressure{1013.0f}));  // filed at t
    auto store = load(rec);
    // The second acceleration takes time t from the packet before it, where a sample already
    // exists, so x stays 1.0. The pressure series has no sample at t yet and accepts one.
    ASSERT_EQ(times_of(store->scaled_accel), std::vector<double>{t});
    EXPECT_EQ(store->scaled_accel.value_at_index(0)->scaled_accel.x, 1.0f);
    EXPECT_EQ(times_of(store->scaled_pressure), std::vector<double>{t});
}

// A recording whose time steps back (a device restart) keeps each packet's fields at its own time.
TEST(SensorDecoder, TimeSteppingBackKeepsThePacketsOwnTime) {
    RecordingBytes rec;
    PacketBytes a(0x80), b(0x80);
    rec.add(a.field(shared_stamp(2000, 50.0)).field(accel(1.0f)));
    rec.add(b.field(shared_stamp(2000, 20.0)).field(accel(2.0f)));
    auto store = load(rec);
    // Keys are sorted by time and not by arrival: the packet that came second is at index 0.
    ASSERT_EQ(times_of(store->scaled_accel),
              (std::vector<double>{2000 * kWeek + 20.0, 2000 * kWeek + 50.0}));
    EXPECT_EQ(store->scaled_accel.value_at_index(0)->scaled_accel.x, 2.0f);
}

TEST(SensorDecoder, ShortAndRepeatedFields) {
    RecordingBytes rec;
    PacketBytes p(0x80);
    // A vector is one item: 8 bytes are too short for it and leave all of it at zero.
    p.field(shared_stamp(2000, 1.0)).raw_field(0x04, {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0});
    // The last occurrence wins; a short second occurrence leaves what the first one wrote.
    p.field(zeb::data_sensor::ScaledPressure{1.0f}).field(zeb::data_sensor::ScaledPressure{2.0f});
    zeb::data_sensor::OdometerData odo;
    odo.speed = 3.0f;
    odo.uncertainty = 0.5f;
    odo.valid_flags = 1;
    // 0x40800000 is 4.0. The four bytes end after the speed, so the uncertainty and flags of the
    // first occurrence remain.
    p.field(odo).raw_field(0x40, {0x40, 0x80, 0, 0});  // speed 4.0 only
    rec.add(p);
    auto store = load(rec);
    // A field too short to fill its vector still makes a sample, with its default zeros.
    const auto& a = store->scaled_accel.value_at_index(0)->scaled_accel;
    EXPECT_EQ(a, (zeb::Vector3f{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(store->scaled_pressure.value_at_index(0)->scaled_pressure, 2.0f);
    const auto& o = *store->odometer_data.value_at_index(0);
    EXPECT_EQ(o.speed, 4.0f);
    EXPECT_EQ(o.uncertainty, 0.5f);
    EXPECT_EQ(o.valid_flags, 1);
}

zeb::data_gnss::GpsTime gnss_time(uint16_t week, double tow) {
    zeb::data_gnss::GpsTime g;
    g.week_number = week;
    g.tow = tow;
    return g;
}

TEST(GnssDecoder, SharedTimestampWinsOverGpsTimeAndBothAreCounted) {
    RecordingBytes rec;
    PacketBytes p(0x92);
    rec.add(p.field(shared_stamp(2100, 7.0)).field(gnss_time(2100, 7.0)).raw_field(0x77, {1, 2}));
    auto store = load(rec);
    // Set 0x92 is receiver 1. The GPS time is left out of its series because the shared stamp is
    // in the same packet, but its counter still rises; the unknown descriptor 0x77 goes to the
    // counter for other fields.
    EXPECT_EQ(store->gnss_gps_timestamp[1].size(), 1u);
    EXPECT_EQ(store->gnss_gps_time[1].size(), 0u);
    const auto& counts = store->statistics.gnss_field_counts;
    EXPECT_EQ(counts[kGnssCountSharedTimestamp][1], 1u);
    EXPECT_EQ(counts[kGnssCountGpsTime][1], 1u);
    EXPECT_EQ(counts[kGnssCountOther][1], 1u);
    EXPECT_EQ(store->statistics.gnss_valid_packets[1], 1u);
}

TEST(GnssDecoder, ReceiverSetsMapToReceivers) {
    // Two sets, 0x81 and 0x91, share receiver 0; 0x92 to 0x95 are receivers 1 to 4.
    const std::pair<uint8_t, int> sets[] = {{0x81, 0}, {0x91, 0}, {0x92, 1},
                                            {0x93, 2}, {0x94, 3}, {0x95, 4}};
    for (const auto& [set, receiver] : sets) {
        RecordingBytes rec;
        PacketBytes p(set);
        rec.add(p.field(gnss_time(2100, 1.0)));
        auto store = load(rec);
        EXPECT_EQ(store->gnss_gps_time[receiver].size(), 1u) << int(set);
        EXPECT_EQ(store->statistics.gnss_valid_packets[receiver], 1u) << int(set);
        // A GNSS set must count for its receiver and not also as an unrecognised packet.
        EXPECT_EQ(store->statistics.other_valid_packets, 0u) << int(set);
    }
}

// Carries its own week and time, so the test needs no stamp in the packet.
Raw raw_record(uint16_t week, double tow, uint8_t satellite) {
    Raw r;
    r.week_number = week;
    r.time_of_week = tow;
    r.satellite_id = satellite;
    return r;
}

TEST(GnssDecoder, RawRecordsOfOneTimeFormOneSample) {
    RecordingBytes rec;
    PacketBytes a(0x91), b(0x91), c(0x91);
    rec.add(a.field(raw_record(2100, 3.0, 1)));
    rec.add(b.field(raw_record(2100, 3.0, 2)));
    rec.add(c.field(raw_record(2100, 4.0, 3)));
    auto store = load(rec);
    ASSERT_EQ(times_of(store->gnss_raw[0]),
              (std::vector<double>{2100 * kWeek + 3.0, 2100 * kWeek + 4.0}));
    // The first two records arrive in separate packets but share the time 3.0, so they form one
    // sample of two. The counter counts the fields, 3, and not the samples, 2.
    EXPECT_EQ(store->gnss_raw[0].value_at_index(0)->size(), 2u);
    EXPECT_EQ(store->statistics.gnss_field_counts[kGnssCountRaw][0], 3u);
}

GpsEphemeris gps_ephemeris(uint8_t index, uint8_t satellite) {
    GpsEphemeris e;
    e.index = index;
    e.satellite_id = satellite;
    return e;
}

TEST(GnssDecoder, EphemeridesGroupByIndexAtTheReceiverTime) {
    const double t1 = 2100 * kWeek + 1.0;
    const double t2 = 2100 * kWeek + 2.0;
    RecordingBytes rec;
    // Puts each piece in its own packet, so the ephemerides carry no stamp and depend on the time
    // remembered for their receiver.
    auto packet = [&](auto build) {
        PacketBytes p(0x91);
        build(p);
        rec.add(p);
    };
    packet([](PacketBytes& p) { p.field(shared_stamp(2100, 1.0)); });
    for (uint8_t i = 1; i <= 3; ++i)
        packet([&](PacketBytes& p) { p.field(gps_ephemeris(i, 10 + i)); });
    // A second set in the same epoch joins the first instead of being dropped.
    packet([](PacketBytes& p) { p.field(gps_ephemeris(1, 20)); });
    packet([](PacketBytes& p) { p.field(shared_stamp(2100, 2.0)); });
    packet([](PacketBytes& p) { p.field(gps_ephemeris(1, 30)); });
    auto store = load(rec);
    const auto& eph = store->gnss_gps_ephemeris[0];
    // Satellites 11, 12, 13 and then 20 join the sample at t1 in arrival order; index 1 coming
    // again does not start a new one. The stamp at 2.0 moves the receiver's time, so satellite 30
    // opens the sample at t2.
    ASSERT_EQ(times_of(eph), (std::vector<double>{t1, t2}));
    std::vector<int> satellites;
    for (const auto& e : *eph.value_at_index(0)) satellites.push_back(e.satellite_id);
    EXPECT_EQ(satellites, (std::vector<int>{11, 12, 13, 20}));
    EXPECT_EQ(eph.value_at_index(1)->size(), 1u);
    EXPECT_EQ(store->statistics.gnss_field_counts[kGnssCountOther][0], 0u);
}

TEST(GnssDecoder, EphemerisReceiverTimeComesOnlyFromItsOwnReceiver) {
    zeb::data_gnss::GloEphemeris glo;
    glo.index = 2;  // no sample yet: opens one all the same
    zeb::data_gnss::GalileoEphemeris gal;
    gal.index = 1;

    RecordingBytes rec;
    // Set 0x91 is receiver 0, 0x93 receiver 2 and 0x94 receiver 3. Receiver 2 gets its time 4.0
    // from its own GPS time field, despite the larger 9.0 of receiver 0. Receiver 3 has had no
    // time, so its ephemeris is filed at -1.0.
    PacketBytes a(0x91), b(0x93), c(0x93), c2(0x93), d(0x94);
    rec.add(a.field(shared_stamp(2100, 9.0)));
    rec.add(b.field(gnss_time(2100, 4.0)));
    rec.add(c.field(glo));
    rec.add(c2.field(gal));
    rec.add(d.field(glo));
    auto store = load(rec);
    EXPECT_EQ(times_of(store->gnss_glo_ephemeris[2]), std::vector<double>{2100 * kWeek + 4.0});
    EXPECT_EQ(times_of(store->gnss_galileo_ephemeris[2]), std::vector<double>{2100 * kWeek + 4.0});
    EXPECT_EQ(times_of(store->gnss_glo_ephemeris[3]), std::vector<double>{-1.0});
    EXPECT_TRUE(store->gnss_gps_ephemeris[2].samples.empty());
}

TEST(GnssDecoder, SatelliteStatusWithoutWeekTakesTheReceiversWeek) {
    zeb::data_gnss::SatelliteStatus status;
    status.time_of_week = 8.0;
    RecordingBytes rec;
    PacketBytes a(0x91), b(0x91);
    rec.add(a.field(shared_stamp(2200, 8.0)));
    rec.add(b.field(status));
    auto store = load(rec);
    ASSERT_EQ(store->gnss_satellite_status[0].size(), 1u);
    EXPECT_EQ(store->gnss_satellite_status[0].time_at_index(0), 2200 * kWeek + 8.0);
    // The field was sent without a week being set, and the stored record itself is completed with
    // 2200, not just its key.
    EXPECT_EQ(store->gnss_satellite_status[0].value_at_index(0)->front().week_number, 2200);
}

TEST(GnssDecoder, OwnTimeFieldsAreKeyedByTheirRecord) {
    zeb::data_gnss::BaseStationInfo base;
    base.week_number = 2100;
    base.time_of_week = 30.0;
    zeb::data_gnss::GpsIonoCorr iono;  // week 0: no time known
    RecordingBytes rec;
    PacketBytes p(0x92);
    rec.add(p.field(base).field(iono));
    auto store = load(rec);
    EXPECT_EQ(times_of(store->base_station_info), std::vector<double>{2100 * kWeek + 30.0});
    EXPECT_EQ(times_of(store->gnss_gps_iono_corr[1]), std::vector<double>{-1.0});
    // Neither field raises a counter: column 1, the receiver of set 0x92, is 0 in each row.
    for (const auto& row : store->statistics.gnss_field_counts) EXPECT_EQ(row[1], 0u);
}

zeb::data_filter::Timestamp filter_stamp(uint16_t week, double tow) {
    zeb::data_filter::Timestamp s;
    s.week_number = week;
    s.tow = tow;
    return s;
}

TEST(FilterDecoder, ListFieldsFormOneSamplePerPacket) {
    zeb::data_filter::ClockCorrection c1, c2;
    c1.receiver_id = 1;
    c2.receiver_id = 2;
    zeb::data_filter::ClockCorrectionUncertainty u;
    u.receiver_id = 1;
    RecordingBytes rec;
    PacketBytes p(0x82);
    // The uncertainty stands between the two corrections, and they must still be gathered into one
    // list in packet order.
    rec.add(p.field(shared_stamp(2100, 1.0)).field(c1).field(u).field(c2));
    auto store = load(rec);
    ASSERT_EQ(store->filter_clock_correction.size(), 1u);
    EXPECT_EQ(*store->filter_clock_correction.value_at_index(0),
              (std::vector<zeb::data_filter::ClockCorrection>{c1, c2}));
    EXPECT_EQ(store->filter_clock_correction_uncertainty.value_at_index(0)->size(), 1u);
    EXPECT_EQ(store->statistics.filter_shared_time_fields, 1u);
}

TEST(FilterDecoder, PacketWithoutTimeContinuesTheLatestFilterTime) {
    zeb::data_filter::Status status;
    status.filter_state = 4;
    zeb::data_filter::ClockCorrection c1, c2;
    c1.receiver_id = 1;
    c2.receiver_id = 2;
    RecordingBytes rec;
    PacketBytes a(0x82), b(0x82), c(0x82);
    rec.add(a.field(filter_stamp(2100, 5.0)).field(c1));
    rec.add(b.field(status).field(c2));                       // the rest of the same step
    rec.add(c.field(filter_stamp(2100, 3.0)).field(status));  // an earlier time keeps its own
    auto store = load(rec);
    const double t5 = 2100 * kWeek + 5.0;
    const double t3 = 2100 * kWeek + 3.0;
    // The packet without a stamp adds its status at 5.0 and its correction to the list already
    // there. The last packet goes back to 3.0, so its status sorts first.
    EXPECT_EQ(times_of(store->filter_status), (std::vector<double>{t3, t5}));
    ASSERT_EQ(times_of(store->filter_clock_correction), std::vector<double>{t5});
    EXPECT_EQ(store->filter_clock_correction.value_at_index(0)->size(), 2u);
    EXPECT_EQ(store->statistics.filter_timestamp_fields, 2u);
}

TEST(SystemAndAidingDecoders, KeysAndCounters) {
    zeb::data_system::TimeSyncStatus sync;
    sync.time_sync = 5;
    zeb::commands_aiding::PosLlh pos;
    pos.latitude = 47.0;
    zeb::commands_aiding::VelNed vel;
    vel.velocity = {1.0f, 2.0f, 3.0f};

    RecordingBytes rec;
    PacketBytes s1(0xA0), sensor(0x80), s2(0xA0), aiding(0x13);
    rec.add(s1.field(sync));  // no time anywhere yet
    rec.add(sensor.field(shared_stamp(2100, 1.0)));
    // This 0.5 keys the fields of its own packet. The aiding packet that follows still takes 1.0,
    // the time of the sensor packet.
    rec.add(s2.field(shared_stamp(2100, 0.5)).field(sync));
    // The velocity is sent under descriptor 0x81, which decides its series: it goes to the
    // body-frame one though the type is VelNed. In the two replies the second byte is the code, so
    // the first counts for code 0 and the one with 2 does not.
    rec.add(
        aiding.field(pos).field(vel, 0x81).raw_field(0xF1, {0x22, 0}).raw_field(0xF1, {0x22, 2}));
    auto store = load(rec);
    const double t = 2100 * kWeek + 1.0;
    EXPECT_EQ(times_of(store->system_time_sync_status),
              (std::vector<double>{-1.0, 2100 * kWeek + 0.5}));
    EXPECT_EQ(store->system_time_sync_status.value_at_index(0)->time_sync, 5);
    EXPECT_EQ(times_of(store->aiding_pos_llh), std::vector<double>{t});
    ASSERT_EQ(times_of(store->aiding_vel_body_frame), std::vector<double>{t});
    EXPECT_EQ(store->aiding_vel_body_frame.value_at_index(0)->velocity, vel.velocity);
    EXPECT_TRUE(store->aiding_vel_ned.samples.empty());
    EXPECT_EQ(store->statistics.position_echo_and_system_time_fields, 2u);
    EXPECT_EQ(store->statistics.reply_code_0, 1u);
    EXPECT_EQ(store->statistics.aiding_valid_packets, 1u);
    EXPECT_EQ(store->statistics.system_valid_packets, 2u);
}

TEST(ReplyCodes, OnlyKnownCodesAreCounted) {
    RecordingBytes rec;
    PacketBytes p(0x13);
    // The second byte is the code. 1 comes twice, so its counter must reach 2; 2 and 6 are mixed
    // in to show that they do not raise the others.
    for (uint8_t code : {0, 1, 2, 3, 4, 5, 6, 1}) p.raw_field(0xF1, {0x01, code});
    p.raw_field(0xF1, {0x01});  // too short to hold a code
    rec.add(p);
    auto store = load(rec);
    const DataStatistics& s = store->statistics;
    EXPECT_EQ(s.reply_code_0, 1u);
    EXPECT_EQ(s.reply_code_1, 2u);
    EXPECT_EQ(s.reply_code_3, 1u);
    EXPECT_EQ(s.reply_code_4, 1u);
    EXPECT_EQ(s.reply_code_5, 1u);
}

TEST(WholePackets, CommandsAndRepliesAreStoredInArrivalOrder) {
    const double t = 2100 * kWeek + 1.0;
    RecordingBytes rec;
    PacketBytes sensor(0x80), c1(0x01), c2(0x01), reply(0x0C), high(0xB0);
    rec.add(sensor.field(shared_stamp(2100, 1.0)));
    rec.add(c1.raw_field(0x01, {}));
    rec.add(reply.raw_field(0xF1, {0x01, 0x00}));
    rec.add(c2.raw_field(0x02, {}));
    rec.add(high.raw_field(0x01, {}));  // sets from 0x80 up without a decoder are not kept
    auto store = load(rec);
    // The second command would also get the key t, which is taken, so it moves on by 0.0001. The
    // reply stays at t because it has a series of its own.
    EXPECT_EQ(times_of(store->command_packets), (std::vector<double>{t, t + 0.0001}));
    EXPECT_EQ(times_of(store->reply_packets), std::vector<double>{t});
    EXPECT_EQ(store->statistics.command_packets_stored, 2u);
    EXPECT_EQ(store->statistics.reply_packets_stored, 1u);
    // Both commands, the reply and the 0xB0 packet are counted as other; the 0xB0 packet is in
    // neither series.
    EXPECT_EQ(store->statistics.other_valid_packets, 4u);
    const auto& second = *store->command_packets.value_at_index(1);
    EXPECT_EQ(field_first(second.view).field_descriptor, 0x02);
}

// Without any sensor time a whole session of commands shares the key -1.0; each packet still
// costs constant time.
TEST(WholePackets, ASessionOfCommandsWithoutTimeLoads) {
    RecordingBytes rec;
    for (int i = 0; i < 200000; ++i) {
        PacketBytes c(0x01);
        rec.add(c.raw_field(0x01, {}));
    }
    auto store = load(rec);
    ASSERT_EQ(store->command_packets.size(), 200000u);
    EXPECT_EQ(store->command_packets.time_at_index(0), -1.0);
    // The last of 200000 packets is 199999 steps of 0.0001 behind the first, 19.9999 s. Repeated
    // adding gathers rounding error, hence the tolerance.
    EXPECT_NEAR(store->command_packets.time_at_index(199999), -1.0 + 19.9999, 1e-6);
}

// A long burst of commands, or a time so large that 0.0001 no longer changes it, must neither
// hang the reader nor lose packets.
TEST(WholePackets, LongBurstsAndHugeTimesAreAllStored) {
    for (double tow : {1.0, 1e300}) {
        RecordingBytes rec;
        PacketBytes sensor(0x80);
        rec.add(sensor.field(shared_stamp(2100, tow)));
        for (int i = 0; i < 3000; ++i) {
            PacketBytes c(0x01);
            rec.add(c.raw_field(0x01, {static_cast<uint8_t>(i)}));
        }
        auto store = load(rec);
        EXPECT_EQ(store->command_packets.size(), 3000u) << tow;
        // At 1e300 the test asks for the number of packets alone, since the step cannot give them
        // separate times.
        if (tow == 1.0) {
            double expected = 2100 * kWeek + tow;
            // The expected time is built by repeated adding, as i * 0.0001 would round differently
            // and the comparison is exact.
            for (int i = 0; i < 3000; ++i, expected += 0.0001) {
                ASSERT_EQ(store->command_packets.time_at_index(i), expected) << i;
            }
        }
        EXPECT_EQ(store->statistics.command_packets_stored, 3000u) << tow;
    }
}

}  // namespace
