// The samples due at a time: the lookup rule, units, and the timebases of the aiding commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/sim/brantel_dev/adapter/test_simulation.h"

namespace brantel_dev {
namespace {

using Navigation::Vector3;
using testing::TestSimulation;

// Builds small recordings by hand and checks what the simulation's sample accessors return for a
// query time: value, sigma, validity and time stamp. Most series hold a second entry merely to
// make the first one usable, because a sample counts as due only while a later one exists. The
// simulation carries state between calls, such as its place in a series and the time of the last
// IMU read, so several tests query one object repeatedly and the order of those queries matters.
// Times of aiding commands also depend on the filter's step time and clock fit, which the tests
// set directly before querying.
zeb::commands_aiding::PosLlh llh_command(std::uint8_t timebase, std::uint64_t ns,
                                         std::uint16_t flags = 7) {
    zeb::commands_aiding::PosLlh p;
    p.time.timebase = timebase;
    p.time.nanoseconds = ns;
    p.frame_id = 4;
    p.latitude = 45.0;
    p.longitude = -90.0;
    p.height = 120.0;
    p.uncertainty = {1.0f, 2.0f, 3.0f};
    p.valid_flags = flags;
    return p;
}

// The value is filled and a flag is set, so the heading itself gives no cause for refusal and the
// tests can vary the timebase alone.
zeb::commands_aiding::HeadingTrue heading_command(std::uint8_t timebase, std::uint64_t ns) {
    zeb::commands_aiding::HeadingTrue h;
    h.time.timebase = timebase;
    h.time.nanoseconds = ns;
    h.frame_id = 1;
    h.heading = 0.5f;
    h.uncertainty = 0.01f;
    h.valid_flags = 1;
    return h;
}

// Callers pass a different number for each entry, so the value that comes back tells which entry
// was picked.
zeb::data_sensor::ScaledPressure pressure(float hpa) {
    zeb::data_sensor::ScaledPressure p;
    p.scaled_pressure = hpa;
    return p;
}

// Only the entries at 10 and 11 can be returned; the one at 12 is there to close the interval of
// the entry at 11.
TEST(Lookup, TheLastSampleAtOrBeforeTWhileALaterOneExists) {
    TestSimulation s;
    ZEB_Data in;
    in.scaled_pressure.add_entry(10.0, pressure(1000));
    in.scaled_pressure.add_entry(11.0, pressure(1001));
    in.scaled_pressure.add_entry(12.0, pressure(1002));

    EXPECT_FALSE(s.get_pressure_sample(in, 9.5).value.valid);  // before the first key
    // A query exactly on a key takes that key's sample, not the one before it.
    auto on_key = s.get_pressure_sample(in, 11.0);
    EXPECT_EQ(on_key.value.value, 1001.0);
    // The record holds no sigma; the accessor supplies this one.
    EXPECT_EQ(on_key.value.sigma, 0.05);
    EXPECT_EQ(on_key.time.ns, 11'000'000'000);
    // Held through the gap until the next key.
    EXPECT_EQ(s.get_pressure_sample(in, 11.99).value.value, 1001.0);
    // The last sample of a series is never used, not even after its key.
    EXPECT_FALSE(s.get_pressure_sample(in, 12.0).value.valid);
    EXPECT_FALSE(s.get_pressure_sample(in, 50.0).value.valid);
    // Going back in time finds the earlier sample again.
    EXPECT_EQ(s.get_pressure_sample(in, 10.2).value.value, 1000.0);
}

// The simulation remembers its place in a series. If the series gets shorter between two reads,
// that place may lie past the end, and the lookup must raise an error instead of reading there.
TEST(Lookup, AReadIndexBeyondAShrunkSeriesRaisesOutOfRange) {
    TestSimulation s;
    ZEB_Data in;
    for (int k = 0; k < 5; ++k) in.scaled_pressure.add_entry(10.0 + k, pressure(1000));
    // The keys are 10 to 14, so the due entry is the one at 13.0, index 3.
    EXPECT_TRUE(s.get_pressure_sample(in, 13.5).value.valid);
    // Two entries remain, indices 0 and 1, while the remembered place is further on.
    in.scaled_pressure.samples.resize(2);
    EXPECT_THROW(s.get_pressure_sample(in, 13.5), std::out_of_range);
}

TEST(ExternalTime, GpsNanosecondsOfTheDueTimestamp) {
    TestSimulation s;
    ZEB_Data in;
    zeb::data_shared::GpsTimestamp a;
    a.week_number = 2300;
    a.tow = 345600.123456789;
    in.gps_timestamp.add_entry(1.0, a);
    in.gps_timestamp.add_entry(2.0, a);
    // Before the first key there is no time stamp, which is reported as 0.
    EXPECT_EQ(s.get_external_time(in, 0.5), 0);
    // 2300 weeks of 604800 s are 1391040000 s; the time of week brings the sum to
    // 1391385600.123456789 s.
    const std::int64_t expected = 2300LL * 604'800'000'000'000LL + 345'600'123'456'789LL;
    // The subtraction is done on integers before the cast, as doubles of this size lie 256 ns
    // apart. The tolerance of 1 ns covers the rounding of the time of week, which is a double in
    // the record.
    EXPECT_NEAR(static_cast<double>(s.get_external_time(in, 1.5) - expected), 0.0, 1.0);
}

TEST(CorruptTimes, AreNoTimesRatherThanOverflows) {
    TestSimulation s;
    ZEB_Data in;
    zeb::data_shared::GpsTimestamp far;
    // 65535 weeks are 39635568000 s, about 3.96e19 ns, while a signed 64-bit count ends near
    // 9.22e18.
    far.week_number = 65535;  // beyond the 64-bit nanosecond range
    far.tow = 1.0;
    in.gps_timestamp.add_entry(1.0, far);
    in.gps_timestamp.add_entry(2.0, far);
    EXPECT_EQ(s.get_external_time(in, 1.5), 0);

    // Both timebases that need arithmetic on the nanoseconds are tried: 2 goes through the clock
    // fit, 3 is subtracted from the step time.
    for (std::uint8_t timebase : {2, 3}) {
        ZEB_Data aiding;
        aiding.aiding_pos_llh.add_entry(1.0, llh_command(timebase, 0xFFFFFFFFFFFFFFFFull));
        aiding.aiding_pos_llh.add_entry(2.0, llh_command(timebase, 0xFFFFFFFFFFFFFFFFull));
        // Without a fit, timebase 2 would give an invalid position anyway; with one, the refusal
        // has to come from the number itself.
        s.nav_filter.clock_fit.valid = 1;
        const auto p = s.get_aiding_llh_pos_sample(aiding, 1.5);
        EXPECT_FALSE(p.value.valid);
        EXPECT_FALSE(p.time.valid);
    }
}

// In timebase 3 the nanoseconds are an age, not a time: 1000000000 - 5000000 = 995000000.
TEST(AidingTimebase, TimeOfArrivalCountsBackFromTheFilterStep) {
    TestSimulation s;
    ZEB_Data in;
    in.aiding_pos_llh.add_entry(1.0, llh_command(3, 5'000'000));
    in.aiding_pos_llh.add_entry(2.0, llh_command(3, 5'000'000));
    s.nav_filter.current.step_time_ns = 1'000'000'000;
    const auto p = s.get_aiding_llh_pos_sample(in, 1.0);
    EXPECT_EQ(p.time.ns, 995'000'000);
    EXPECT_TRUE(p.time.valid);
    EXPECT_TRUE(p.value.valid);
    // The command's frame id comes back as the source id.
    EXPECT_EQ(p.source_id, 4);
    EXPECT_EQ(p.kind, 0);
    // Degrees in the record become radians in the sample; the factor is π/180.
    EXPECT_DOUBLE_EQ(p.value.latitude, 45.0 * 0.017453292519943295);
    EXPECT_EQ(p.value.sigma, (Vector3{1, 2, 3}));

    // The stored entry is changed in place and read again by the same simulation, so the flags
    // must be looked at on each call.
    in.aiding_pos_llh.samples[0].second.valid_flags = 0;
    EXPECT_FALSE(s.get_aiding_llh_pos_sample(in, 1.0).value.valid);
}

// Time and value are judged separately: without a fit the time passes through unchanged and is
// valid, but the position may not be used.
TEST(AidingTimebase, ExternalTimeIsValidOnlyWithAClockFit) {
    TestSimulation s;
    ZEB_Data in;
    in.aiding_pos_llh.add_entry(1.0, llh_command(2, 7'000'000'000));
    in.aiding_pos_llh.add_entry(2.0, llh_command(2, 7'000'000'000));
    auto p = s.get_aiding_llh_pos_sample(in, 1.0);
    EXPECT_TRUE(p.time.valid);
    EXPECT_EQ(p.time.ns, 7'000'000'000);  // identity conversion before a fit
    EXPECT_FALSE(p.value.valid);

    // The two reference values name the same instant on both clocks. The command is 7000000000 -
    // 6000000000 = 1 s after it, so its internal time is 100 + 1000000000.
    s.nav_filter.clock_fit.valid = 1;
    s.nav_filter.clock_fit.ref_gps_ns = 6'000'000'000;
    s.nav_filter.clock_fit.ref_internal_ns = 100;
    p = s.get_aiding_llh_pos_sample(in, 1.0);
    EXPECT_TRUE(p.value.valid);
    EXPECT_EQ(p.time.ns, 1'000'000'100);
}

// Position and heading treat timebase 1 differently. Neither value is valid, but the position's
// time is dropped to 0 while the heading keeps its 9 ns as a valid time.
TEST(AidingTimebase, InternalReferenceIsNeverValid) {
    TestSimulation s;
    ZEB_Data in;
    in.aiding_pos_llh.add_entry(1.0, llh_command(1, 9));
    in.aiding_pos_llh.add_entry(2.0, llh_command(1, 9));
    in.aiding_heading_true.add_entry(1.0, heading_command(1, 9));
    in.aiding_heading_true.add_entry(2.0, heading_command(1, 9));
    const auto p = s.get_aiding_llh_pos_sample(in, 1.0);
    EXPECT_FALSE(p.value.valid);
    EXPECT_FALSE(p.time.valid);
    EXPECT_EQ(p.time.ns, 0);
    const auto h = s.get_head_sample(in, 1.0);
    EXPECT_FALSE(h.value.valid);
    EXPECT_TRUE(h.time.valid);
    EXPECT_EQ(h.time.ns, 9);
    // A timebase other than 1, 2 and 3 costs the heading its valid time too.
    in.aiding_heading_true.samples[0].second.time.timebase = 7;
    EXPECT_FALSE(s.get_head_sample(in, 1.0).time.valid);
}

TEST(VehicleVelocity, KindFortyTwo) {
    TestSimulation s;
    ZEB_Data in;
    zeb::commands_aiding::VelNed v;
    v.time.timebase = 3;
    v.velocity = {1.0f, 0.0f, 0.0f};
    v.valid_flags = 7;
    in.aiding_vel_body_frame.add_entry(1.0, v);
    in.aiding_vel_body_frame.add_entry(2.0, v);
    const auto sample = s.get_veh_vel_sample(in, 1.5);
    // The kind tells the sample types apart: 42 here, 0 for a position given as latitude,
    // longitude and height.
    EXPECT_EQ(sample.kind, 42);
    EXPECT_TRUE(sample.value.valid);
    EXPECT_EQ(sample.value.value[0], 1.0);
}

TEST(Magnetometer, UnconvertedWithFixedSigma) {
    TestSimulation s;
    ZEB_Data in;
    zeb::data_sensor::ScaledMag m;
    m.scaled_mag = {0.2f, -0.1f, 0.4f};
    in.scaled_mag.add_entry(3.0, m);
    in.scaled_mag.add_entry(3.01, m);
    const auto sample = s.get_magnetometer_sample(in, 3.0);
    EXPECT_TRUE(sample.value.valid);
    // The expected value is the float widened to double, which is not the double 0.2, so the
    // comparison can be exact.
    EXPECT_EQ(sample.value.value[0], static_cast<double>(0.2f));
    EXPECT_EQ(sample.value.sigma, Vector3(0.001));
    EXPECT_EQ(sample.time.ns, 3'000'000'000);
}

// With the increment series empty, the accessor falls back on the scaled ones, whose accelerations
// are in g. There is no earlier read to measure from, so the first interval is the step period.
TEST(ImuSample, ScaledSeriesWhenNoIncrementsAndTheFirstIntervalIsOneStep) {
    TestSimulation s;
    s.step_period = 0.01;
    ZEB_Data in;
    zeb::data_sensor::ScaledAccel a;
    a.scaled_accel = {0.0f, 0.0f, -1.0f};
    zeb::data_sensor::ScaledGyro g;
    g.scaled_gyro = {0.1f, 0.0f, 0.0f};
    for (int k = 0; k < 10; ++k) {
        in.scaled_accel.add_entry(1.0 + 0.05 * k, a);  // 20 Hz: the first interval is still 10 ms
        in.scaled_gyro.add_entry(1.0 + 0.05 * k, g);
    }
    s.current_time = 1.0;
    const auto sample = s.get_imu_sample(in, 1.0);
    EXPECT_EQ(sample.dt, 0.01);
    EXPECT_NEAR(sample.acceleration.value[2], -9.80665, 1e-12);
    EXPECT_NEAR(sample.angular_rate.value[0], static_cast<double>(0.1f), 1e-12);
    EXPECT_TRUE(sample.acceleration.valid);
    EXPECT_TRUE(sample.time.valid);
    // The next interval is measured from this time, so each read has to leave it behind.
    EXPECT_EQ(s.previous_imu_time, 1.0);

    // The next read 30 ms on: the interval is rounded to whole milliseconds.
    s.current_time = 1.0300000001;
    // The raw difference is 0.0300000001 s; the tight tolerance would fail without the rounding to
    // 30 ms.
    EXPECT_NEAR(s.get_imu_sample(in, s.current_time).dt, 0.03, 1e-15);
}

// An increment is divided by the interval to give a rate: -0.01 g·s over 0.01 s is -1 g, or
// -9.80665 m/s², and 0.001 rad over 0.01 s is 0.1 rad/s.
TEST(ImuSample, IncrementsScaleWithTheIntervalAndAGapHoldsTheLastSample) {
    TestSimulation s;
    s.step_period = 0.01;
    ZEB_Data in;
    zeb::data_sensor::DeltaVelocity dv;
    dv.delta_velocity = {0.0f, 0.0f, -0.01f};  // g·s over 10 ms
    zeb::data_sensor::DeltaTheta dth;
    dth.delta_theta = {0.0f, 0.0f, 0.001f};
    for (double t : {1.00, 1.01, 1.05, 1.06}) {
        in.delta_velocity.add_entry(t, dv);
        in.delta_theta.add_entry(t, dth);
    }
    s.current_time = 1.02;
    auto first = s.get_imu_sample(in, 1.02);  // in the gap: the 1.01 sample, held
    EXPECT_TRUE(first.angular_rate.valid);
    EXPECT_NEAR(first.acceleration.value[2], -0.01f * 9.80665 / 0.01, 1e-9);
    EXPECT_NEAR(first.angular_rate.value[2], static_cast<double>(0.001f) / 0.01, 1e-12);
    s.current_time = 1.03;
    auto held = s.get_imu_sample(in, 1.03);
    // The second interval is 10 ms as well, so the same held increment gives exactly the same
    // acceleration.
    EXPECT_EQ(held.acceleration.value, first.acceleration.value);

    // A new simulation without any IMU series yields invalid readings, not an error.
    TestSimulation empty;
    empty.step_period = 0.01;
    ZEB_Data none;
    const auto missing = empty.get_imu_sample(none, 1.0);
    EXPECT_FALSE(missing.acceleration.valid);
    EXPECT_FALSE(missing.angular_rate.valid);
}

TEST(Pvt, PositionFlagsDecideValidity) {
    TestSimulation s;
    ZEB_Data in;
    zeb::data_gnss::PosLlh p;
    p.latitude = 10.0;
    p.longitude = 20.0;
    p.ellipsoid_height = 30.0;
    p.horizontal_accuracy = 1.5f;
    p.vertical_accuracy = 2.5f;
    p.valid_flags = 0x1F;
    zeb::data_gnss::VelNed v;
    v.v = {1.0f, 2.0f, 3.0f};
    v.speed_accuracy = 0.2f;
    v.valid_flags = 0x3F;
    in.gnss_pos_llh[1].add_entry(5.0, p);
    in.gnss_pos_llh[1].add_entry(5.2, p);
    in.gnss_vel_ned[1].add_entry(5.0, v);
    in.gnss_vel_ned[1].add_entry(5.2, v);
    Gnss::Pvt pvt = s.get_pvt_sample(in, 5.1, GNSS_RECEIVER_2);
    EXPECT_TRUE(pvt.position.valid);
    EXPECT_TRUE(pvt.velocity.valid);
    // The horizontal accuracy serves both horizontal axes, the vertical accuracy the third.
    EXPECT_EQ(pvt.position.sigma, (Vector3{1.5, 1.5, 2.5}));
    EXPECT_EQ(pvt.velocity.sigma, Vector3(static_cast<double>(0.2f)));
    // The time is the key of the record, 5.0, not the query time 5.1.
    EXPECT_EQ(pvt.time.ns, 5'000'000'000);
    // Receiver 2 reads index 1 of the series arrays. Index 0 is empty, and receiver 1 does not
    // borrow from its neighbour.
    EXPECT_FALSE(s.get_pvt_sample(in, 5.1, GNSS_RECEIVER_1).position.valid);

    // One bit is cleared in each record: 0x10 for the position, 0x20 for the velocity. 0x1F is
    // therefore enough for a position but not for a velocity.
    in.gnss_pos_llh[1].samples[0].second.valid_flags = 0x0F;
    in.gnss_vel_ned[1].samples[0].second.valid_flags = 0x1F;
    pvt = s.get_pvt_sample(in, 5.1, GNSS_RECEIVER_2);
    EXPECT_FALSE(pvt.position.valid);
    // An invalid position still carries its converted numbers, so callers have to check the flag.
    EXPECT_DOUBLE_EQ(pvt.position.latitude, 10.0 * 0.017453292519943295);
    EXPECT_FALSE(pvt.velocity.valid);
}

// Only the ECEF series are filled, so the position is converted to latitude and longitude first,
// and the velocity is then turned about that place.
TEST(Pvt, EcefVelocityIsTurnedIntoNorthEastDown) {
    TestSimulation s;
    ZEB_Data in;
    zeb::data_gnss::PosEcef p;
    p.x = {6378137.0, 0.0, 0.0};
    p.x_accuracy = 2.0f;
    p.valid_flags = 0x3;
    zeb::data_gnss::VelEcef v;
    v.v = {0.0f, 0.0f, 5.0f};  // along z: north at 0°, 0°
    v.v_accuracy = 0.1f;
    v.valid_flags = 0x3;
    in.gnss_pos_ecef[0].add_entry(1.0, p);
    in.gnss_pos_ecef[0].add_entry(1.2, p);
    in.gnss_vel_ecef[0].add_entry(1.0, v);
    in.gnss_vel_ecef[0].add_entry(1.2, v);
    const Gnss::Pvt pvt = s.get_pvt_sample(in, 1.1, GNSS_RECEIVER_1);
    EXPECT_TRUE(pvt.position.valid);
    EXPECT_NEAR(pvt.position.latitude, 0.0, 1e-12);
    EXPECT_EQ(pvt.position.sigma, Vector3(2.0));
    EXPECT_NEAR(pvt.velocity.value[0], 5.0, 1e-6);
    EXPECT_NEAR(pvt.velocity.value[2], 0.0, 1e-6);
    EXPECT_TRUE(pvt.velocity.valid);
}

// A receiver without a fix records its position with the flags clear: a velocity recorded in
// ECEF cannot be turned into north-east-down about it, whatever the velocity's own flags say.
TEST(Pvt, NoEcefVelocityIsTurnedAboutAPositionWithoutAFix) {
    TestSimulation s;
    ZEB_Data in;
    zeb::data_gnss::PosEcef p;  // no fix: zeros, flags clear
    zeb::data_gnss::VelEcef v;
    v.v = {0.0f, 0.0f, 5.0f};
    v.v_accuracy = 0.1f;
    // These flags made the velocity valid in the test before, so the refusal here comes from the
    // position.
    v.valid_flags = 0x3;
    for (double t : {1.0, 1.2}) {
        in.gnss_pos_ecef[0].add_entry(t, p);
        in.gnss_vel_ecef[0].add_entry(t, v);
    }
    const Gnss::Pvt pvt = s.get_pvt_sample(in, 1.1, GNSS_RECEIVER_1);
    EXPECT_EQ(pvt.time.ns, 1'000'000'000);
    EXPECT_FALSE(pvt.position.valid);
    EXPECT_FALSE(pvt.velocity.valid);
}

// Set flags over numbers that are not finite (a damaged record) vouch for nothing.
TEST(Pvt, NumbersThatAreNotFiniteAreInvalidWhateverTheFlags) {
    // The flags are those that the flag test above accepts. One bad component, the height or the
    // second velocity axis, is enough to refuse the whole vector.
    TestSimulation s;
    ZEB_Data in;
    zeb::data_gnss::PosLlh p;
    p.latitude = 10.0;
    p.longitude = 20.0;
    p.ellipsoid_height = std::numeric_limits<double>::infinity();
    p.horizontal_accuracy = 1.5f;
    p.vertical_accuracy = 2.5f;
    p.valid_flags = 0x1F;
    zeb::data_gnss::VelNed v;
    v.v = {1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f};
    v.speed_accuracy = 0.2f;
    v.valid_flags = 0x3F;
    for (double t : {5.0, 5.2}) {
        in.gnss_pos_llh[0].add_entry(t, p);
        in.gnss_vel_ned[0].add_entry(t, v);
    }
    const Gnss::Pvt pvt = s.get_pvt_sample(in, 5.1, GNSS_RECEIVER_1);
    // The record is still found and its time reported; only its contents are refused.
    EXPECT_EQ(pvt.time.ns, 5'000'000'000);
    EXPECT_FALSE(pvt.position.valid);
    EXPECT_FALSE(pvt.velocity.valid);
}

}  // namespace
}  // namespace brantel_dev
