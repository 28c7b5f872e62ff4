// One simulation step: clock pairing, the aiding gates and queues, the GNSS fallback and the
// slow inputs. Given a simulation positioned at a recorded time, when it steps, then the
// filter's input rings hold what the rules let through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/brantel_dev/adapter/test_simulation.h"

namespace brantel_dev {
namespace {

using Navigation::Vector3;
using testing::recording_start_s;
using testing::TestSimulation;

class Step : public ::testing::Test {
  protected:
    void SetUp() override {
        s.initialize();
        s.step_period = 0.01;
        s.nav_filter.reset_requested = 0;  // no staged reset: the clock fit set here stays
        s.current_time = recording_start_s + 1.0;
    }

    void step(int n = 1) {
        for (int k = 0; k < n; ++k) s.step(in, out);
    }

    const SensorInput& live() const { return s.nav_filter.live; }

    zeb::commands_aiding::PosLlh llh(double ns_of_arrival_offset, std::uint16_t flags = 7,
                                     std::uint8_t frame = 0) const {
        zeb::commands_aiding::PosLlh p;
        p.time.timebase = 3;
        p.time.nanoseconds = static_cast<std::uint64_t>(ns_of_arrival_offset);
        p.frame_id = frame;
        p.latitude = 48;
        p.longitude = 11;
        p.valid_flags = flags;
        return p;
    }

    void add_fix(int receiver, double key, std::uint16_t position_flags,
                 std::uint16_t velocity_flags) {
        zeb::data_gnss::PosLlh p;
        p.latitude = 48;
        p.longitude = 11;
        p.valid_flags = position_flags;
        zeb::data_gnss::VelNed v;
        v.v = {1.0f, 0.0f, 0.0f};
        v.valid_flags = velocity_flags;
        in.gnss_pos_llh[receiver].add_entry(key, p);
        in.gnss_vel_ned[receiver].add_entry(key, v);
    }

    // Steps n times and returns the stamps that `last` took on, in order; `on_queued` checks
    // the queue right after each change.
    template <class OnQueued>
    std::vector<std::int64_t> step_and_watch(const Navigation::Timestamp& last, int n,
                                             OnQueued on_queued) {
        std::vector<std::int64_t> stamps;
        for (int k = 0; k < n; ++k) {
            const std::int64_t before = last.ns;
            step();
            if (last.ns == before) continue;
            stamps.push_back(last.ns);
            on_queued();
        }
        return stamps;
    }

    TestSimulation s;
    ZEB_Data in, out;
};

TEST_F(Step, PairsTheClocksWhenTheRecordedGpsTimeMoves) {
    testing::fill_recording(in, 3.0);
    step(3);
    const TimeSyncRing& ring = s.nav_filter.time_sync_ring;
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring.at(0).internal_ns, 0);
    EXPECT_EQ(ring.at(1).internal_ns, 10'000'000);
    EXPECT_EQ(ring.at(1).gps_ns - ring.at(0).gps_ns, 10'000'000);
    EXPECT_EQ(s.step_index, 3);
}

TEST_F(Step, ExternalPositionsAreSpacedByMoreThan250Ms) {
    // A sample at every step, stamped on arrival with the previous step's internal time.
    for (int k = 0; k < 100; ++k)
        in.aiding_pos_llh.add_entry(recording_start_s + 0.5 + 0.01 * k, llh(0));
    std::vector<std::int64_t> queued;
    for (int k = 0; k < 60; ++k) {
        const std::int64_t before = s.last_llh_position_stamp.ns;
        step();
        if (s.last_llh_position_stamp.ns != before) {
            queued.push_back(s.last_llh_position_stamp.ns);
            EXPECT_EQ(live().position_inputs.back().sample.source_id, 1);  // frame 0 becomes 1
        }
    }
    EXPECT_EQ(queued, (std::vector<std::int64_t>{260'000'000, 520'000'000}));
}

TEST_F(Step, AnExternalSampleGoingBackIsQueuedAtOnce) {
    for (int k = 0; k < 60; ++k)
        in.aiding_pos_llh.add_entry(recording_start_s + 0.5 + 0.01 * k, llh(0));
    s.last_llh_position_stamp.ns = 10'000'000'000;  // the last one was later than this sample
    step();
    EXPECT_EQ(live().position_inputs.size(), 1u);
    step();  // 10 ms newer than the one just queued: too close
    EXPECT_EQ(live().position_inputs.size(), 1u);
    s.last_llh_position_stamp.ns = 10'000'000'000;
    step();
    EXPECT_EQ(live().position_inputs.size(), 2u);
}

TEST_F(Step, NoPositionOrVelocityIsQueuedDuringTheOutage) {
    s.gnss_outage_enabled = true;
    s.gnss_outage_start = recording_start_s + 0.5;
    s.gnss_outage_stop = recording_start_s + 2.0;
    s.nav_filter.clock_fit.valid = 1;
    for (int k = 0; k < 50; ++k)
        in.aiding_pos_llh.add_entry(recording_start_s + 0.5 + 0.01 * k, llh(0));
    testing::fill_recording(in, 2.0);
    step(10);
    EXPECT_EQ(live().position_inputs.size(), 0u);
    EXPECT_EQ(live().velocity_inputs.size(), 0u);
    EXPECT_EQ(live().pressure_inputs.size(), 1u);  // the slow inputs continue
}

TEST_F(Step, GnssFallbackWaitsForAValidClockFit) {
    add_fix(0, recording_start_s + 0.8, 0x1F, 0x3F);
    add_fix(0, recording_start_s + 1.0, 0x1F, 0x3F);
    step();
    EXPECT_EQ(live().position_inputs.size(), 0u);
    s.nav_filter.clock_fit.valid = 1;
    step();
    ASSERT_EQ(live().position_inputs.size(), 1u);
    ASSERT_EQ(live().velocity_inputs.size(), 1u);
    const auto& queued = live().position_inputs.back();
    EXPECT_EQ(queued.queue_time_ns, 10'000'000);
    EXPECT_EQ(queued.sample.kind, 1);
    EXPECT_TRUE(queued.sample.value.valid);
    // Identity clock: the PVT's own GPS nanoseconds.
    EXPECT_EQ(queued.sample.time.ns, static_cast<std::int64_t>((recording_start_s + 0.8) * 1e9));
    step();  // the same PVT is not queued twice
    EXPECT_EQ(live().position_inputs.size(), 1u);
}

TEST_F(Step, GnssFallbackQueuesOnlyWhatTheReceiverMarksValid) {
    s.nav_filter.clock_fit.valid = 1;
    add_fix(0, recording_start_s + 0.8, 0x1F, 0x1F);  // velocity without its accuracy bits
    add_fix(0, recording_start_s + 1.0, 0x1F, 0x3F);
    step();
    EXPECT_EQ(live().position_inputs.size(), 1u);
    EXPECT_EQ(live().velocity_inputs.size(), 0u);
}

TEST_F(Step, AnInvalidNewerFourthReceiverSampleIsNotQueued) {
    s.nav_filter.clock_fit.valid = 1;
    add_fix(0, recording_start_s + 0.8, 0x0F, 0x1F);
    add_fix(0, recording_start_s + 1.0, 0x0F, 0x1F);
    add_fix(3, recording_start_s + 0.8, 0x01, 0x01);
    add_fix(3, recording_start_s + 1.0, 0x01, 0x01);
    add_fix(2, recording_start_s + 0.8, 0x1F, 0x3F);  // the third receiver is never asked
    add_fix(2, recording_start_s + 1.0, 0x1F, 0x3F);
    step();
    EXPECT_EQ(live().position_inputs.size(), 0u);
    EXPECT_EQ(live().velocity_inputs.size(), 0u);
}

// A receiver 1 that has fallen silent leaves its last fix in the recording's series; the
// second receiver stands in for it only then, not for a receiver 1 at a slower rate.
struct SilenceCase {
    const char* name;
    double receiver_1_last_fix_s;  // before the second receiver's newest
    bool receiver_2_fixed;
    double queued_latitude_deg;  // 48: receiver 1's fix, 49: receiver 2's
};

class ReceiverTwoStandsIn : public Step, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(ReceiverTwoStandsIn, OnlyForASilentReceiverOne) {
    const SilenceCase& c = GetParam();
    s.nav_filter.clock_fit.valid = 1;
    const double newest = recording_start_s + 0.8;
    const auto fix = [&](int receiver, double key, double latitude, std::uint16_t flags) {
        zeb::data_gnss::PosLlh p;
        p.latitude = latitude;
        p.longitude = 11;
        p.valid_flags = flags;
        in.gnss_pos_llh[receiver].add_entry(key, p);
    };
    // The fix after the silence keeps the last one before it in the series' reach.
    fix(0, newest - c.receiver_1_last_fix_s, 48.0, 0x1F);
    fix(0, newest + 0.2, 48.0, 0x1F);
    fix(1, newest, 49.0, c.receiver_2_fixed ? 0x1F : 0x01);
    fix(1, newest + 0.2, 49.0, c.receiver_2_fixed ? 0x1F : 0x01);
    step();
    ASSERT_EQ(live().position_inputs.size(), 1u);
    EXPECT_NEAR(live().position_inputs.back().sample.value.latitude * 180.0 / 3.141592653589793,
                c.queued_latitude_deg, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Step, ReceiverTwoStandsIn,
    ::testing::Values(SilenceCase{"receiver_1_silent_for_3_s", 3.0, true, 49.0},
                      SilenceCase{"receiver_1_at_1_hz_beside_5_hz", 1.0, true, 48.0},
                      SilenceCase{"receiver_1_just_within_2_s", 1.9, true, 48.0},
                      SilenceCase{"receiver_2_without_a_fix", 3.0, false, 48.0}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

TEST_F(Step, GnssSamplesCarryTheirAntennaFrameWithItsConfiguredLeverArm) {
    nlohmann::json settings;
    settings["Sensor Configuration"]["GNSS Antenna 1"] = {1.0, 0.0, 0.0};
    settings["Sensor Configuration"]["GNSS Antenna 2"] = {0.0, -1.0, 0.0};
    s.apply_settings(settings);
    s.nav_filter.reset_requested = 0;
    s.step_period = 0.01;
    s.nav_filter.clock_fit.valid = 1;
    add_fix(0, recording_start_s + 0.8, 0x1F, 0x3F);
    add_fix(0, recording_start_s + 1.0, 0x1F, 0x3F);
    step();
    ASSERT_EQ(live().position_inputs.size(), 1u);
    const std::uint8_t frame = live().position_inputs.back().sample.source_id;
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(live().velocity_inputs.back().sample.source_id, 2);
    const AidingFrame& arm = s.nav_filter.configured.aiding_frames[frame - 1];
    EXPECT_EQ(arm.id, frame);
    EXPECT_EQ(arm.translation[0], 1.0f);
    EXPECT_EQ(arm.translation[1], 0.0f);

    // The second receiver's samples go to the second antenna's frame.
    TestSimulation t;
    t.apply_settings(settings);
    t.nav_filter.reset_requested = 0;
    t.step_period = 0.01;
    t.nav_filter.clock_fit.valid = 1;
    t.current_time = s.current_time - 0.01;
    ZEB_Data second;
    zeb::data_gnss::PosLlh p;
    p.latitude = 48;
    p.valid_flags = 0x1F;
    second.gnss_pos_llh[1].add_entry(recording_start_s + 0.8, p);
    second.gnss_pos_llh[1].add_entry(recording_start_s + 1.0, p);
    t.step(second, out);
    ASSERT_EQ(t.nav_filter.live.position_inputs.size(), 1u);
    EXPECT_EQ(t.nav_filter.live.position_inputs.back().sample.source_id, 3);
    EXPECT_EQ(t.nav_filter.configured.aiding_frames[2].translation[1], -1.0f);
}

TEST_F(Step, PressureAndMagnetometerEveryTwentiethStepFromTheFirst) {
    step(21);
    // Steps 0 and 20 queued; the epoch hand-over at step 20 took both and emptied the ring.
    const SensorInput& epoch = s.nav_filter.epoch_input;
    ASSERT_EQ(epoch.pressure_inputs.size(), 2u);
    EXPECT_EQ(epoch.pressure_inputs.at(0).sample.time.ns, 0);
    EXPECT_EQ(epoch.pressure_inputs.at(1).sample.time.ns, 200'000'000);
    EXPECT_EQ(epoch.magnetometer_inputs.size(), 2u);
    EXPECT_FALSE(epoch.pressure_inputs.at(1).sample.value.valid);  // queued valid or not
    EXPECT_EQ(live().pressure_inputs.size(), 0u);
    step(19);
    EXPECT_EQ(live().pressure_inputs.size(), 0u);
    step();
    EXPECT_EQ(s.nav_filter.epoch_input.pressure_inputs.size(), 1u);
    EXPECT_EQ(s.nav_filter.epoch_input.pressure_inputs.at(0).sample.time.ns, 400'000'000);
}

TEST_F(Step, HeadingSamplesAreSpacedAndNotQueuedWhenGoingBack) {
    zeb::commands_aiding::HeadingTrue h;
    h.time.timebase = 3;  // stamped on arrival with the previous step's internal time
    h.frame_id = 2;
    h.heading = 0.5f;
    h.uncertainty = 0.01f;
    h.valid_flags = 1;
    for (int k = 0; k < 100; ++k)
        in.aiding_heading_true.add_entry(recording_start_s + 0.5 + 0.01 * k, h);
    const std::vector<std::int64_t> queued = step_and_watch(s.last_heading_stamp, 60, [this] {
        const QueuedHeading& q = live().heading_inputs.back();
        EXPECT_EQ(q.sample.time.ns, s.last_heading_stamp.ns);
        EXPECT_EQ(q.queue_time_ns, (s.step_index - 1) * 10'000'000);
        EXPECT_EQ(q.sample.source_id, 2);
        EXPECT_FLOAT_EQ(static_cast<float>(q.sample.value.heading), 0.5f);
    });
    // Stamps up to 250 ms past the last one are refused: 0, then 260 ms, then 520 ms.
    EXPECT_EQ(queued, (std::vector<std::int64_t>{260'000'000, 520'000'000}));

    // Unlike an external position, a heading whose time goes back is refused too.
    s.last_heading_stamp.ns = 10'000'000'000;
    EXPECT_TRUE(step_and_watch(s.last_heading_stamp, 30, [] {}).empty());
}

TEST_F(Step, VehicleVelocitySamplesAreValidSpacedAndNotQueuedWhenGoingBack) {
    zeb::commands_aiding::VelNed v;
    v.time.timebase = 3;
    v.frame_id = 9;
    v.velocity = {2.0f, 0.0f, 0.0f};
    v.uncertainty = {0.05f, 0.05f, 0.05f};
    // One sample per step, read at the step's own time (no aiding delay); those of steps 30 to
    // 59 carry no valid flag.
    for (int k = 0; k < 100; ++k) {
        v.valid_flags = k < 30 || k >= 60 ? 1 : 0;
        in.aiding_vel_body_frame.add_entry(recording_start_s + 1.0 + 0.01 * k, v);
    }
    const std::vector<std::int64_t> queued =
        step_and_watch(s.last_vehicle_velocity_stamp, 60, [this] {
            const QueuedVector& q = live().vehicle_velocity_inputs.back();
            EXPECT_EQ(q.sample.time.ns, s.last_vehicle_velocity_stamp.ns);
            EXPECT_EQ(q.sample.source_id, 9);
            EXPECT_EQ(q.sample.kind, 42);
            EXPECT_DOUBLE_EQ(q.sample.value.value[0], 2.0);
        });
    // 260 ms is the first stamp more than 250 ms past 0; 520 ms would be next, but not valid.
    EXPECT_EQ(queued, (std::vector<std::int64_t>{260'000'000}));

    // Valid again, but older than the last one queued: refused.
    s.last_vehicle_velocity_stamp.ns = 10'000'000'000;
    EXPECT_TRUE(step_and_watch(s.last_vehicle_velocity_stamp, 30, [] {}).empty());
}

TEST_F(Step, ClearsTheConditionedImuSwitchBeforeTheFilterStep) {
    s.nav_filter.configured.use_conditioned_imu = 1;
    step();
    EXPECT_EQ(s.nav_filter.configured.use_conditioned_imu, 0);
}

}  // namespace
}  // namespace brantel_dev
