// The recorded input as the adapter hands it to the filter: fallback series, unit conversions,
// user biases, echo timebases, the odometer's time mapping, receiver solutions and the
// external time. Expected values are worked by hand from the recorded numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"
#include "support/case_name.h"

namespace input_sample_accessors_test {

using case_name::PrintTo;

constexpr double week_start_s = 2300.0 * 604800.0;
// Comes to 1,391,385,600 s. Being a whole number, it can be cast to an integer and multiplied by
// 1'000'000'000 to give exact nanosecond stamps.
constexpr double t0 = week_start_s + 345600.0;
constexpr double g = 9.80665;

// Makes the accessors and the state they read public, so that a test can set the clock, the step,
// the biases and the filter's solution by hand and call one accessor on its own, without running
// the filter. The members must stay at least protected in BrantelSimulation for these
// using-declarations to compile.
class Accessors : public BrantelSimulation {
  public:
    using BrantelSimulation::clock_model;
    using BrantelSimulation::filter_;
    using BrantelSimulation::get_aiding_llh_pos_sample;
    using BrantelSimulation::get_aiding_ned_vel_sample;
    using BrantelSimulation::get_external_time;
    using BrantelSimulation::get_head_sample;
    using BrantelSimulation::get_imu_sample;
    using BrantelSimulation::get_odom_sample;
    using BrantelSimulation::get_pvt_sample;
    using BrantelSimulation::get_veh_vel_sample;
    using BrantelSimulation::previous_imu_time;
    using BrantelSimulation::settings_values;
    using BrantelSimulation::sim_time;
    using BrantelSimulation::time_step;
};

// Given an adapter at 100 Hz steps whose previous IMU request was `gap_s` ago (0: none yet).
std::unique_ptr<Accessors> adapter_at(double t, double gap_s) {
    auto a = std::make_unique<Accessors>();
    a->initialize();
    a->time_step = 0.01;
    a->sim_time = t;
    // With 0.0 stored, get_imu_sample takes the nominal step as its interval; otherwise the gap is
    // t − previous_imu_time.
    a->previous_imu_time = gap_s > 0 ? t - gap_s : 0.0;
    return a;
}

struct ImuCase {
    const char* name;
    bool deltas;  // delta-theta and delta-v recorded besides the scaled series
    double gap_s;
    double rate_x;   // rad/s expected
    double accel_z;  // m/s² expected
    // The gap in whole milliseconds, or the 10-ms step when nothing was requested before.
    double dt;
};

class ImuInput : public ::testing::TestWithParam<ImuCase> {};

// Recorded: scaled gyro 0.1 rad/s, scaled accel −1 g; delta-theta 0.002 rad, delta-v −0.02 g·s.
TEST_P(ImuInput, ConvertsUnitsRescalesGapsAndSubtractsUserBiases) {
    const ImuCase c = GetParam();
    ZEB_Data in;
    // The request at t0 + 0.5 falls between two entries of equal value, so only the stamp checked
    // below shows that the earlier one was taken.
    for (double t : {t0, t0 + 1.0}) {
        in.scaled_gyro.add_entry(t, {{0.1F, 0.0F, 0.0F}});
        in.scaled_accel.add_entry(t, {{0.0F, 0.0F, -1.0F}});
        // The scaled series is filled in either way, so the delta case proves precedence and not a
        // mere fallback.
        if (c.deltas) {
            in.delta_theta.add_entry(t, {{0.002F, 0.0F, 0.0F}});
            in.delta_velocity.add_entry(t, {{0.0F, 0.0F, -0.02F}});
        }
    }
    auto a = adapter_at(t0 + 0.5, c.gap_s);
    // Biases are in the units of the result and come off last: at a 20-ms gap 0.1 · 0.5 − 0.01 =
    // 0.04, where subtracting before the halving would give 0.045.
    a->settings_values.user_gyro_bias = Navigation::Vector3(0.01, 0.0, 0.0);
    a->settings_values.user_accel_bias = Navigation::Vector3(0.0, 0.0, 0.5);

    const Navigation::ImuSample s = a->get_imu_sample(in, a->sim_time);
    EXPECT_TRUE(s.angular_rate.valid);
    EXPECT_TRUE(s.acceleration.valid);
    // The tolerance covers the float records: 0.1F is off by about 1.5e-9, and 0.002F divided by
    // 0.01 by about 9.5e-9, just inside 1e-8.
    EXPECT_NEAR(s.angular_rate.value[0], c.rate_x, 1e-8);
    EXPECT_NEAR(s.acceleration.value[2], c.accel_z, 1e-6);
    // Near t0 doubles lie about 2.4e-7 s apart, so the raw difference of two times could not match
    // 0.02 this closely; the rounding to whole milliseconds makes it possible.
    EXPECT_DOUBLE_EQ(s.dt, c.dt);
    EXPECT_EQ(s.time.ns, static_cast<std::int64_t>(t0) * 1'000'000'000LL);
    // The request stores its time and the next one measures its gap from there, so an extra call
    // between two steps would change dt and the rescaling of the next sample.
    EXPECT_EQ(a->previous_imu_time, a->sim_time);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImuInput,
    ::testing::Values(
        // 0.1 − 0.01; −g − 0.5.
        ImuCase{"scaled_first_request", false, 0.0, 0.09, -g - 0.5, 0.01},
        ImuCase{"scaled_one_step", false, 0.01, 0.09, -g - 0.5, 0.01},
        // A 20-ms gap halves the rescaled readings: 0.05 − 0.01; −g/2 − 0.5.
        ImuCase{"scaled_20ms_gap", false, 0.02, 0.04, -g / 2 - 0.5, 0.02},
        // 19.6 ms is taken to whole milliseconds: 20 ms.
        ImuCase{"scaled_gap_rounded", false, 0.0196, 0.04, -g / 2 - 0.5, 0.02},
        // Deltas win and are not rescaled: 0.002/0.01 − 0.01; −0.02·g/0.01 − 0.5.
        ImuCase{"deltas_first", true, 0.02, 0.19, -2.0 * g - 0.5, 0.02}),
    case_name::ByName());

// The biases are subtracted even from an empty reading, 0 − 0.03 = −0.03, so a caller has to look
// at the valid flags before using the numbers. The parameterised cases run as Cases/ImuInput,
// which keeps this plain TEST apart from their fixture.
TEST(ImuInput, NothingRecordedLeavesOnlyTheNegatedBiases) {
    ZEB_Data in;
    auto a = adapter_at(t0, 0.0);
    a->settings_values.user_gyro_bias = Navigation::Vector3(0.01, 0.02, 0.03);
    const Navigation::ImuSample s = a->get_imu_sample(in, a->sim_time);
    EXPECT_FALSE(s.angular_rate.valid);
    EXPECT_FALSE(s.acceleration.valid);
    EXPECT_EQ(s.angular_rate.value[2], -0.03);
}

// Time and value are judged separately: the internal and GPS rows have a valid stamp and set
// flags, yet their value is expected invalid.
struct EchoCase {
    const char* name;
    std::uint8_t timebase;
    std::uint16_t valid_flags;
    bool time_valid;
    std::int64_t time_ns;  // expected local time
    bool value_valid;
};

class EchoTimebase : public ::testing::TestWithParam<EchoCase> {};

// The filter's solution time is 50 s; the echo's stamp carries 2 s (timebase 1 or 3). The
// clock model is not fitted, so a GPS-stamped echo is never usable yet.
TEST_P(EchoTimebase, HeadingAndVehicleVelocityFollowTheTable) {
    const EchoCase c = GetParam();
    ZEB_Data in;
    zeb::commands_aiding::HeadingTrue heading;
    // The same 2 s is a point in time under timebase 1 and an age under timebase 3.
    heading.time = zeb::Time{c.timebase, 1, 2'000'000'000ULL};
    heading.frame_id = 4;
    heading.heading = 1.25F;
    heading.uncertainty = 0.5F;
    heading.valid_flags = c.valid_flags;
    zeb::commands_aiding::VelNed velocity;
    velocity.time = heading.time;
    velocity.frame_id = 7;
    velocity.velocity = {1.0F, -2.0F, 0.5F};
    velocity.uncertainty = {0.1F, 0.2F, 0.25F};
    velocity.valid_flags = c.valid_flags;
    for (double t : {t0, t0 + 1.0}) {
        in.aiding_heading_true.add_entry(t, heading);
        in.aiding_vel_body_frame.add_entry(t, velocity);
    }
    auto a = adapter_at(t0 + 0.5, 0.0);
    // Written directly, since no filter step runs here to advance it; the arrival rows count back
    // from this value.
    a->filter_.solution.time = 50'000'000'000LL;

    const auto h = a->get_head_sample(in, a->sim_time);
    EXPECT_EQ(h.source_id, 4);
    EXPECT_EQ(h.kind, 0);
    EXPECT_EQ(h.value.heading, 1.25);
    EXPECT_EQ(h.value.sigma, 0.5);
    EXPECT_EQ(h.value.valid, c.value_valid);
    EXPECT_EQ(h.time.valid, c.time_valid);
    // A GPS stamp passes through the clock model, which has no fit here, so no particular local
    // time is required of it.
    if (c.time_valid && c.timebase != 2) {
        EXPECT_EQ(h.time.ns, c.time_ns);
    }

    const auto v = a->get_veh_vel_sample(in, a->sim_time);
    EXPECT_EQ(v.source_id, 7);
    EXPECT_EQ(v.value.value[1], -2.0);
    EXPECT_EQ(v.value.sigma[2], 0.25);
    EXPECT_EQ(v.value.valid, c.value_valid);
    EXPECT_EQ(v.time.valid, c.time_valid);
    // Checked in every row, the invalid ones included: both accessors must turn one stamp into the
    // same local time.
    EXPECT_EQ(v.time.ns, h.time.ns);
}

INSTANTIATE_TEST_SUITE_P(Cases, EchoTimebase,
                         ::testing::Values(EchoCase{"internal", 1, 1, true, 2'000'000'000LL, false},
                                           EchoCase{"gps_unfitted_clock", 2, 1, true, 0, false},
                                           // Time of arrival: 50 s − 2 s.
                                           EchoCase{"arrival", 3, 1, true, 48'000'000'000LL, true},
                                           EchoCase{"arrival_flags_clear", 3, 0, true,
                                                    48'000'000'000LL, false},
                                           EchoCase{"unknown_timebase", 9, 1, false, 0, false}),
                         case_name::ByName());

// Position and NED velocity echoes take no internal-reference time.
TEST(EchoTimebase, PositionAndNedVelocityRefuseTheInternalTimebase) {
    ZEB_Data in;
    zeb::commands_aiding::PosLlh position;
    // Timebase 1 gives heading and vehicle velocity a valid time in the table above, so the
    // refusal belongs to these two accessors.
    position.time = zeb::Time{1, 1, 2'000'000'000ULL};
    position.latitude = 45.0;
    position.longitude = -90.0;
    position.height = 120.0;
    zeb::commands_aiding::VelNed velocity;
    velocity.time = position.time;
    for (double t : {t0, t0 + 1.0}) {
        in.aiding_pos_llh.add_entry(t, position);
        in.aiding_vel_ned.add_entry(t, velocity);
    }
    auto a = adapter_at(t0 + 0.5, 0.0);
    const auto p = a->get_aiding_llh_pos_sample(in, a->sim_time);
    EXPECT_FALSE(p.time.valid);
    EXPECT_FALSE(p.value.valid);
    // Degrees are turned into radians even for a refused sample, 45° to π/4; only the flags tell
    // that it must not be used.
    EXPECT_NEAR(p.value.latitude, std::numbers::pi / 4, 1e-15);
    EXPECT_NEAR(p.value.longitude, -std::numbers::pi / 2, 1e-15);
    EXPECT_EQ(p.value.height, 120.0);
    EXPECT_FALSE(a->get_aiding_ned_vel_sample(in, a->sim_time).time.valid);
}

TEST(OdometerInput, IsMappedToLocalTimeAndValidByItsFlags) {
    ZEB_Data in;
    zeb::data_sensor::OdometerData d;
    d.speed = 12.5F;
    d.uncertainty = 0.25F;
    d.valid_flags = 1;
    in.odometer_data.add_entry(t0, d);
    d.valid_flags = 0;
    // The request at t0 + 0.15 reaches this entry with its flag cleared; the third one leaves an
    // entry after that request.
    in.odometer_data.add_entry(t0 + 0.1, d);
    in.odometer_data.add_entry(t0 + 0.2, d);
    auto a = adapter_at(t0 + 0.05, 0.0);
    const auto first = a->get_odom_sample(in, a->sim_time);
    EXPECT_EQ(first.source_id, 10);
    EXPECT_EQ(first.kind, 6);
    EXPECT_EQ(first.value.value, 12.5);
    EXPECT_EQ(first.value.sigma, 0.25);
    EXPECT_TRUE(first.value.valid);
    const auto gps_ns = static_cast<std::int64_t>(t0) * 1'000'000'000LL;
    // The expected time comes from the adapter's own clock model, so this checks that the entry's
    // GPS stamp is mapped, not what the mapping yields.
    EXPECT_EQ(first.time.ns, a->clock_model.to_local_time(gps_ns));
    EXPECT_FALSE(a->get_odom_sample(in, t0 + 0.15).value.valid);
}

TEST(ReceiverInput, PvtTakesTheLlhAndNedSeriesWithTheirFlags) {
    ZEB_Data in;
    zeb::data_gnss::PosLlh p;
    p.latitude = 30.0;
    p.longitude = 60.0;
    p.ellipsoid_height = 10.0;
    p.horizontal_accuracy = 1.5F;
    p.vertical_accuracy = 3.0F;
    p.valid_flags = 0x1F;
    zeb::data_gnss::VelNed v;
    v.v = {1.0F, 2.0F, -0.5F};
    v.speed_accuracy = 0.2F;
    v.valid_flags = 0x3F;
    for (double t : {t0, t0 + 0.2}) {
        in.gnss_pos_llh[1].add_entry(t, p);
        in.gnss_vel_ned[1].add_entry(t, v);
    }
    auto a = adapter_at(t0 + 0.1, 0.0);
    const Gnss::Pvt pvt = a->get_pvt_sample(in, a->sim_time, static_cast<GNSSID>(1));
    EXPECT_NEAR(pvt.position.latitude, std::numbers::pi / 6, 1e-15);
    EXPECT_NEAR(pvt.position.longitude, std::numbers::pi / 3, 1e-15);
    EXPECT_EQ(pvt.position.height, 10.0);
    // The horizontal accuracy is expected in component 0 and the vertical one in component 2.
    EXPECT_EQ(pvt.position.sigma[0], 1.5);
    EXPECT_EQ(pvt.position.sigma[2], 3.0);
    EXPECT_TRUE(pvt.position.valid);
    EXPECT_EQ(pvt.velocity.value[2], -0.5);
    EXPECT_NEAR(pvt.velocity.sigma[1], 0.2, 1e-7);
    EXPECT_TRUE(pvt.velocity.valid);
    EXPECT_EQ(pvt.time.ns, static_cast<std::int64_t>(t0) * 1'000'000'000LL);
    // Receiver 0 recorded nothing.
    EXPECT_FALSE(a->get_pvt_sample(in, a->sim_time, static_cast<GNSSID>(0)).position.valid);
}

// Set flags over numbers that are not finite (a damaged record) vouch for nothing.
TEST(ReceiverInput, PvtWithNumbersThatAreNotFiniteIsInvalid) {
    ZEB_Data in;
    zeb::data_gnss::PosLlh p;
    p.latitude = 30.0;
    p.longitude = 60.0;
    // One bad field condemns its whole group: only the height is NaN here, and only the second
    // velocity component below is infinite. The other fields equal those of the preceding test, so
    // the non-finite numbers alone explain the invalid results.
    p.ellipsoid_height = std::numeric_limits<double>::quiet_NaN();
    p.horizontal_accuracy = 1.5F;
    p.vertical_accuracy = 3.0F;
    p.valid_flags = 0x1F;
    zeb::data_gnss::VelNed v;
    v.v = {1.0F, std::numeric_limits<float>::infinity(), -0.5F};
    v.speed_accuracy = 0.2F;
    v.valid_flags = 0x3F;
    for (double t : {t0, t0 + 0.2}) {
        in.gnss_pos_llh[1].add_entry(t, p);
        in.gnss_vel_ned[1].add_entry(t, v);
    }
    auto a = adapter_at(t0 + 0.1, 0.0);
    const Gnss::Pvt pvt = a->get_pvt_sample(in, a->sim_time, static_cast<GNSSID>(1));
    EXPECT_FALSE(pvt.position.valid);
    EXPECT_FALSE(pvt.velocity.valid);
}

TEST(ExternalTime, IsTheWeekAndTimeOfWeekInNanoseconds) {
    ZEB_Data in;
    // The result follows the recorded week and time of week, not the time t0 under which the entry
    // is stored, which is 0.25 s earlier.
    in.gps_timestamp.add_entry(t0, {345600.25, 2300, 3});
    in.gps_timestamp.add_entry(t0 + 1.0, {345601.25, 2300, 3});
    auto a = adapter_at(t0 + 0.5, 0.0);
    // 2300 weeks and 345,600.25 s make 1,391,385,600,250,000,000 ns; the sum is formed in
    // double precision, whose spacing there is 256 ns, and lands 128 ns short.
    EXPECT_EQ(a->get_external_time(in, a->sim_time), 1'391'385'600'249'999'872LL);
    // Before the first and at the last stamp there is none.
    EXPECT_EQ(a->get_external_time(in, t0 - 1.0), 0);
    EXPECT_EQ(a->get_external_time(in, t0 + 1.0), 0);
}

}  // namespace input_sample_accessors_test
