// The run loop and its outputs: step count, progress and stop rules, the output rows and their
// cadence, a second run, and copies taken in the middle of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "tests/sim/brantel_dev/adapter/test_simulation.h"

namespace brantel_dev {
namespace {

using Navigation::Vector3;
using testing::recording_start_s;
using testing::run_window;
using testing::TestSimulation;

// The series of rows 1 to 17, in row order, by their sample counts.
std::vector<std::uint64_t> filter_row_counts(const ZEB_Data& out) {
    return {out.filter_gps_timestamp.size(),
            out.filter_status.size(),
            out.filter_euler_angles.size(),
            out.filter_euler_angles_uncertainty.size(),
            out.filter_attitude_dcm.size(),
            out.filter_accel_bias.size(),
            out.filter_accel_bias_uncertainty.size(),
            out.filter_gyro_bias.size(),
            out.filter_gyro_bias_uncertainty.size(),
            out.filter_position_llh.size(),
            out.filter_position_llh_uncertainty.size(),
            out.filter_velocity_ned.size(),
            out.filter_velocity_ned_uncertainty.size(),
            out.filter_ecef_pos.size(),
            out.filter_ecef_pos_uncertainty.size(),
            out.filter_ecef_vel.size(),
            out.filter_ecef_vel_uncertainty.size()};
}

class Run : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::fill_recording(in, 6.0);
        s.initialize();
    }

    bool run(const nlohmann::json& settings) {
        s.init_settings(&settings);
        return s.run(in, out, [this](double p) { progress.push_back(p); });
    }

    TestSimulation s;
    ZEB_Data in, out;
    std::vector<double> progress;
};

TEST_F(Run, WritesSeventeenRowsAtTheOutputTimesMarkedInvalidWhileThereIsNoSolution) {
    ASSERT_TRUE(run(run_window(1.0, 3.0)));
    const auto counts = filter_row_counts(out);
    const std::uint64_t n = counts[0];
    EXPECT_GT(n, 60u);
    for (std::uint64_t c : counts) EXPECT_EQ(c, n);
    // The vibration row starts with the first gravity-tilt update, after levelling.
    EXPECT_GT(out.filter_linear_accel.size(), 0u);
    EXPECT_LT(out.filter_linear_accel.size(), n);
    // The copied input groups are there, the filter group only from this run.
    EXPECT_EQ(out.delta_theta.size(), in.delta_theta.size());
    EXPECT_EQ(out.gnss_pos_llh[0].size(), in.gnss_pos_llh[0].size());

    // The time stamp row claims GPS time from the first clock fit on (after the staged reset
    // and the first epoch, about a quarter of a second in), and never loses it again.
    std::uint64_t first_fitted = n;
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto* stamp = out.filter_gps_timestamp.value_at_index(i);
        if (first_fitted == n && stamp->valid_flags == 1) first_fitted = i;
        EXPECT_EQ(stamp->valid_flags, i < first_fitted ? 0 : 1) << i;
        if (i < first_fitted) {
            EXPECT_EQ(stamp->week_number, 0) << i;
        }
    }
    EXPECT_GT(first_fitted, 5u);
    EXPECT_LT(first_fitted, 20u);
    for (std::uint64_t i = 0; i < n; ++i) {
        EXPECT_EQ(out.filter_euler_angles.value_at_index(i)->valid_flags, 0);
        EXPECT_EQ(out.filter_position_llh.value_at_index(i)->valid_flags, 0);
        EXPECT_EQ(out.filter_velocity_ned.value_at_index(i)->valid_flags, 0);
        EXPECT_EQ(out.filter_ecef_pos.value_at_index(i)->valid_flags, 0);
    }
    // Outputs every second step (50 Hz), from the first step on.
    EXPECT_NEAR(out.filter_gps_timestamp.time_at_index(0), recording_start_s + 1.01, 1e-6);
    for (std::uint64_t i = 1; i < n; ++i) {
        const double gap = out.filter_gps_timestamp.time_at_index(i) -
                           out.filter_gps_timestamp.time_at_index(i - 1);
        EXPECT_NEAR(gap, 0.02, 1e-5) << i;
    }
    EXPECT_LE(out.filter_gps_timestamp.time_at_index(n - 1), recording_start_s + 3.0 + 1e-6);
}

TEST_F(Run, OutputTimeIsTheRecordedGpsTimeOnceTheClockIsFitted) {
    ASSERT_TRUE(run(run_window(1.0, 3.0)));
    ASSERT_EQ(s.nav_filter.clock_fit.valid, 1);
    const std::uint64_t last = out.filter_gps_timestamp.size() - 1;
    const auto* stamp = out.filter_gps_timestamp.value_at_index(last);
    const double key = out.filter_gps_timestamp.time_at_index(last);
    EXPECT_EQ(stamp->week_number, testing::recording_week);
    // The solution is that of the step before the key; that step paired with the recorded
    // stamp due at its time, which the running sum of steps may place one stamp earlier.
    const double tow_of_key = key - testing::recording_week * 604800.0;
    const double lag = tow_of_key - stamp->tow;
    EXPECT_TRUE(std::fabs(lag - 0.01) < 1e-5 || std::fabs(lag - 0.02) < 1e-5) << lag;
}

TEST_F(Run, ProgressIsRisingWholePercentsAndNever100) {
    ASSERT_TRUE(run(run_window(1.0, 3.0)));
    ASSERT_FALSE(progress.empty());
    double previous = 0;
    for (double p : progress) {
        EXPECT_GE(p - previous, 1.0);
        EXPECT_LT(p, 100.0);
        previous = p;
    }
    EXPECT_GE(progress.back(), 98.0);
    // All N steps ran: the last step time lies within a step of the stop time.
    EXPECT_LE(s.current_time, s.stop_time + 0.011);
    EXPECT_GE(s.current_time, s.stop_time - 0.011);
    EXPECT_GE(s.step_index, 199);
}

TEST_F(Run, AWindowShorterThanOneStepRunsNoStep) {
    ASSERT_TRUE(run(run_window(1.0, 1.005)));
    EXPECT_EQ(s.step_index, 0);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(out.filter_gps_timestamp.size(), 0u);
    EXPECT_EQ(out.delta_theta.size(), in.delta_theta.size());
}

TEST_F(Run, AStopBeforeTheStartRunsExactlyOneStep) {
    ASSERT_TRUE(run(run_window(2.0, 1.0)));
    EXPECT_EQ(s.step_index, 1);
    EXPECT_EQ(out.filter_gps_timestamp.size(), 1u);
}

TEST_F(Run, AStopTimeFarPastTheRecordingEndsWithTheRecording) {
    // 31 years on: a GPS time still, and 1e11 steps were the run to go there.
    ASSERT_TRUE(run(run_window(1.0, 1e9)));
    // The recording ends 6 s after its start: the run stops at the first step past it.
    EXPECT_GT(s.current_time, recording_start_s + 6.0);
    EXPECT_LT(s.current_time, recording_start_s + 6.02);
    EXPECT_NEAR(static_cast<double>(s.step_index), 500.0, 1.0);
}

TEST_F(Run, RunsWithoutAProgressTarget) {
    const auto settings = run_window(1.0, 1.5);
    s.init_settings(&settings);
    EXPECT_TRUE(s.run(in, out, {}));
    EXPECT_GT(out.filter_gps_timestamp.size(), 10u);
}

TEST_F(Run, ASecondRunOnTheSameObjectStartsAfreshAndWritesItsOutputs) {
    ASSERT_TRUE(run(run_window(1.0, 3.0)));
    const std::uint64_t first = out.filter_gps_timestamp.size();
    ZEB_Data second;
    const auto settings = run_window(1.0, 3.0);
    s.init_settings(&settings);
    ASSERT_TRUE(s.run(in, second, {}));
    EXPECT_EQ(second.filter_gps_timestamp.size(), first);
    EXPECT_NEAR(second.filter_gps_timestamp.time_at_index(0), recording_start_s + 1.01, 1e-6);
}

TEST_F(Run, TheEighteenthRowFollowsTheGravityTiltRecord) {
    s.nav_filter.gravity_residual_ring.push_back({0.5, -0.5});
    ASSERT_TRUE(run(run_window(1.0, 1.5)));
    EXPECT_GT(out.filter_linear_accel.size(), 0u);
    EXPECT_EQ(out.filter_linear_accel.size(), out.filter_gps_timestamp.size());
    EXPECT_EQ(out.filter_linear_accel.value_at_index(0)->valid_flags, 1);
}

TEST(OutputRows, EulerDcmAndPositionFromTheSolution) {
    TestSimulation s;
    s.initialize();
    s.current_time = 100.0;
    NavSolution& c = s.nav_filter.current;
    // Pitch argument 2(yw − zx) just above 1: pitch written as exactly π/2.
    const double y = std::sqrt(0.5 * 1.0000001);
    c.strapdown.attitude = {Quaternion{0, y, 0, y, y}, Vector3{0.1, 0.2, 0.3}, true};
    c.correction_remainder.attitude.valid = true;
    c.local_frame.tracked = true;
    c.ned_frame.tracked = true;
    // A local frame at 45° north on the ellipsoid, the strapdown at its origin.
    Navigation::Llh site;
    site.latitude = std::numbers::pi / 4;
    site.valid = true;
    c.local_frame.translation = Navigation::llh_to_ecef(site).value;
    for (auto* e : {&c.strapdown.position, &c.strapdown.velocity, &c.strapdown.acceleration,
                    &c.correction_remainder.position, &c.correction_remainder.velocity}) {
        e->valid = true;
    }
    ZEB_Data out;
    ASSERT_TRUE(s.translate_filter_output_data(out));
    const auto* angles = out.filter_euler_angles.value_at_index(0);
    EXPECT_EQ(angles->pitch, static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(angles->valid_flags, 1);
    const auto* llh = out.filter_position_llh.value_at_index(0);
    EXPECT_NEAR(llh->latitude, 45.0, 1e-9);
    EXPECT_EQ(llh->valid_flags, 1);
    const auto* dcm = out.filter_attitude_dcm.value_at_index(0);
    const Navigation::Matrix3 r = Navigation::quaternion_to_dcm(c.strapdown.attitude.value);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(dcm->dcm.m[k], r[k], 1e-6) << k;  // column by column
    EXPECT_EQ(out.filter_euler_angles_uncertainty.value_at_index(0)->yaw, 0.3f);
    EXPECT_EQ(out.filter_gps_timestamp.time_at_index(0), 100.0);

    // A second call at the same key leaves the first sample.
    c.strapdown.attitude.valid = false;
    s.translate_filter_output_data(out);
    EXPECT_EQ(out.filter_attitude_dcm.size(), 1u);
    EXPECT_EQ(out.filter_attitude_dcm.value_at_index(0)->valid_flags, 1);
}

// Given a simulation stepped halfway through a window, when it is copied and source and copy
// step on with the same input, then both write the same outputs and hold the same filter.
TEST(Copy, MidRunCopyContinuesExactlyAsTheSource) {
    ZEB_Data in;
    testing::fill_recording(in, 6.0, 1.5);
    auto source = std::make_unique<TestSimulation>();
    source->initialize();
    ZEB_Data out_source;
    testing::begin_run(*source, run_window(1.0, 4.0), out_source);
    for (int k = 0; k < 137; ++k) source->step(in, out_source);

    auto copy = std::make_unique<TestSimulation>(*source);
    ZEB_Data out_copy;
    for (int k = 0; k < 150; ++k) {
        source->step(in, out_source);
        copy->step(in, out_copy);
    }
    ASSERT_GE(out_copy.filter_gps_timestamp.size(), 50u);
    const std::uint64_t offset =
        out_source.filter_gps_timestamp.size() - out_copy.filter_gps_timestamp.size();
    for (std::uint64_t i = 0; i < out_copy.filter_gps_timestamp.size(); ++i) {
        EXPECT_EQ(out_copy.filter_gps_timestamp.samples[i],
                  out_source.filter_gps_timestamp.samples[i + offset]);
        EXPECT_EQ(out_copy.filter_status.samples[i], out_source.filter_status.samples[i + offset]);
        EXPECT_EQ(out_copy.filter_position_llh.samples[i],
                  out_source.filter_position_llh.samples[i + offset]);
    }
    const BrantelNavFilter& a = source->nav_filter;
    const BrantelNavFilter& b = copy->nav_filter;
    EXPECT_EQ(b.clock_fit.offset_ns, a.clock_fit.offset_ns);
    EXPECT_EQ(b.clock_fit.drift_minus_one, a.clock_fit.drift_minus_one);
    EXPECT_EQ(b.step_count, a.step_count);
    EXPECT_EQ(b.live.position_inputs.size(), a.live.position_inputs.size());
    EXPECT_EQ(b.epoch_input.position_inputs.size(), a.epoch_input.position_inputs.size());
    EXPECT_EQ(b.live.vibration_level.value, a.live.vibration_level.value);
    EXPECT_EQ(b.current.strapdown.heading.attitude, &b.current.strapdown.attitude);

    // The copy owns everything it uses: it runs on after the source is gone.
    source.reset();
    for (int k = 0; k < 20; ++k) copy->step(in, out_copy);
    const auto settings = run_window(1.0, 2.0);
    copy->init_settings(&settings);
    ZEB_Data rerun;
    EXPECT_TRUE(copy->run(in, rerun, {}));
    EXPECT_GT(rerun.filter_gps_timestamp.size(), 20u);
}

TEST(Copy, AssignmentGivesAnIndependentSimulation) {
    ZEB_Data in;
    testing::fill_recording(in, 3.0);
    TestSimulation a;
    a.initialize();
    ZEB_Data out;
    testing::begin_run(a, run_window(1.0, 2.0), out);
    for (int k = 0; k < 30; ++k) a.step(in, out);
    TestSimulation b;
    b = a;
    EXPECT_EQ(b.step_index, 30);
    EXPECT_EQ(b.settings(), a.settings());
    a.step(in, out);
    EXPECT_EQ(b.step_index, 30);
    EXPECT_EQ(b.nav_filter.time_sync_ring.size(), 8u);
}

}  // namespace
}  // namespace brantel_dev
