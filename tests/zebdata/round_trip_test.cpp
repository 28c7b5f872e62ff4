// Given a loaded drive, when the store is written and read back, then every series the writer
// writes comes back equal (times and values), and writing the re-read store gives the same bytes.

#include <gtest/gtest.h>

#include <concepts>
#include <memory>
#include <set>

#include "drive_fixture.h"
#include "recording_bytes.h"
#include "zebdata/zeb_data.h"

namespace {

std::vector<uint8_t> save(ZEB_Data& store) {
    TempFile file;
    EXPECT_TRUE(store.save_binary_file(file.path, nullptr));
    return file.read();
}

// Series a recording file does not carry back: the writer leaves them out on purpose.
std::set<const void*> unwritten_series(const ZEB_Data& s) {
    std::set<const void*> out = {
        &s.reference_timestamp,  &s.comp_euler_angles,    &s.temperature_abs,
        &s.system_gps_timestamp, &s.system_built_in_test, &s.system_time_sync_status,
        &s.aiding_pos_llh,       &s.aiding_vel_ned,       &s.aiding_vel_body_frame,
        &s.aiding_heading_true,  &s.command_packets,      &s.reply_packets};
    // A GNSS packet carries one of its two time fields, the one whose series drives.
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        out.insert(&s.gnss_sbas_info[r]);
        out.insert(&s.gnss_sbas_correction[r]);
        out.insert(s.gnss_gps_timestamp[r].size() > s.gnss_gps_time[r].size()
                       ? static_cast<const void*>(&s.gnss_gps_time[r])
                       : &s.gnss_gps_timestamp[r]);
    }
    return out;
}

void expect_round_trip(ZEB_Data& original) {
    const std::vector<uint8_t> first = save(original);
    auto back = load_recording(first);
    EXPECT_EQ(back->statistics.bytes_skipped, 0u);
    // Every packet written is read back as a good one.
    size_t packets_written = 0;
    for (size_t p = 0; p + 3 < first.size(); p += first[p + 3] + 6u) ++packets_written;
    EXPECT_EQ(back->statistics.valid_packets, packets_written);

    const auto unwritten = unwritten_series(original);
    size_t compared = 0;
    ZEB_Data::for_each_series_of(
        [&](const auto& a, const auto& b) {
            if (unwritten.count(&a) != 0) {
                EXPECT_EQ(b.size(), 0u);
                return;
            }
            ++compared;
            ASSERT_EQ(a.size(), b.size()) << "series " << compared;
            for (size_t i = 0; i < a.samples.size(); ++i) {
                ASSERT_EQ(a.samples[i].first, b.samples[i].first)
                    << "series " << compared << " sample " << i;
                if constexpr (std::equality_comparable<
                                  typename std::decay_t<decltype(a.samples[i].second)>>) {
                    ASSERT_TRUE(a.samples[i].second == b.samples[i].second)
                        << "series " << compared << " sample " << i;
                }
            }
        },
        std::as_const(original), std::as_const(*back));
    EXPECT_GT(compared, 80u);

    EXPECT_EQ(save(*back), first);
}

TEST(RoundTrip, RecordedDriveComesBackEqual) {
    DriveFixture fixture = make_drive_fixture();
    auto original = load_recording(fixture.recording.bytes());
    expect_round_trip(*original);
}

// The fifth receiver, a GNSS axis timed by its own time field and filter steps that fill more
// than one packet: layouts a recorded drive may not show.
TEST(RoundTrip, FifthReceiverOwnGnssTimeAndSplitFilterSteps) {
    DriveFixture fixture = make_drive_fixture();
    auto store = load_recording(fixture.recording.bytes());
    ZEB_Data& s = *store;
    s.gnss_raw[4] = s.gnss_raw[0];
    s.gnss_gps_ephemeris[4] = s.gnss_gps_ephemeris[0];
    s.gnss_gps_timestamp[4] = s.gnss_gps_timestamp[0];
    s.gnss_pos_llh[4] = s.gnss_pos_llh[0];
    for (const auto& [t, stamp] : s.gnss_gps_timestamp[1].samples) {
        zeb::data_gnss::GpsTime own;
        own.tow = stamp.tow;
        own.week_number = stamp.week_number;
        s.gnss_gps_time[1].add_entry(t, own);
    }
    s.gnss_gps_timestamp[1].clear();
    for (auto& [t, list] : s.filter_aiding_measurement_summary.samples) list.resize(40);
    for (auto& [t, list] : s.filter_clock_correction.samples) list.resize(12);
    for (const auto& [t, value] : s.filter_gps_timestamp.samples) {
        s.filter_magnetometer_covariance_matrix.add_entry(t, {});
        s.filter_magnetometer_matrix.add_entry(t, {});
        s.filter_head_aid_status.add_entry(t, {});
    }
    expect_round_trip(s);
}

// Filter steps timed by the filter's own time field carry no time in the packets they overflow
// into; those packets must still be filed under their step's time.
TEST(RoundTrip, FilterStepsTimedByTheirOwnFieldAndSplit) {
    DriveFixture fixture = make_drive_fixture();
    auto store = load_recording(fixture.recording.bytes());
    ZEB_Data& s = *store;
    ASSERT_GT(s.filter_gps_timestamp.size(), 2u);
    for (const auto& [t, stamp] : s.filter_gps_timestamp.samples) {
        zeb::data_filter::Timestamp own;
        own.tow = stamp.tow;
        own.week_number = stamp.week_number;
        s.filter_timestamp.add_entry(t, own);
    }
    s.filter_gps_timestamp.clear();
    for (const auto& [t, value] : s.filter_timestamp.samples) {
        s.filter_aiding_measurement_summary.add_entry(t, {});
        s.filter_magnetometer_covariance_matrix.add_entry(t, {});
    }
    for (auto& [t, list] : s.filter_aiding_measurement_summary.samples) list.resize(40);
    expect_round_trip(s);
}

// Samples the reader files without a time (key -1) must come back as well: the leap seconds that
// a receiver sends in a packet of their own between its timed ones (lost, a saved drive gave
// GLONASS reference times 18 s off), a receiver's fields and ephemerides before its first time,
// and sensor and filter fields before their set's first time.
TEST(RoundTrip, UntimedSamplesComeBack) {
    DriveFixture fixture = make_drive_fixture();
    zeb::data_sensor::ScaledAccel accel;
    accel.scaled_accel = {0.1f, 0.2f, -1.0f};
    zeb::data_filter::Status status;
    status.filter_state = 4;
    zeb::data_gnss::PosLlh llh;
    llh.latitude = 46.5;
    zeb::data_gnss::GloEphemeris glonass;
    glonass.index = 1;
    glonass.count = 2;
    glonass.satellite_id = 7;
    zeb::data_gnss::GloEphemeris second = glonass;
    second.index = 2;
    second.satellite_id = 9;
    zeb::data_gnss::GpsLeapSeconds leap;
    leap.leap_seconds = 18;
    leap.valid_flags = zeb::data_gnss::GpsLeapSeconds::ValidFlags::leap_seconds;
    zeb::test_support::RecordingBuilder head;
    head.packet(0x80, accel).packet(0x82, status).packet(0x92, llh);
    head.packet(0x92, glonass).packet(0x92, second);
    std::vector<uint8_t> bytes = head.bytes();
    const auto& drive = fixture.recording.bytes();
    bytes.insert(bytes.end(), drive.begin(), drive.end());
    zeb::test_support::RecordingBuilder tail;
    tail.packet(0x91, leap);
    bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());

    auto store = load_recording(bytes);
    ZEB_Data& s = *store;
    // The fixture is what it means to be: each kind holds an untimed sample.
    const double untimed = -1.0;
    ASSERT_NE(find_sample_at(untimed, &s.scaled_accel), nullptr);
    ASSERT_NE(find_sample_at(untimed, &s.filter_status), nullptr);
    ASSERT_NE(find_sample_at(untimed, &s.gnss_pos_llh[1]), nullptr);
    ASSERT_NE(find_sample_at(untimed, &s.gnss_glo_ephemeris[1]), nullptr);
    EXPECT_EQ(find_sample_at(untimed, &s.gnss_glo_ephemeris[1])->size(), 2u);
    ASSERT_NE(find_sample_at(untimed, &s.gnss_gps_leap_seconds[0]), nullptr);
    expect_round_trip(s);
}

}  // namespace

namespace {

// A receiver whose leap seconds change during the recording (18, then 19 in a later packet of
// their own): the change is kept, under the receiver's latest time, and comes back from a save;
// the same value sent again adds nothing.
TEST(RoundTrip, ALeapSecondChangeComesBack) {
    zeb::data_gnss::GpsLeapSeconds leap;
    leap.leap_seconds = 18;
    leap.valid_flags = zeb::data_gnss::GpsLeapSeconds::ValidFlags::leap_seconds;
    zeb::data_gnss::GpsLeapSeconds changed = leap;
    changed.leap_seconds = 19;
    zeb::data_gnss::PosLlh llh;
    llh.latitude = 46.5;
    zeb::test_support::RecordingBuilder rec;
    rec.packet(0x91, leap);
    for (int k = 0; k < 6; ++k) {
        rec.packet(0x91, zeb::test_support::shared_gps_timestamp(2300, 1000.0 + k), llh);
        if (k == 1) rec.packet(0x91, leap);
        if (k == 3) rec.packet(0x91, changed).packet(0x91, changed);
    }
    auto store = load_recording(rec.bytes());
    ZEB_Data& s = *store;
    const auto& leaps = s.gnss_gps_leap_seconds[0].samples;
    ASSERT_EQ(leaps.size(), 2u);
    EXPECT_EQ(leaps[0].first, -1.0);
    EXPECT_EQ(leaps[0].second.leap_seconds, 18);
    EXPECT_EQ(leaps[1].first, 2300 * 604800.0 + 1003.0);
    EXPECT_EQ(leaps[1].second.leap_seconds, 19);
    expect_round_trip(s);
}

}  // namespace
