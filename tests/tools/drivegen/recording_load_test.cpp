// Given a generated drive written as a ZEB recording, when the recording is loaded into a
// ZEB_Data store, then nothing is bad or skipped, every series holds one sample per packet at
// the packet's GPS time, and the samples carry the generated values.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>

#include "tests/tools/drivegen/collected_drive.h"
#include "tests/tools/drivegen/read_back_drive.h"
#include "tools/drivegen/zeb_recording_writer.h"
#include "zebdata/zeb_data.h"

namespace drivegen {
namespace recording_load_test {

// Rounds each component to single precision, the form the store's samples are compared in, so that
// a generated value and its loaded sample can be held to exact equality without a tolerance.
zeb::Vector3f as_float(const Vec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Sends one generated drive to two sinks at once: the collector keeps the records in memory and
// the writer puts them in a file. What the reader then makes of the file is held against the
// collected records, first the packet counts, then the samples per series, then times and values.
TEST(GeneratedRecording, LoadsWithNothingBadAndTheExpectedCounts) {
    Scenario s = testing::load_example("drive_60s.json");
    // From 40 s on, for 4 s, the receivers have no fix. Their packets are still written, so the
    // counts below stay at 300 per receiver and only the valid flags of the position samples
    // change.
    s.gnss.outages = {GnssOutage{40.0, 4.0}};
    testing::CollectedDrive drive;
    const std::string path = testing::temp_path("load_test.bin");
    {
        // The writer lives in a block of its own, so it is closed, checked for errors and
        // destroyed before the file is measured and loaded.
        ZebRecordingWriter writer(path);
        ASSERT_TRUE(generate_drive(s, {&drive, &writer}));
        ASSERT_TRUE(writer.close()) << writer.error();
    }
    // Opening at the end makes tellg() return the length in bytes. This has to come after the
    // writer's close and before the file is removed.
    const auto file_size =
        static_cast<std::uint32_t>(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
    auto data = std::make_unique<ZEB_Data>();
    ASSERT_TRUE(data->load_binary_file(path, {}));
    // Removed ahead of the checks, which need only the store and the collected records: an ASSERT
    // that leaves the test early further down then leaves no file behind.
    std::remove(path.c_str());

    const DataStatistics& st = data->statistics;
    EXPECT_EQ(st.file_size, file_size);
    EXPECT_EQ(st.bytes_skipped, 0u);
    EXPECT_EQ(st.sensor_bad_packets, 0u);
    EXPECT_EQ(st.gnss_bad_packets[0], 0u);
    EXPECT_EQ(st.gnss_bad_packets[1], 0u);
    // 60 s at 100 Hz make 6000 sensor packets, and 60 s at 5 Hz make 300 solution packets for each
    // of the two receivers; 6000 + 300 + 300 gives the 6600 in total.
    EXPECT_EQ(st.sensor_valid_packets, 6000u);
    EXPECT_EQ(st.gnss_valid_packets[0], 300u);  // receiver 1, set 0x91
    EXPECT_EQ(st.gnss_valid_packets[1], 300u);  // receiver 2, set 0x92
    EXPECT_EQ(st.valid_packets, 6600u);
    EXPECT_EQ(st.other_valid_packets, 0u);

    for (std::uint64_t n :
         {data->gps_timestamp.size(), data->sensor_gps_timestamp.size(), data->delta_theta.size(),
          data->delta_velocity.size(), data->scaled_accel.size(), data->scaled_gyro.size(),
          data->scaled_mag.size(), data->scaled_pressure.size(), data->odometer_data.size()})
        EXPECT_EQ(n, 6000u);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(data->gnss_gps_timestamp[r].size(), 300u);
        EXPECT_EQ(data->gnss_gps_time[r].size(), 0u);  // the packet's shared time stamp wins
        EXPECT_EQ(data->gnss_pos_llh[r].size(), 300u);
        EXPECT_EQ(data->gnss_vel_ned[r].size(), 300u);
        EXPECT_EQ(data->gnss_pos_ecef[r].size(), 300u);
        EXPECT_EQ(data->gnss_vel_ecef[r].size(), 300u);
        EXPECT_EQ(data->gnss_fix_info[r].size(), 300u);
        EXPECT_EQ(data->gnss_clock_info[r].size(), 300u);
        EXPECT_EQ(data->gnss_clock_info_2[r].size(), 300u);
    }

    // The drive's start in seconds of GPS time: week 2300, and 345600 s or four whole days into
    // that week.
    const double start = 2300 * 604800.0 + 345600.0;
    // Every 250th sample is compared, 24 of them spread over the drive. A sample bears the time of
    // its step's end, hence k + 1: sample 0 lies at 0.01 s and sample 250 at 2.51 s.
    for (std::uint64_t k = 0; k < 6000; k += 250) {
        const SensorRecord& r = drive.sensors[k];
        // At about 1.39e9 s neighbouring doubles lie some 2.4e-7 s apart, so 1e-6 s leaves room
        // for rounding only and is far below the 0.01 s between samples.
        EXPECT_NEAR(data->delta_theta.time_at_index(k), start + 0.01 * static_cast<double>(k + 1),
                    1e-6);
        EXPECT_EQ(data->delta_theta.value_at_index(k)->delta_theta,
                  as_float(r.imu.increment.delta_theta_rad));
        // The recording holds velocity increments in units of standard gravity times seconds, the
        // generator in m/s. The division comes before the rounding to float, and since the
        // comparison is exact, a change of that order could differ in the last bit.
        EXPECT_EQ(data->delta_velocity.value_at_index(k)->delta_velocity,
                  as_float(r.imu.increment.delta_velocity_m_s / standard_gravity_m_s2));
        EXPECT_EQ(data->sensor_gps_timestamp.value_at_index(k)->valid_flags, 0x1F);
        EXPECT_EQ(data->gps_timestamp.value_at_index(k)->valid_flags, 0x3);
    }
    // The collector keeps both receivers' solutions in one list while the store has a series per
    // receiver. Counting per receiver turns a place in the list into the index in that receiver's
    // series; solutions without a fix count too, as they also have a sample.
    std::uint64_t index[2] = {0, 0};
    int without_fix = 0;
    for (const GnssSolution& g : drive.gnss) {
        const int r = g.receiver - 1;
        const std::uint64_t i = index[r]++;
        EXPECT_NEAR(data->gnss_pos_llh[r].time_at_index(i),
                    2300 * 604800.0 + g.time_of_week_ms * 1e-3, 1e-6);
        const auto& llh = *data->gnss_pos_llh[r].value_at_index(i);
        // A solution without a fix loads as a sample with no valid flag set, and its position is
        // not compared.
        EXPECT_EQ(llh.valid_flags, g.fix ? 0x1F : 0);
        if (g.fix) {
            // The store holds longitude in degrees, the generator in radians.
            EXPECT_DOUBLE_EQ(llh.longitude, g.position.longitude_rad / deg_to_rad);
        } else {
            ++without_fix;
        }
    }
    // The outage of 4 s at 5 Hz takes 20 epochs from each of the two receivers, 40 in all.
    EXPECT_EQ(without_fix, 2 * 20);
}

// Ties a record's fields into a tuple of references, so that == compares them one by one and
// exactly. A field added to the record goes unchecked until it is listed here. The references last
// no longer than the record passed in, so the result should be used at once, as the callers below
// do.
auto members(const zeb::data_gnss::Raw& r) {
    return std::tie(r.index, r.count, r.time_of_week, r.week_number, r.receiver_id,
                    r.tracking_channel, r.gnss_id, r.satellite_id, r.signal_id, r.signal_strength,
                    r.quality, r.pseudorange, r.carrier_phase, r.doppler, r.range_uncert,
                    r.phase_uncert, r.doppler_uncert, r.lock_time, r.valid_flags);
}

// Serves the GPS and Galileo records alike, which share these field names. A raw observation still
// goes to the overload above, since a plain function is preferred to a template that matches
// equally well.
template <class Ephemeris>
auto members(const Ephemeris& e) {
    return std::tie(e.index, e.count, e.time_of_week, e.week_number, e.satellite_id, e.health,
                    e.iodc, e.iode, e.t_oc, e.af0, e.af1, e.af2, e.t_oe, e.a, e.a_dot,
                    e.mean_anomaly, e.delta_mean_motion, e.delta_mean_motion_dot, e.eccentricity,
                    e.argument_of_perigee, e.omega, e.omega_dot, e.inclination, e.inclination_dot,
                    e.c_ic, e.c_is, e.c_uc, e.c_us, e.c_rc, e.c_rs, e.valid_flags);
}

// Given a drive with raw observations and ephemerides, when its recording is loaded, then
// nothing is bad, each receiver's raw series holds one sample per epoch at the epoch's time with
// the generated observations field for field, and receiver 1's ephemeris series hold each set
// under the epoch that carried it.
TEST(GeneratedRecording, RawObservationsAndEphemeridesLoadAsGenerated) {
    const Scenario s = testing::load_example("dual_antenna_60s.json");
    testing::CollectedDrive drive;
    const std::string path = testing::temp_path("raw_load_test.bin");
    std::int64_t raw_packets[2] = {0, 0}, ephemeris_packets = 0;
    {
        ZebRecordingWriter writer(path);
        ASSERT_TRUE(generate_drive(s, {&drive, &writer}));
        ASSERT_TRUE(writer.close()) << writer.error();
        // The writer numbers receivers from 1, the arrays here from 0. The counts are taken after
        // close() and inside the block, because the writer is gone at its end.
        raw_packets[0] = writer.raw_packets(1);
        raw_packets[1] = writer.raw_packets(2);
        ephemeris_packets = writer.ephemeris_packets();
    }
    auto data = std::make_unique<ZEB_Data>();
    ASSERT_TRUE(data->load_binary_file(path, {}));
    std::remove(path.c_str());

    const DataStatistics& st = data->statistics;
    EXPECT_EQ(st.bytes_skipped, 0u);
    EXPECT_EQ(st.gnss_bad_packets[0], 0u);
    EXPECT_EQ(st.gnss_bad_packets[1], 0u);
    // Two sets of 24 GPS and 24 Galileo records, each with the leap seconds and the ionosphere.
    EXPECT_EQ(ephemeris_packets, 2 * (48 + 2));
    // Receiver 1 carries the ephemeris packets on top of its 300 solutions and its raw packets;
    // receiver 2 has solutions and raw packets alone.
    EXPECT_EQ(st.gnss_valid_packets[0], 300 + raw_packets[0] + ephemeris_packets);
    EXPECT_EQ(st.gnss_valid_packets[1], 300 + raw_packets[1]);
    EXPECT_EQ(st.valid_packets, 6600 + raw_packets[0] + raw_packets[1] + ephemeris_packets);

    std::uint32_t observations[2] = {0, 0};
    std::uint64_t index[2] = {0, 0};
    // Two receivers with 300 epochs each. Without this check an empty list would pass the loop
    // below unnoticed.
    ASSERT_EQ(drive.raw.size(), 600u);
    for (const RawObservationEpoch& epoch : drive.raw) {
        const int r = epoch.receiver - 1;
        const std::uint64_t i = index[r]++;
        // Stops the test before a missing epoch is read; the size check further down does the same
        // for the observations within an epoch.
        ASSERT_LT(i, data->gnss_raw[r].size());
        EXPECT_NEAR(data->gnss_raw[r].time_at_index(i),
                    epoch.gps_week * 604800.0 + epoch.time_of_week_ms * 1e-3, 1e-6);
        const auto& loaded = *data->gnss_raw[r].value_at_index(i);
        ASSERT_EQ(loaded.size(), epoch.observations.size());
        for (std::size_t n = 0; n < loaded.size(); ++n)
            EXPECT_TRUE(members(loaded[n]) == members(epoch.observations[n].raw))
                << "receiver " << epoch.receiver << " epoch " << i << " observation " << n;
        observations[r] += static_cast<std::uint32_t>(epoch.observations.size());
    }
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(data->gnss_raw[r].size(), 300u);
        // This statistic counts single observations, whereas the series above has one sample per
        // epoch that holds the epoch's whole list.
        EXPECT_EQ(st.gnss_field_counts[kGnssCountRaw][r], observations[r]);
        // The raw packets bring no second solution time.
        EXPECT_EQ(data->gnss_gps_timestamp[r].size(), 300u);
    }

    EXPECT_EQ(data->gnss_gps_ephemeris[1].size(), 0u);
    EXPECT_EQ(data->gnss_galileo_ephemeris[1].size(), 0u);
    // One sample per ephemeris set, holding the list of that constellation's records; both
    // constellations are filed under the time of the same epoch.
    ASSERT_EQ(data->gnss_gps_ephemeris[0].size(), drive.ephemerides.size());
    ASSERT_EQ(data->gnss_galileo_ephemeris[0].size(), drive.ephemerides.size());
    for (std::size_t k = 0; k < drive.ephemerides.size(); ++k) {
        const EphemerisSet& set = drive.ephemerides[k];
        const double t = set.gps_week * 604800.0 + set.time_of_week_ms * 1e-3;
        EXPECT_NEAR(data->gnss_gps_ephemeris[0].time_at_index(k), t, 1e-6);
        EXPECT_NEAR(data->gnss_galileo_ephemeris[0].time_at_index(k), t, 1e-6);
        const auto& gps = *data->gnss_gps_ephemeris[0].value_at_index(k);
        const auto& galileo = *data->gnss_galileo_ephemeris[0].value_at_index(k);
        ASSERT_EQ(gps.size(), set.gps.size());
        ASSERT_EQ(galileo.size(), set.galileo.size());
        for (std::size_t n = 0; n < gps.size(); ++n)
            EXPECT_TRUE(members(gps[n]) == members(set.gps[n])) << "GPS record " << n;
        for (std::size_t n = 0; n < galileo.size(); ++n)
            EXPECT_TRUE(members(galileo[n]) == members(set.galileo[n])) << "Galileo record " << n;
    }
}

TEST(GeneratedRecording, GlonassStatusListsIonosphereAndBaseStationLoadAsGenerated) {
    Scenario s = testing::load_example("dual_antenna_60s.json");
    // A single segment of 2 s is enough: at 5 Hz it gives 10 epochs per receiver.
    s.segments.resize(1);
    s.segments[0].duration_s = 2.0;
    s.gnss.raw.signals.push_back(zeb::data_gnss::GnssSignalId::GLONASS_G1CA);
    s.gnss.base_station.enabled = true;
    s.gnss.base_station.position = {47.0 * deg_to_rad, 8.0 * deg_to_rad, 500.0};
    s.gnss.base_station.station_id = 17;
    testing::ReadBackDrive read_back;
    testing::write_and_read_back(s, "glonass_load_test.bin", read_back);
    // A failed ASSERT in the helper returns from the helper only, so the test has to stop itself
    // here or it would go on with a store that was not loaded. The leading :: is needed because
    // testing alone means drivegen::testing in this namespace.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const testing::CollectedDrive& drive = read_back.generated;
    const std::unique_ptr<ZEB_Data>& data = read_back.loaded;
    EXPECT_EQ(data->statistics.bytes_skipped, 0u);

    // GLONASS records, leap seconds and ionosphere parameters with every ephemeris set.
    ASSERT_EQ(data->gnss_glo_ephemeris[0].size(), drive.ephemerides.size());
    const auto& glonass = *data->gnss_glo_ephemeris[0].value_at_index(0);
    ASSERT_EQ(glonass.size(), 24u);
    EXPECT_TRUE(glonass[5] == drive.ephemerides[0].glonass[5]);
    ASSERT_GE(data->gnss_gps_leap_seconds[0].size(), 1u);
    EXPECT_EQ(data->gnss_gps_leap_seconds[0].value_at_index(0)->leap_seconds,
              generated_leap_seconds);
    ASSERT_GE(data->gnss_gps_iono_corr[0].size(), 1u);
    EXPECT_EQ(data->gnss_gps_iono_corr[0].value_at_index(0)->alpha,
              drive.ephemerides[0].ionosphere.alpha);

    // A satellite-status list per raw epoch, GLONASS satellites among the tracked ones.
    int glonass_tracked = 0;
    std::uint64_t index[2] = {0, 0};
    for (const RawObservationEpoch& epoch : drive.raw) {
        const int r = epoch.receiver - 1;
        ASSERT_LT(index[r], data->gnss_satellite_status[r].size());
        // The index moves on only after the bounds check above has used it, so both lines speak of
        // the same epoch.
        const auto& loaded = *data->gnss_satellite_status[r].value_at_index(index[r]++);
        ASSERT_EQ(loaded.size(), epoch.satellite_status.size());
        for (std::size_t n = 0; n < loaded.size(); ++n) {
            EXPECT_TRUE(loaded[n] == epoch.satellite_status[n]);
            EXPECT_GT(loaded[n].elevation, 10.0f);
            glonass_tracked += loaded[n].gnss_id == 2;
        }
    }
    // The comparisons above would also hold if neither side had a GLONASS satellite; this makes
    // sure that some were there to compare.
    EXPECT_GT(glonass_tracked, 0);

    // The base station reports as receiver 3 at every epoch.
    const std::size_t epochs = drive.gnss.size() / 2;
    ASSERT_EQ(data->base_station_info.size(), epochs);
    const auto& base = *data->base_station_info.value_at_index(0);
    // The scenario places the station by latitude, longitude and height, the recording in
    // Earth-fixed coordinates, so the position is converted before it is compared.
    const Vec3 expected = ecef_from_geodetic(s.gnss.base_station.position);
    EXPECT_NEAR(base.ecef_pos[0], expected.x, 1e-6);
    EXPECT_NEAR(base.ecef_pos[2], expected.z, 1e-6);
    EXPECT_EQ(base.station_id, 17);
    EXPECT_NE(base.indicators, 0);
    EXPECT_EQ(data->gnss_gps_timestamp[2].size(), epochs);  // a time for the adapter to sample at
}

}  // namespace recording_load_test
}  // namespace drivegen

namespace drivegen {
namespace {

// Given a scenario asking for every aiding echo twice a second, when the drive is written and
// loaded, then each echo series holds one sample per echo step, filed under that step's
// sensor time, with the GPS-stamped true values of that step.
TEST(GeneratedRecording, AidingEchoesLoadAtTheirStepsWithTheTrueValues) {
    Scenario s = testing::load_example("drive_60s.json");
    // Twice a second on 100-Hz steps means an echo at every 50th step, 120 over the 60 s.
    s.aiding_echoes.rate_hz = 2.0;
    s.aiding_echoes.heading = true;
    s.aiding_echoes.vehicle_velocity = true;
    s.aiding_echoes.position = true;
    s.aiding_echoes.ned_velocity = true;
    s.aiding_echoes.heading_frame = 3;
    testing::CollectedDrive drive;
    const std::string path = testing::temp_path("echo_load_test.bin");
    {
        ZebRecordingWriter writer(path);
        ASSERT_TRUE(generate_drive(s, {&drive, &writer}));
        ASSERT_TRUE(writer.close()) << writer.error();
        // The four kinds of echo due at a step share one packet: 120 packets fill four series of
        // 120 samples each.
        EXPECT_EQ(writer.echo_packets(), 120);
    }
    auto data = std::make_unique<ZEB_Data>();
    ASSERT_TRUE(data->load_binary_file(path, {}));
    std::remove(path.c_str());
    EXPECT_EQ(data->statistics.bytes_skipped, 0u);
    ASSERT_EQ(data->aiding_heading_true.size(), 120u);
    EXPECT_EQ(data->aiding_vel_body_frame.size(), 120u);
    EXPECT_EQ(data->aiding_pos_llh.size(), 120u);
    EXPECT_EQ(data->aiding_vel_ned.size(), 120u);

    // The echo of the 50th step (0.5 s) and the truth at that step's end; the truth list
    // starts with the drive's start.
    const SensorRecord& r = drive.sensors.at(49);
    const TrajectoryState& truth = drive.truth.at(50).state;
    // Makes sure that the chosen step is one that carries echoes, as the comparisons below rest on
    // it.
    ASSERT_TRUE(r.echoes_due);
    EXPECT_EQ(data->aiding_heading_true.time_at_index(0), r.time.seconds());
    const auto& h = *data->aiding_heading_true.value_at_index(0);
    EXPECT_EQ(h.time.timebase, 2);
    // Nanoseconds of GPS time, worked out in whole numbers: near 1.39e18 a double moves in steps
    // of 256 ns and could not hold the value to the nanosecond.
    EXPECT_EQ(h.time.nanoseconds,
              static_cast<std::uint64_t>(r.time.week) * 604'800'000'000'000ULL +
                  static_cast<std::uint64_t>(r.time.time_of_week_ms) * 1'000'000ULL);
    EXPECT_EQ(h.frame_id, 3);
    const Mat3& b = truth.body_to_ned;
    // The first column of body_to_ned is the vehicle's forward axis seen in north, east and down.
    // The arctangent of east over north is the heading, clockwise from north: an axis pointing due
    // east has 1 over 0 and gives a quarter turn.
    EXPECT_NEAR(h.heading, std::atan2(b.m[1][0], b.m[0][0]), 1e-6);
    const auto& body = *data->aiding_vel_body_frame.value_at_index(0);
    EXPECT_EQ(body.frame_id, 9);
    // The transpose of a rotation is its inverse, so this turns the true velocity from north,
    // east, down into the vehicle's own axes.
    const Vec3 forward = transpose(b) * truth.velocity_ned_m_s;
    EXPECT_NEAR(body.velocity.x, forward.x, 1e-5);
    EXPECT_NEAR(body.velocity.y, 0.0, 1e-3);  // no side slip
    const auto& position = *data->aiding_pos_llh.value_at_index(0);
    // The echo gives latitude in degrees, the truth in radians; 1e-9 degrees is about a tenth of a
    // millimetre on the ground.
    EXPECT_NEAR(position.latitude, truth.position.latitude_rad / deg_to_rad, 1e-9);
    EXPECT_NEAR(position.height, truth.position.height_m, 1e-6);
    const auto& ned = *data->aiding_vel_ned.value_at_index(0);
    EXPECT_NEAR(ned.velocity.x, truth.velocity_ned_m_s.x, 1e-5);
}

}  // namespace
}  // namespace drivegen
