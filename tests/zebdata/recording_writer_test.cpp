// Packet layout of save_binary_file: sets in their order, one packet per time step, splitting
// of full packets, descriptors, progress and failures. Files are taken apart byte by byte here.

#include <gtest/gtest.h>

#include <memory>

#include "recording_bytes.h"
#include "zeb/fields.h"
#include "zebdata/zeb_data.h"

namespace recording_writer_test {

// Seconds in a week, so that week number times this plus the time of week gives one running time
// key.
constexpr double kWeek = 604800.0;

// One packet taken apart. The descriptors stay in file order with repeats kept, and payload_length
// is the packet's own length byte, without the four header and two checksum bytes.
struct WrittenPacket {
    uint8_t set;
    std::vector<uint8_t> descriptors;
    size_t payload_length;
};

// Walks a written file; every packet must be whole and correctly framed.
std::vector<WrittenPacket> packets_of(const std::vector<uint8_t>& file) {
    std::vector<WrittenPacket> out;
    size_t p = 0;
    while (p < file.size()) {
        EXPECT_GE(file.size() - p, 6u);
        EXPECT_EQ(file[p], 0x75);
        EXPECT_EQ(file[p + 1], 0x65);
        WrittenPacket packet{file[p + 2], {}, file[p + 3]};
        // The payload starts behind two sync bytes, the set and the length byte.
        size_t f = p + 4;
        while (f < p + 4 + packet.payload_length) {
            packet.descriptors.push_back(file[f + 1]);
            // A field's first byte counts the whole field, itself and the descriptor included: a
            // 14-byte time field at f puts the next field at f + 14.
            f += file[f];
        }
        // The loop also ends when a field runs past the payload, so only equality shows that the
        // field lengths add up to the packet's length byte.
        EXPECT_EQ(f, p + 4 + packet.payload_length);
        out.push_back(packet);
        // Six is the four header bytes plus the two checksum bytes. The checksum is stepped over
        // here, not compared; the tests that load the file again depend on it.
        p += packet.payload_length + 6;
    }
    return out;
}

// Outcome of one save: the return value, the file's content and every progress value in the order
// reported.
struct Saved {
    bool result;
    std::vector<uint8_t> bytes;
    std::vector<double> progress;
};

Saved save(ZEB_Data& store) {
    TempFile file;
    Saved out;
    out.result = store.save_binary_file(file.path, [&](double p) { out.progress.push_back(p); });
    out.bytes = file.read();
    return out;
}

// Works for any time field with week_number and tow. The week must stay the one used in at(),
// because the reader builds its keys from the stamp: a sample stored under at(t) is found there
// again after loading only if both agree.
template <class Stamp>
Stamp stamp_at(double tow) {
    Stamp s;
    s.week_number = 2100;
    s.tow = tow;
    return s;
}

// Store key for a time of week in week 2100, for example at(5) = 2100 * 604800 + 5 = 1270080005.
double at(double tow) { return 2100 * kWeek + tow; }

// No time steps means no packets and no progress calls, yet the save still counts as a success.
TEST(RecordingWriter, EmptyStoreGivesAnEmptyFile) {
    ZEB_Data store;
    Saved s = save(store);
    EXPECT_TRUE(s.result);
    EXPECT_TRUE(s.bytes.empty());
    EXPECT_TRUE(s.progress.empty());
}

// The longer time series drives; the other one's sample at the step time rides in the same
// packet, so a recording that carries both stamps keeps both.
TEST(RecordingWriter, TheLongerTimeSeriesDrivesAndTheOtherStampGoesAlong) {
    for (int shared_count : {10, 11}) {
        auto store = std::make_unique<ZEB_Data>();
        for (int i = 0; i < shared_count; ++i) {
            store->gps_timestamp.add_entry(at(i), stamp_at<zeb::data_shared::GpsTimestamp>(i));
        }
        for (int i = 0; i < 10; ++i) {
            store->sensor_gps_timestamp.add_entry(at(i),
                                                  stamp_at<zeb::data_sensor::GpsTimestamp>(i));
        }
        const auto packets = packets_of(save(*store).bytes);
        ASSERT_EQ(packets.size(), static_cast<size_t>(shared_count));
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].set, 0x80);
            // With 10 samples each, the tie goes to the sensor's own field 0x12, which then comes
            // first. With 11 shared stamps 0xD3 leads, and the step at i = 10 has no partner, so
            // its packet holds a single 14-byte field.
            const std::vector<uint8_t> expected =
                shared_count == 10 ? std::vector<uint8_t>{0x12, 0xD3}
                : i < 10           ? std::vector<uint8_t>{0xD3, 0x12}
                                   : std::vector<uint8_t>{0xD3};
            EXPECT_EQ(packets[i].descriptors, expected) << "step " << i;
            EXPECT_EQ(packets[i].payload_length, 14u * expected.size());
        }
    }
}

// A sensor set stamped by both fields at every step, as devices record it, comes back with both
// series and its samples under the shared stamp's times.
TEST(RecordingWriter, BothSensorStampsComeBackFromTheirPackets) {
    ZEB_Data store;
    for (int i = 0; i < 5; ++i) {
        const double tow = 100.0 + 0.01 * i;
        store.gps_timestamp.add_entry(at(tow), stamp_at<zeb::data_shared::GpsTimestamp>(tow));
        store.sensor_gps_timestamp.add_entry(at(tow),
                                             stamp_at<zeb::data_sensor::GpsTimestamp>(tow));
        store.delta_theta.add_entry(at(tow), {});
    }
    TempFile file;
    ASSERT_TRUE(store.save_binary_file(file.path, nullptr));
    auto back = load_recording(file.read());
    ASSERT_EQ(back->gps_timestamp.size(), 5u);
    ASSERT_EQ(back->sensor_gps_timestamp.size(), 5u);
    ASSERT_EQ(back->delta_theta.size(), 5u);
    // Keys are compared exactly, not within a tolerance: week and time of week must survive the
    // file bit for bit and be combined to the same double.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(back->gps_timestamp.samples[i].first, store.gps_timestamp.samples[i].first);
        EXPECT_EQ(back->delta_theta.samples[i].first, store.gps_timestamp.samples[i].first);
    }
}

// A step picks up samples by equal key, not by nearness: the gyro sample 5 ms after the only step
// is dropped, while the accel sample at the step's own key follows the time field.
TEST(RecordingWriter, SamplesOffTheStepTimesAreNotWritten) {
    ZEB_Data store;
    store.gps_timestamp.add_entry(at(1), stamp_at<zeb::data_shared::GpsTimestamp>(1));
    store.scaled_accel.add_entry(at(1), {});
    store.scaled_gyro.add_entry(at(1.005), {});
    store.temperature_abs.add_entry(at(1), {});  // a series the writer never writes
    const auto packets = packets_of(save(store).bytes);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].descriptors, (std::vector<uint8_t>{0xD3, 0x04}));
}

// Adds one sample to eleven series of receiver r, in the order in which their descriptors are
// expected in the file. It adds no time, so the caller has to fill one of the receiver's two time
// series at the same tow, or there is no step to carry these samples.
void fill_gnss_step(ZEB_Data& store, int r, double tow) {
    const double t = at(tow);
    store.gnss_pos_llh[r].add_entry(t, {});
    store.gnss_vel_ned[r].add_entry(t, {});
    store.gnss_pos_ecef[r].add_entry(t, {});
    store.gnss_vel_ecef[r].add_entry(t, {});
    store.gnss_dop[r].add_entry(t, {});
    store.gnss_utc_time[r].add_entry(t, {});
    store.gnss_clock_info[r].add_entry(t, {});
    store.gnss_fix_info[r].add_entry(t, {});
    store.gnss_hw_status[r].add_entry(t, {});
    store.gnss_clock_info_2[r].add_entry(t, {});
    store.gnss_gps_leap_seconds[r].add_entry(t, {});
}

// The first ten fields fill 236 bytes; the rest goes into a second packet opened by the time
// field, whichever of the two time series drives.
TEST(RecordingWriter, AFullGnssStepContinuesInAPacketOpenedByTheTime) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        auto store = std::make_unique<ZEB_Data>();
        if (shared) {
            store->gnss_gps_timestamp[1].add_entry(at(5),
                                                   stamp_at<zeb::data_shared::GpsTimestamp>(5));
        } else {
            store->gnss_gps_time[1].add_entry(at(5), stamp_at<zeb::data_gnss::GpsTime>(5));
        }
        fill_gnss_step(*store, 1, 5);
        const auto packets = packets_of(save(*store).bytes);
        ASSERT_EQ(packets.size(), 2u);
        // Only one of the two time series has a sample, so that one drives. Both kinds of time
        // field are 14 bytes long, which is why the 236 bytes hold in either case.
        const uint8_t head = shared ? 0xD3 : 0x09;
        EXPECT_EQ(packets[0].set, 0x92);
        EXPECT_EQ(packets[0].payload_length, 236u);
        EXPECT_EQ(packets[0].descriptors, (std::vector<uint8_t>{head, 0x03, 0x05, 0x04, 0x06, 0x07,
                                                                0x08, 0x0A, 0x0B, 0x0D}));
        EXPECT_EQ(packets[1].descriptors, (std::vector<uint8_t>{head, 0x10, 0x11}));

        TempFile file;
        file.write(save(*store).bytes);
        ZEB_Data back;
        ASSERT_TRUE(back.load_binary_file(file.path, nullptr));
        // These two series travel in the second packet, so their keys show that the repeated time
        // field files them under the step's time.
        EXPECT_EQ(back.gnss_clock_info_2[1].samples.front().first, at(5));
        EXPECT_EQ(back.gnss_gps_leap_seconds[1].samples.front().first, at(5));
    }
}

// Raw and status lists get packets of their own after the step, even at a time that is no step,
// such as at(2). The first packet of a list has no time field; a continuation opens with 0xD3. The
// seven packets are one step, two for five raw records, one for nine status records, two for ten,
// and one for the empty list.
TEST(RecordingWriter, ListsSplitIntoPacketsOfTheReceiversSet) {
    ZEB_Data store;
    store.gnss_gps_timestamp[0].add_entry(at(1), stamp_at<zeb::data_shared::GpsTimestamp>(1));
    store.gnss_raw[0].add_entry(at(1), std::vector<zeb::data_gnss::Raw>(5));
    store.gnss_satellite_status[0].add_entry(at(1),
                                             std::vector<zeb::data_gnss::SatelliteStatus>(9));
    store.gnss_satellite_status[0].add_entry(at(2),
                                             std::vector<zeb::data_gnss::SatelliteStatus>(10));
    store.gnss_raw[4].add_entry(at(3), {});
    const auto packets = packets_of(save(store).bytes);
    ASSERT_EQ(packets.size(), 7u);
    EXPECT_EQ(packets[0].descriptors, std::vector<uint8_t>{0xD3});  // the step
    // 252 / 4 is 63 bytes a record; a fifth would make 315, more than the one-byte length can
    // express.
    EXPECT_EQ(packets[1].payload_length, 252u);                     // four raw records
    EXPECT_EQ(packets[2].descriptors, (std::vector<uint8_t>{0xD3, 0x22}));
    // 243 / 9 is 27 bytes a record, and a tenth would make 270, so the list of ten below needs a
    // second packet.
    EXPECT_EQ(packets[3].payload_length, 243u);  // nine status records fit
    EXPECT_EQ(packets[4].descriptors.size(), 9u);
    EXPECT_EQ(packets[5].descriptors, (std::vector<uint8_t>{0xD3, 0x20}));
    EXPECT_EQ(packets[6].set, 0x95);  // the fifth receiver; an empty list gives an empty packet
    EXPECT_EQ(packets[6].payload_length, 0u);
}

TEST(RecordingWriter, EphemeridesAndUncertaintiesUseTheirOwnDescriptors) {
    ZEB_Data store;
    store.gnss_gps_time[2].add_entry(at(1), stamp_at<zeb::data_gnss::GpsTime>(1));
    store.gnss_gps_ephemeris[2].add_entry(at(1), std::vector<zeb::data_gnss::GpsEphemeris>(1));
    store.gnss_galileo_ephemeris[2].add_entry(at(1),
                                              std::vector<zeb::data_gnss::GalileoEphemeris>(2));
    store.gnss_glo_ephemeris[2].add_entry(at(1), std::vector<zeb::data_gnss::GloEphemeris>(3));
    store.filter_timestamp.add_entry(at(1), stamp_at<zeb::data_filter::Timestamp>(1));
    store.filter_clock_correction.add_entry(at(1),
                                            std::vector<zeb::data_filter::ClockCorrection>(1));
    store.filter_clock_correction_uncertainty.add_entry(
        at(1), std::vector<zeb::data_filter::ClockCorrectionUncertainty>(1));
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> seen;
    for (const auto& p : packets_of(save(store).bytes)) seen.emplace_back(p.set, p.descriptors);
    // Ephemerides follow the step in the order 0x61, 0x63, 0x62, not by descriptor. Two 0x63
    // records take a packet each, while 0x62 fits two, so three records split two and one; unlike
    // raw and status lists, their continuation packets here repeat no time field. The filter's
    // lists instead ride in the packet of their step, behind its time 0x11.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected = {
        {0x93, {0x09}},
        {0x93, {0x61}},
        {0x93, {0x63}},
        {0x93, {0x63}},
        {0x93, {0x62, 0x62}},
        {0x93, {0x62}},
        {0x82, {0x11, 0x32, 0x33}},
    };
    EXPECT_EQ(seen, expected);
}

TEST(RecordingWriter, ProgressCountsStepsAndNeverReportsTheEnd) {
    ZEB_Data store;
    store.gps_timestamp.add_entry(at(1), stamp_at<zeb::data_shared::GpsTimestamp>(1));
    store.gps_timestamp.add_entry(at(2), stamp_at<zeb::data_shared::GpsTimestamp>(2));
    store.gnss_gps_time[3].add_entry(at(1), stamp_at<zeb::data_gnss::GpsTime>(1));
    store.filter_timestamp.add_entry(at(1), stamp_at<zeb::data_filter::Timestamp>(1));
    // Sensor, receiver and filter steps share one total: 2 + 1 + 1 = 4, so each is worth 25
    // percent. Neither 0 nor 100 is reported.
    EXPECT_EQ(save(store).progress, (std::vector<double>{25.0, 50.0, 75.0}));
}

TEST(RecordingWriter, ReportsFailureWhenTheFileCannotBeWritten) {
    ZEB_Data store;
    // The store must hold steps, since an empty one writes no bytes and a full device would have
    // nothing to refuse. Here 2000 packets of 14 + 6 bytes make 40000 bytes.
    for (int i = 0; i < 2000; ++i)
        store.gps_timestamp.add_entry(at(i), stamp_at<zeb::data_shared::GpsTimestamp>(i));
    int calls = 0;
    EXPECT_FALSE(store.save_binary_file("/nonexistent/dir/out.bin", [&](double) { ++calls; }));
    // A path that cannot be opened fails before any progress is reported.
    EXPECT_EQ(calls, 0);
    // On Linux this device opens normally but fails writes with a "no space left" error, so it
    // tests write errors rather than open errors. Systems without it skip the check.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(store.save_binary_file("/dev/full", nullptr));
    }
}

}  // namespace recording_writer_test
