// Given a recorded drive with every decoded field kind and the damage a device link leaves,
// when it is loaded, then the counters and series are exactly what the fixture predicts.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "drive_fixture.h"
#include "recording_bytes.h"
#include "zebdata/zeb_data.h"

namespace {

// Gives each test a freshly built drive, loaded into its own store through a temporary file. The
// fixture is kept beside the store because the tests compare the two, and progress gathers the
// values the loader reports on the way.
class LoadedDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        file.write(fixture.recording.bytes());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to examine
        // a store that did not load.
        ASSERT_TRUE(store->load_binary_file(file.path, [&](double p) { progress.push_back(p); }));
    }
    // The default two seconds matter: the tests below index sensor step 99, GNSS epoch 4 and
    // filter step 3.
    DriveFixture fixture = make_drive_fixture();
    TempFile file;
    std::unique_ptr<ZEB_Data> store = std::make_unique<ZEB_Data>();
    std::vector<double> progress;
};

TEST_F(LoadedDrive, CountersMatchTheFixture) {
    DataStatistics expected = fixture.expected;
    // The one counter the fixture leaves open. It is the length of the complete recording, with
    // garbage, damaged packet and cut tail included.
    expected.file_size = static_cast<uint32_t>(fixture.recording.bytes().size());
    const DataStatistics& got = store->statistics;
    // Named first for readable failures, then the whole block byte for byte.
    EXPECT_EQ(got.valid_packets, expected.valid_packets);
    EXPECT_EQ(got.sensor_valid_packets, expected.sensor_valid_packets);
    EXPECT_EQ(got.sensor_bad_packets, expected.sensor_bad_packets);
    EXPECT_EQ(got.bytes_skipped, expected.bytes_skipped);
    EXPECT_EQ(got.other_valid_packets, expected.other_valid_packets);
    // Runs over five receivers although the drive has two, so a count filed under receivers 2 to 4
    // fails against the expected zero.
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(got.gnss_valid_packets[r], expected.gnss_valid_packets[r]) << r;
    for (int k = 0; k < kGnssCountedFieldKinds; ++k) {
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(got.gnss_field_counts[k][r], expected.gnss_field_counts[k][r])
                << k << "," << r;
    }
    // Also covers counters not named above, such as the filter and stored-command ones. A counter
    // added to DataStatistics that loading raises must be predicted in the fixture too, or this
    // fails.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

// Checks the length of each series against the fixture's counts, then picks single samples to
// check times, values and the grouping of records.
TEST_F(LoadedDrive, SeriesHoldWhatWasRecorded) {
    const ZEB_Data& s = *store;
    const DriveFixture& f = fixture;
    const size_t steps = f.sensor_steps;
    for (size_t n : {s.gps_timestamp.size(), s.scaled_accel.size(), s.scaled_gyro.size(),
                     s.scaled_mag.size(), s.scaled_pressure.size(), s.delta_theta.size(),
                     s.delta_velocity.size(), s.odometer_data.size()}) {
        EXPECT_EQ(n, steps);
    }
    for (size_t n :
         {s.sensor_gps_timestamp.size(), s.comp_euler_angles.size(), s.temperature_abs.size()}) {
        EXPECT_EQ(n, f.sensor_time_fields);
    }
    EXPECT_EQ(s.reference_timestamp.size(), 0u);
    EXPECT_EQ(s.gps_timestamp.time_at_index(0), f.time_of(f.start_tow));
    // Exact comparison works because the fixture's 1.0 / 100 and the literal 0.01 are the same
    // double. The next line likewise repeats the fixture's float expression.
    EXPECT_EQ(s.scaled_accel.time_at_index(99), f.time_of(f.start_tow + 99 * 0.01));
    EXPECT_EQ(s.scaled_accel.value_at_index(99)->scaled_accel.x, 0.01f * 99);

    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        for (size_t n :
             {s.gnss_gps_timestamp[r].size(), s.gnss_pos_llh[r].size(), s.gnss_vel_ned[r].size(),
              s.gnss_pos_ecef[r].size(), s.gnss_vel_ecef[r].size(), s.gnss_dop[r].size(),
              s.gnss_utc_time[r].size(), s.gnss_clock_info[r].size(), s.gnss_fix_info[r].size(),
              s.gnss_hw_status[r].size(), s.gnss_clock_info_2[r].size(),
              s.gnss_gps_leap_seconds[r].size(), s.gnss_sbas_info[r].size(), s.gnss_raw[r].size(),
              s.gnss_satellite_status[r].size()}) {
            // Holds for raw observations too: three records per epoch form one sample, so ten
            // epochs give 10 and not 30.
            EXPECT_EQ(n, f.gnss_epochs);
        }
        EXPECT_EQ(s.gnss_gps_time[r].size(), 0u);
        EXPECT_EQ(s.gnss_raw[r].value_at_index(4)->size(), f.raw_records_per_epoch);
        // Epoch 4 is sensor step 80, which lies 0.8 s after the start.
        EXPECT_EQ(s.gnss_raw[r].time_at_index(4), f.time_of(f.start_tow + 4 * 0.2));
        // The fixture wrote week 0 here, so this passes only if the reader filled in the week.
        EXPECT_EQ(s.gnss_satellite_status[r].value_at_index(4)->front().week_number, f.week);
        EXPECT_EQ(s.gnss_fix_info[r].value_at_index(0)->num_sv, 8 + r);
    }
    const double t0 = f.time_of(f.start_tow);
    // ASSERT and not EXPECT, as the lines after it use sample 0 and must not run on an empty
    // series.
    ASSERT_EQ(s.gnss_gps_ephemeris[0].size(), 1u);
    EXPECT_EQ(s.gnss_gps_ephemeris[0].time_at_index(0), t0);
    EXPECT_EQ(s.gnss_gps_ephemeris[0].value_at_index(0)->size(), f.ephemeris_gps_records);
    ASSERT_EQ(s.gnss_galileo_ephemeris[0].size(), 1u);
    EXPECT_EQ(s.gnss_galileo_ephemeris[0].value_at_index(0)->front().satellite_id, 7);
    ASSERT_EQ(s.gnss_glo_ephemeris[0].size(), 1u);
    EXPECT_EQ(s.gnss_glo_ephemeris[0].value_at_index(0)->back().freq_number, -7);
    EXPECT_EQ(s.gnss_gps_iono_corr[0].size(), 1u);
    EXPECT_EQ(s.gnss_galileo_iono_corr[0].size(), 1u);
    EXPECT_EQ(s.base_station_info.size(), 1u);
    EXPECT_EQ(s.rtk_corrections_status.size(), 1u);
    EXPECT_EQ(s.gnss_sbas_correction[1].size(), 1u);

    for (size_t n :
         {s.filter_gps_timestamp.size(), s.filter_timestamp.size(), s.filter_position_llh.size(),
          s.filter_velocity_ned.size(), s.filter_attitude_quaternion.size(), s.filter_status.size(),
          s.filter_ecef_pos.size(), s.filter_ecef_vel.size(),
          s.filter_gnss_dual_antenna_status.size(), s.filter_clock_correction.size(),
          s.filter_clock_correction_uncertainty.size(),
          s.filter_multi_antenna_offset_correction.size(), s.filter_gnss_pos_aid_status.size(),
          s.filter_aiding_measurement_summary.size()}) {
        EXPECT_EQ(n, f.filter_steps);
    }
    // Kept apart from the list above because the fixture writes this one as raw bytes, not as a
    // typed field.
    EXPECT_EQ(s.filter_magnetometer_offset.size(), f.filter_steps);
    EXPECT_EQ(s.filter_clock_correction.value_at_index(3)->size(), 2u);
    EXPECT_EQ(s.filter_aiding_measurement_summary.value_at_index(3)->size(), 2u);
    // The last of the eight reserved bytes, written as 1 to 8, shows that the array was read to
    // its end.
    EXPECT_EQ(s.filter_gnss_pos_aid_status.value_at_index(0)->front().reserved[7], 8);

    for (size_t n : {s.system_gps_timestamp.size(), s.system_built_in_test.size(),
                     s.system_time_sync_status.size()}) {
        EXPECT_EQ(n, f.system_steps);
    }
    for (size_t n : {s.aiding_pos_llh.size(), s.aiding_vel_ned.size(),
                     s.aiding_vel_body_frame.size(), s.aiding_heading_true.size()}) {
        EXPECT_EQ(n, f.aiding_echoes);
    }
    // The echoes and commands carry no time of their own. They are first written at step 50, so
    // they should take that step's time, 0.5 s after the start.
    const double first_echo = f.time_of(f.start_tow + 0.5);
    EXPECT_EQ(s.aiding_heading_true.time_at_index(0), first_echo);
    ASSERT_EQ(s.command_packets.size(), f.command_packets);
    EXPECT_EQ(s.command_packets.time_at_index(0), first_echo);
    // The second command follows with no new timestamp between, and is expected 0.1 ms later,
    // which keeps the two samples apart in time.
    EXPECT_EQ(s.command_packets.time_at_index(1), first_echo + 0.0001);
    EXPECT_EQ(s.reply_packets.size(), f.reply_packets);
    for (int r = 2; r < 5; ++r) EXPECT_EQ(s.gnss_gps_timestamp[r].size(), 0u);
}

// Steps of at least one percent that end at 100 or below also bound the number of calls, whatever
// the size of the file.
TEST_F(LoadedDrive, ProgressRisesByWholePercents) {
    // Must be fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(progress.size(), 100u);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 1.0);
    EXPECT_LE(progress.back(), 100.0);
}

}  // namespace
