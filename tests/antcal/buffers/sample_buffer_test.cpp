/*
 * Checks the sample buffer by pushing hand-made device records and reading back slots, times,
 * converted samples and interval statistics. A run starts with place_first_sensor or
 * place_first_gnss, which leaves no interval behind, and goes on with pushes that return the slot
 * written. The sensor slot feeds push_minor, which builds a minor cycle from that sensor sample
 * and the cycle before it, so the sensor push has to come first. Two tests drive this chain to pin
 * down how many IMU periods a cycle stands for and when an interval is too short.
 */
#include "antcal/buffers/sample_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "antcal/buffers/staging_store.h"

namespace AntCal {
namespace {

// Each axis gets its own multiple so that a mixed-up axis shows: dv 3 becomes {3, 6, 9} and dtheta
// 0.3 becomes {0.3, -0.3, 0.15}.
AntCalDeviceSensor sensor_record(double gps_time, float dv, float dtheta) {
    AntCalDeviceSensor r;
    r.timestamp.week_number = 2300;
    r.timestamp.tow = gps_time - 2300 * 604800.0;
    r.timestamp.valid_flags = 3;
    r.gps_time = gps_time;
    // The 2 ms offset tells the receive time from the sample time: a record at kStart + 0.01 must
    // read back as received at kStart + 0.012.
    r.host_receive_time = gps_time + 0.002;
    r.delta_velocity.delta_velocity = {dv, 2 * dv, 3 * dv};
    r.delta_theta.delta_theta = {dtheta, -dtheta, 0.5f * dtheta};
    r.wait_flags = AntCalDeviceSensor::complete;
    return r;
}

AntCalDeviceGNSS gnss_record(double gps_time, double x) {
    AntCalDeviceGNSS r;
    r.gps_time = gps_time;
    r.pos_ecef.x = {x, 2 * x, 3 * x};
    r.pos_ecef.x_accuracy = 1.5f;
    r.vel_ecef.v = {1.0f, 2.0f, 3.0f};
    r.pos_llh.latitude = 47.5;
    r.vel_ned.heading = 75.0f;
    r.vel_ned.speed_accuracy = 0.25f;
    r.wait_flags = AntCalDeviceGNSS::complete;
    return r;
}

// Start of week 2300 plus 1000 s, about 1.39e9. Doubles of that size lie some 2.4e-7 s apart,
// which is why mean steps are compared to 1e-6 and no closer.
constexpr double kStart = 2300 * 604800.0 + 1000.0;

TEST(AntCalBufferTest, ContainersStartZeroedWithTheirCapacitiesAndWindows) {
    auto buffer = std::make_unique<AntCalBuffer>();
    EXPECT_EQ(buffer->sensor.times.capacity, 4096u);
    EXPECT_EQ(buffer->gnss1.times.capacity, 8u);
    EXPECT_EQ(buffer->gnss2.times.capacity, 8u);
    EXPECT_EQ(buffer->filter.times.capacity, 4096u);
    EXPECT_EQ(buffer->minor.times.capacity, 4096u);
    EXPECT_EQ(buffer->sensor.window.length, 1.0);
    EXPECT_EQ(buffer->gnss1.window.length, 0.0);
    EXPECT_EQ(buffer->minor.window.length, 1.0);
    EXPECT_EQ(buffer->imu_window.length, 4.0);
    EXPECT_EQ(buffer->filter_raw_end, buffer->filter_raw + 4096);
    // The last element of an array stands for the whole of it: if slot 4095 is zero, the zeroing
    // reached the end.
    EXPECT_EQ(buffer->minor.samples[4095].state.pos[2], 0.0);
    EXPECT_EQ(buffer->filter_raw[4095].wait_flags, 0);

    AntCalStagingStore store;
    EXPECT_EQ(store.filter_end, store.filter + 4096);
    EXPECT_EQ(store.sensor[4095].wait_flags, 0);
    EXPECT_EQ(store.gnss2[7].gps_time, 0.0);
    // Running counts map to slots by the remainder: 4097 over 4096 and 9 over 8 both leave 1.
    EXPECT_EQ(AntCalStagingStore::sensor_slot(4097), 1u);
    EXPECT_EQ(AntCalStagingStore::gnss_slot(9), 1u);
}

TEST(AntCalBufferTest, SensorPushesMirrorTheRecordAndMeanWithThePreviousSample) {
    auto buffer = std::make_unique<AntCalBuffer>();
    // The first sample has no predecessor, so it takes slot 0 without adding an interval to the
    // statistics.
    buffer->place_first_sensor(sensor_record(kStart, 1.0f, 0.1f));
    EXPECT_EQ(buffer->sensor.intervals.count, 0u);
    const uint64_t slot = buffer->push_sensor(sensor_record(kStart + 0.01, 3.0f, 0.3f));
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(buffer->sensor_raw[1].ring_index, 1u);
    EXPECT_EQ(buffer->sensor_raw[1].delta_velocity.delta_velocity.y, 6.0f);
    const AntCalSampleTime& t = buffer->sensor.times.data[1];
    EXPECT_EQ(t.time_prev, kStart);
    EXPECT_EQ(t.time, kStart + 0.01);
    EXPECT_EQ(t.time_received, kStart + 0.012);
    const AntCalSampleSensor& s = buffer->sensor.samples[1];
    // The plain increment stays the sample's own, 3 * 3 = 9; the mean with the sample before would
    // be (3 + 9) / 2 = 6 on this axis.
    EXPECT_DOUBLE_EQ(s.delta_velocity[2], 9.0);
    EXPECT_DOUBLE_EQ(s.mean_delta_velocity[0], 2.0);
    // -(0.1 + 0.3) / 2 = -0.2; the tolerance takes up the rounding of the float inputs.
    EXPECT_NEAR(s.mean_delta_theta[1], -0.2, 1e-7);
    EXPECT_EQ(buffer->sensor.intervals.count, 1u);
    EXPECT_NEAR(buffer->sensor.window.stat.mean, 0.01, 1e-6);  // GPS seconds near 1.4e9
}

TEST(AntCalBufferTest, AFilterAttitudeTheDeviceDoesNotVouchForHasNoBoundedUncertainty) {
    // The device's first output pairs with no uncertainty (zeros, flagged invalid); one whose
    // angles are flagged invalid is no attitude either. Only both flagged carry their values.
    struct Case {
        const char* name;
        uint16_t angles_flags, uncertainty_flags;
        bool vouched;
    };
    const Case cases[] = {{"both flagged", 1, 1, true},
                          {"no uncertainty paired", 1, 0, false},
                          {"angles flagged invalid", 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AntCalDeviceFilter r;
        r.euler_angles = {0.1f, -0.2f, 0.5f, c.angles_flags};
        r.euler_angles_uncertainty = {0.01f, 0.01f, 0.02f, c.uncertainty_flags};
        const AntCalSampleFilter s = make_filter_sample(r);
        // The angles are passed on in all three cases, even when flagged invalid. Only the
        // uncertainty tells a reader whether to use them.
        EXPECT_FLOAT_EQ(static_cast<float>(s.euler_angles[2]), 0.5f);
        if (c.vouched) {
            EXPECT_FLOAT_EQ(static_cast<float>(s.euler_angles_uncertainty[2]), 0.02f);
        } else {
            // Infinity and not the paired number: a zero or a small value left here would read as
            // a very certain attitude.
            for (double u : s.euler_angles_uncertainty) EXPECT_TRUE(std::isinf(u));
        }
    }
}

TEST(AntCalBufferTest, TheNinthGnssPushOverwritesSlotZero) {
    auto buffer = std::make_unique<AntCalBuffer>();
    // Receivers are numbered from 0, so 1 fills the gnss2 ring.
    buffer->place_first_gnss(1, gnss_record(kStart, 1.0));
    uint64_t slot = 0;
    for (int k = 1; k <= 8; ++k)
        slot = buffer->push_gnss(1, gnss_record(kStart + 0.2 * k, k + 1.0));
    EXPECT_EQ(slot, 0u);
    // Pushes k = 1 to 7 fill slots 1 to 7 and k = 8 returns to slot 0 with x = 9, so the third
    // axis reads 3 * 9 = 27 and no longer the first record's 3.
    EXPECT_EQ(buffer->gnss2.samples[0].pos_ecef[2], 27.0);
    EXPECT_EQ(buffer->gnss2_raw[0].ring_index, 0u);
    EXPECT_EQ(buffer->gnss2.samples[0].heading, 75.0);
    EXPECT_EQ(buffer->gnss2.samples[0].pos_ecef_accuracy, 1.5);
    // Eight intervals fit in eight slots because each entry keeps its own previous time, so
    // overwriting the first sample loses no interval.
    EXPECT_EQ(buffer->gnss2.window.stat.count, 8u);
    EXPECT_NEAR(buffer->gnss2.window.stat.mean, 0.2, 1e-6);
    EXPECT_EQ(buffer->gnss1.times.count, 0u);  // the other receiver untouched
}

TEST(AntCalBufferTest, AMinorCycleTakesItsSensorsTimeAndIncrementsAndCarriesTheState) {
    auto buffer = std::make_unique<AntCalBuffer>();
    buffer->place_first_sensor(sensor_record(kStart, 1.0f, 0.1f));
    buffer->place_first_minor();
    EXPECT_EQ(buffer->minor.times.count, 1u);
    EXPECT_DOUBLE_EQ(buffer->minor.samples[0].increments.delta_velocity[1], 2.0);  // raw
    // Marks one value in each part of the cycle, to see which the next push carries over and which
    // it clears.
    buffer->minor.samples[0].state.pos[0] = 4.5e6;
    buffer->minor.samples[0].integral.body.delta_theta[2] = 0.25;
    buffer->minor.samples[0].increments.si_delta_theta[0] = 7.0;

    const uint64_t s = buffer->push_sensor(sensor_record(kStart + 0.01, 3.0f, 0.3f));
    // A factor of 1.0 takes the whole sensor step, and true selects the means with the previous
    // sample; the call with 0.5 and false below takes half of the raw increments.
    const uint64_t m = buffer->push_minor(1.0, 0.0, true, s);
    const AntCalSampleMinorCycle& cycle = buffer->minor.samples[m];
    EXPECT_EQ(buffer->minor.times.data[m].time, kStart + 0.01);
    EXPECT_EQ(buffer->minor.times.data[m].time_prev, kStart);
    EXPECT_DOUBLE_EQ(cycle.increments.delta_velocity[0], 2.0);  // mean of 1 and 3
    EXPECT_EQ(cycle.increments.si_delta_theta[0], 0.0);         // first part cleared
    EXPECT_EQ(cycle.state.pos[0], 4.5e6);                       // second part carried
    EXPECT_EQ(cycle.integral.body.delta_theta[2], 0.25);

    // Half a sensor step, raw increments.
    const uint64_t half = buffer->push_minor(0.5, 0.0, false, s);
    // The time lies halfway between the sensor sample's own previous time and its time, not after
    // the cycle before, which already stands at kStart + 0.01. The raw increment 3.0 is halved to
    // 1.5 likewise.
    EXPECT_DOUBLE_EQ(buffer->minor.times.data[half].time, kStart + 0.005);
    EXPECT_DOUBLE_EQ(buffer->minor.samples[half].increments.delta_velocity[0], 1.5);
}

TEST(AntCalBufferTest, AMinorCycleAfterLostSamplesStandsForThemToo) {
    // Given a second of 100-Hz samples, each with the same increments,
    auto buffer = std::make_unique<AntCalBuffer>();
    buffer->place_first_sensor(sensor_record(kStart, 1.0f, 0.1f));
    buffer->place_first_minor();
    double t = kStart;
    // Advances the clock by one step, stores the sensor sample and builds the minor cycle from the
    // slot it went to. The increments stay the same whatever the step, so any scaling seen comes
    // from the period count.
    const auto push = [&](double step) {
        t += step;
        return buffer->push_minor(1.0, 0.0, true,
                                  buffer->push_sensor(sensor_record(t, 1.0f, 0.1f)));
    };
    for (int i = 0; i < 100; ++i) push(0.01);
    // when samples come with jitter, after two lost ones, and after a hole of 5 s,
    struct Case {
        double step;
        double periods;
    };
    const Case cases[] = {{0.0104, 1.0}, {0.0096, 1.0}, {0.01, 1.0},
                          {0.03, 3.0},   {0.01, 1.0},   {5.0, 500.0}};
    // The cases share one buffer and depend on their order: each step enters the mean by which the
    // next ones are judged.
    for (const Case& c : cases) {
        const uint64_t m = push(c.step);
        // then each minor cycle spans the whole periods of its step (by the last second's mean
        // step, which the lost samples lengthen by 2 %), and its increments are those of as many
        // samples.
        const AntCalSampleMinorCycle::Increments& in = buffer->minor.samples[m].increments;
        // For 5 s the bound is 12.5 periods, enough for a mean step near 0.0102 s, which gives
        // about 490. For 1 and 3 periods it is below 0.08, so together with the whole-number check
        // the count must be exact.
        EXPECT_NEAR(in.imu_periods, c.periods, 0.025 * c.periods) << c.step;
        EXPECT_EQ(in.imu_periods, std::round(in.imu_periods)) << c.step;
        EXPECT_NEAR(in.delta_velocity[0], in.imu_periods * 1.0, 1e-6) << c.step;
        EXPECT_NEAR(in.delta_theta[1], in.imu_periods * -0.1, 1e-6) << c.step;
    }
}

TEST(AntCalBufferTest, AnIntervalShortOfThreeQuartersOfTheImuStepIsShortOfItsPace) {
    // Given minor cycles of 100-Hz samples,
    auto buffer = std::make_unique<AntCalBuffer>();
    buffer->place_first_sensor(sensor_record(kStart, 1.0f, 0.1f));
    buffer->place_first_minor();
    // Stops one interval short of kPeriodSamples, so the check inside the loop covers every count
    // that is still too small.
    for (uint64_t i = 1; i < AntCalBuffer::kPeriodSamples; ++i) {
        buffer->push_minor(1.0, 0.0, true,
                           buffer->push_sensor(sensor_record(kStart + 0.01 * i, 1.0f, 0.1f)));
        // while fewer than kPeriodSamples of them tell the pace, nothing is short of it;
        EXPECT_FALSE(buffer->interval_short_of_pace(0.001)) << i;
    }
    // This interval completes the count. The fixed time kStart + 0.1 keeps the 10 ms pace only for
    // ten intervals, so it has to change along with kPeriodSamples.
    buffer->push_minor(1.0, 0.0, true,
                       buffer->push_sensor(sensor_record(kStart + 0.1, 1.0f, 0.1f)));
    // then an interval is short of it below 7.5 ms: a clock stepped back by more than 2.5 ms,
    // or back past the sample before.
    struct Case {
        double interval;
        bool short_of_pace;
    };
    // The first two cases bracket the limit of 0.75 * 0.01 = 0.0075 s by 0.1 ms on either side; a
    // long gap is not short of the pace.
    const Case cases[] = {{0.0076, false}, {0.0074, true}, {0.005, true},
                          {0.0, true},     {-0.02, true},  {0.03, false}};
    for (const Case& c : cases)
        EXPECT_EQ(buffer->interval_short_of_pace(c.interval), c.short_of_pace) << c.interval;
    EXPECT_NEAR(buffer->mean_minor_step(), 0.01, 1e-6);
}

TEST(AntCalBufferTest, BodyIntegralsSumThePreparedIncrements) {
    AntCalSampleMinorCycle cycle{};
    cycle.increments.si_delta_velocity[0] = 1.0;
    cycle.increments.si_delta_theta[1] = 0.5;
    cycle.increments.attitude_dt[8] = 0.01;
    AntCalIntegral::Body body{};
    body_integral_accumulate(body, cycle);
    body_integral_accumulate(body, cycle);
    // Adding the same cycle twice must double each sum. Doubling is exact in binary, so plain
    // equality holds even for 0.01.
    EXPECT_EQ(body.delta_velocity[0], 2.0);
    EXPECT_EQ(body.delta_theta[1], 1.0);
    EXPECT_EQ(body.attitude_dt[8], 0.02);
}

}  // namespace
}  // namespace AntCal
