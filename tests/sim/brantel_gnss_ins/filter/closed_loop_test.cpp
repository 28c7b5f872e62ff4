// Given a levelled, headed and positioned filter at rest, when epochs run with the GPS clock
// valid and a test-only position measurement is added at every epoch, then epochs close on the
// 0.2-s GPS grid, the estimator stays bounded, and each correction is fed back exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"

namespace brantel_gnss_ins {
namespace {

using testing::FixedOffsetClock;
using testing::TruthDrive;

constexpr std::int64_t epoch_grid_ns = 200'000'000;

Navigation::Llh site() {
    Navigation::Llh origin;
    origin.latitude = testing::latitude_of_standard_gravity();
    origin.longitude = -1.1;
    origin.valid = true;
    return origin;
}

// A position fix of the IMU, in north-east-down metres, as a measurement of the epoch's
// position error variables: e ≈ measured − predicted, rotated from the integration frame
// into NED with the epoch's frame attitude.
void add_position_fix(NavFilterOrvaneGnssIns& filter, const Navigation::Vector3& truth_frame,
                      double sigma_m) {
    const std::uint64_t epoch = static_cast<std::uint64_t>(filter.epoch_counter + 1);
    if (!filter.estimator.has_variable(VariableKey(VariableType::Position, epoch, 0))) {
        filter.add_position_variables();
    }
    const NavState& state = filter.epoch_solution.state;
    const Navigation::Vector3 error_ned = Navigation::quaternion_rotate(
        state.frame_attitude.value, truth_frame - state.position.value);
    FactorBatch& batch = filter.batch;
    batch.clear();
    batch.set_row_count(3);
    for (int i = 0; i < 3; ++i) {
        batch.add_column(VariableKey(VariableType::Position, epoch, static_cast<std::int16_t>(i)));
    }
    for (int i = 0; i < 3; ++i) {
        batch.column_entry(VariableKey(VariableType::Position, epoch, static_cast<std::int16_t>(i)),
                           static_cast<std::size_t>(i)) = 1.0 / sigma_m;
        batch.right_hand_side_entry(static_cast<std::size_t>(i)) = error_ned[i] / sigma_m;
    }
    filter.estimator.add_factor(batch, 1.0);
    filter.estimator.solve();
}

class ClosedLoop : public ::testing::Test {
protected:
    ClosedLoop()
        : drive(site(), 0.02, -0.01, 1.0, 1.0e9, false),
          clock(1'234'567'890'123'457LL, true),
          filter(testing::make_filter(clock)) {
        filter->settings.initial_heading_given = 1;
        filter->settings.initial_heading = 30.0F;
        filter->settings.gnss_velocity_enabled = 1;
    }

    // Runs one simulation step; a position fix follows the update of every closed epoch.
    void step(std::int64_t k, bool with_fix) {
        if (k % 20 == 0 && !filter->solution.state.velocity.valid) queue_gnss(k);
        filter->input.monitor.monitor_imu_sample(drive.imu(k));
        filter->imu_step(testing::step_time_ns(k));
        const bool epoch_due = filter->update_pending;
        filter->update_step();
        if (epoch_due) {
            close_gps_times.push_back(filter->epoch_close_gps_time);
            if (with_fix && filter->epoch_solution.state.position.valid) {
                add_position_fix(*filter, drive.at(0.0).position, 0.5);
            }
        }
    }

    void queue_gnss(std::int64_t k) {
        Navigation::Sampled<Navigation::VectorEstimate<double, 3>> sample;
        sample.source_id = 6;
        sample.time = Navigation::Timestamp{testing::step_time_ns(k), 0, true};
        sample.value = drive.ecef_position(0.0, 0.5);
        NavFilterOrvaneGnssIns::push_vector_sample(filter->input.gnss_ecef_position,
                                                   filter->solution.time, sample);
        sample.value = drive.ned_velocity(0.0, 0.1);
        NavFilterOrvaneGnssIns::push_vector_sample(filter->input.gnss_ned_velocity,
                                                   filter->solution.time, sample);
    }

    TruthDrive drive;
    FixedOffsetClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
    std::vector<std::int64_t> close_gps_times;
};

TEST_F(ClosedLoop, EpochsCloseInTheLastSlotBeforeEachPointTwoSecondGpsBoundary) {
    // GPS time at step 0 lies 90.12 ms into a 0.2-s epoch: the slot before the boundary comes
    // at step 10, too early (more than 10 steps are needed), so the count limit closes epochs
    // every 23 steps until a close lands within reach of the grid.
    for (std::int64_t k = 1; k <= 400; ++k) step(k, false);
    ASSERT_GE(close_gps_times.size(), 19U);
    EXPECT_EQ(close_gps_times[1] - close_gps_times[0], 230'000'000);
    EXPECT_EQ(close_gps_times[2] - close_gps_times[1], 230'000'000);
    for (std::size_t i = 3; i < close_gps_times.size(); ++i) {
        const std::int64_t into_epoch = close_gps_times[i] % epoch_grid_ns;
        EXPECT_GE(into_epoch, epoch_grid_ns - 10'000'000) << "close " << i;
        if (i > 3) {
            EXPECT_EQ(close_gps_times[i] - close_gps_times[i - 1], epoch_grid_ns);
        }
    }
}

TEST_F(ClosedLoop, APositionOffsetIsRemovedOnceWithoutOvershoot) {
    std::int64_t k = 1;
    for (; k <= 200; ++k) step(k, false);
    ASSERT_EQ(filter->solution.filter_state, filter_mode_full_nav);
    ASSERT_LT(Navigation::norm(filter->solution.state.position.value), 1e-6);

    const Navigation::Vector3 offset{4.0, -3.0, 2.0};
    filter->solution.state.position.value = filter->solution.state.position.value + offset;

    std::vector<double> errors;
    for (; k <= 400; ++k) {
        step(k, true);
        errors.push_back(Navigation::norm(filter->solution.state.position.value));
    }
    // Prior sigma 10 m against a 0.5-m fix: the first feedback removes all but 1/401 of the
    // offset. Fed back twice, the error would swing to about 5.4 m on the other side.
    std::size_t first_feedback = 0;
    while (first_feedback < errors.size() && errors[first_feedback] > 1.0) ++first_feedback;
    ASSERT_GT(first_feedback, 0U);
    ASSERT_LT(first_feedback, 25U);
    EXPECT_NEAR(errors[first_feedback - 1], Navigation::norm(offset), 1e-9);
    EXPECT_NEAR(errors[first_feedback], Navigation::norm(offset) / 401.0, 1e-6);
    for (std::size_t i = first_feedback; i < errors.size(); ++i) {
        EXPECT_LT(errors[i], 0.02) << "step " << i;
    }
    EXPECT_LT(errors.back(), 0.005);
    // The estimated position sigma is fed back as three sigmas.
    EXPECT_GT(filter->solution.state.position.sigma[0], 0.0);
    EXPECT_LT(filter->solution.state.position.sigma[0], 3.0 * 0.5);
}

TEST_F(ClosedLoop, TenThousandEpochsKeepTheEstimatorBounded) {
    std::size_t most_variables = 0;
    std::uint64_t most_columns = 0;
    const std::int64_t steps = 10'000 * 20 + 200;
    for (std::int64_t k = 1; k <= steps; ++k) {
        step(k, true);
        most_variables = std::max(most_variables, filter->estimator.variable_count());
        most_columns = std::max(most_columns, filter->estimator.column_count());
    }
    EXPECT_GE(filter->epoch_counter, 10'000);
    // One epoch of position, velocity, tilt, yaw and both biases: 15 variables, two epochs at
    // most while an epoch advances.
    EXPECT_EQ(filter->estimator.variable_count(), 15U);
    EXPECT_LE(most_variables, 30U);
    EXPECT_LE(most_columns, 80U);
    EXPECT_EQ(filter->estimator.refused_factor_count(), 0U);
    EXPECT_LT(Navigation::norm(filter->solution.state.position.value), 0.01);
    EXPECT_TRUE(filter->residual_log.empty());
}

}  // namespace
}  // namespace brantel_gnss_ins
