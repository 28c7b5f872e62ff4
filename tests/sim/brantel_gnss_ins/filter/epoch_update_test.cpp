/*
 * Checks how the filter closes an epoch and then updates it, feeding it a resting IMU in 10-ms
 * steps. A close moves the strapdown records into the history, measures the interval since the
 * last close, and puts the queued inputs and the settings into epoch copies. No further epoch
 * closes until update_step has taken the pending one, and the stepping helper leaves that call to
 * each test. The last two tests skip the stepping and call the de-weighting and reference-position
 * stages directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins {
namespace {

using Navigation::Vector3;

// With z pointing down, an accelerometer at rest senses the upward support force, hence the
// negative sign.
const Vector3 at_rest{0.0, 0.0, -9.80665};

// Both ends are included and the step number sets the time, so a later call has to go on from the
// last step: 1 to 17, then 18 to 20.
void steps(NavFilterOrvaneGnssIns& filter, std::int64_t first, std::int64_t last) {
    for (std::int64_t k = first; k <= last; ++k) {
        // The monitor must get the sample first, because the strapdown inside imu_step integrates
        // the sample the monitor holds.
        filter.input.monitor.monitor_imu_sample(
            testing::imu_sample(testing::step_time_ns(k), at_rest, Vector3(0.0)));
        filter.imu_step(testing::step_time_ns(k));
    }
}

class EpochUpdate : public ::testing::Test {
protected:
    EpochUpdate() : filter(testing::make_filter(clock)) {}
    // Declared before the filter because members are built in declaration order and the
    // constructor hands the clock to make_filter.
    testing::FixedOffsetClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

TEST_F(EpochUpdate, AnEarlyCloseMovesThePartialDeltaIntoTheHistory) {
    steps(*filter, 1, 17);
    // Closes three steps before the count of 20 would, while two steps are still outside any
    // record.
    filter->close_epoch();
    // Records at steps 5, 10 and 15 plus the two steps since: 0.04 + 0.05 + 0.05 + 0.02 s.
    ASSERT_EQ(filter->solution_history.size(), 4U);
    EXPECT_NEAR(filter->solution_history.back().duration, 0.02, 1e-12);
    EXPECT_EQ(filter->strapdown_records.size(), 0U);
    // The delta stays in the state, so the record made at step 20 (which also closes the next
    // epoch, the step count having carried on from 17) covers five steps.
    filter->update_step();
    // The new record spans steps 16 to 20, so it includes the 0.02 s that the early close has
    // already listed.
    steps(*filter, 18, 20);
    ASSERT_EQ(filter->solution_history.size(), 5U);
    EXPECT_NEAR(filter->solution_history.back().duration, 0.05, 1e-12);
    EXPECT_EQ(filter->solution_history.back().end_time.ns, testing::step_time_ns(20));
}

TEST_F(EpochUpdate, TheIntervalIsMeasuredBetweenCloses) {
    steps(*filter, 1, 20);  // closes at step 20
    // First close after construction: measured from local time 0.
    EXPECT_NEAR(filter->epoch_interval, -static_cast<double>(testing::step_time_ns(20)) * 1e-9, 1e-15);
    filter->update_step();
    steps(*filter, 21, 40);
    // The sign is previous close minus this close: 20 steps of 10 ms give -0.2 s.
    EXPECT_NEAR(filter->epoch_interval, -0.2, 1e-15);
    filter->update_step();
    // A zero-length interval must not get through. The value stays at -0.2, which here is both the
    // last interval and the nominal one, so the test does not tell which of them is used.
    filter->close_epoch();  // same local time as the last close
    EXPECT_EQ(filter->epoch_interval, -0.2);
}

TEST_F(EpochUpdate, SnapshotsFreezeTheInputsAndForceGravityTiltBelowFullNavigation) {
    // Switched off in the live settings so that the 1 found in the epoch copy can only come from
    // the close.
    filter->settings.vert_gyro_enabled = 0;
    Navigation::Sampled<Navigation::VectorEstimate<double, 3>> magnetometer;
    magnetometer.kind = 5;
    magnetometer.value.valid = true;
    NavFilterOrvaneGnssIns::push_vector_sample(filter->input.magnetometer_inputs[0], 7, magnetometer);
    steps(*filter, 1, 20);
    EXPECT_TRUE(filter->update_pending);
    // The queue is moved, not copied: a sample left in the live input would be used again in the
    // next epoch. The queue time of 7 shows that it is the same sample.
    EXPECT_EQ(filter->input.magnetometer_inputs[0].size(), 0U);
    ASSERT_EQ(filter->epoch_input.magnetometer_inputs[0].size(), 1U);
    EXPECT_EQ(filter->epoch_input.magnetometer_inputs[0].back().queue_time_ns, 7);
    EXPECT_EQ(filter->epoch_settings.vert_gyro_enabled, 1);
    EXPECT_EQ(filter->settings.vert_gyro_enabled, 0);
    EXPECT_EQ(filter->input_stamp.time, testing::step_time_ns(20));
    // The stamp holds the interval as positive nanoseconds, unlike the negative seconds of
    // epoch_interval. It equals the step time because this first close is measured from zero.
    EXPECT_EQ(filter->solution_stamp.interval, testing::step_time_ns(20));
    // The epoch copy's monitor still watches nothing; the live one keeps its own histories.
    EXPECT_EQ(filter->epoch_input.monitor.accel_history, nullptr);
    EXPECT_EQ(filter->input.monitor.accel_history, &filter->accel_history);
}

TEST_F(EpochUpdate, AnEpochIsUpdatedOnce) {
    steps(*filter, 1, 20);
    filter->update_step();
    EXPECT_EQ(filter->epoch_counter, 1);
    EXPECT_TRUE(filter->corrections_available);
    // No epoch has closed in between, so this call has to leave the counter alone and must not
    // stay marked as running.
    filter->update_step();
    EXPECT_EQ(filter->epoch_counter, 1);
    EXPECT_FALSE(filter->update_in_progress);
}

TEST_F(EpochUpdate, TheEpochsDeWeightingIsAppliedOnceAndListed) {
    // An outlying measurement of a position variable asks for that variable to be de-weighted.
    filter->add_position_variables();
    // Epoch 1 is the one being estimated while the epoch counter is still 0; index 0 is the first
    // position component.
    const VariableKey north(VariableType::Position, 1, 0);
    FactorBatch& batch = filter->batch;
    batch.clear();
    batch.set_row_count(1);
    batch.add_column(north);
    // The single row reads 1 · north = 60 and is already scaled to unit sigma.
    batch.column_entry(north, 0) = 1.0;
    batch.right_hand_side_entry(0) = 60.0;  // 60 sigmas off a 10-m prior: t well above 1
    const WeightRequest request{north, 0.5};
    filter->estimator.add_robust(batch, 1.0, 4.0, 80.0, std::span<const WeightRequest>(&request, 1), false);
    ASSERT_EQ(filter->estimator.weight_memory().size(), 1U);
    // Read now, because process_measurements empties the memory this weight comes from.
    const double weight = filter->estimator.weight_memory().at(0).weight;
    EXPECT_LT(weight, 1.0);

    filter->process_measurements();
    ASSERT_EQ(filter->applied_weights.size(), 1U);
    EXPECT_EQ(filter->applied_weights.at(0).key, north);
    EXPECT_EQ(filter->applied_weights.at(0).value, weight);
    EXPECT_TRUE(filter->applied_weights.at(0).valid);
    EXPECT_EQ(filter->estimator.weight_memory().size(), 0U);

    // The list is rebuilt on each call, so with the memory empty it must come out empty and not
    // repeat the previous epoch's weight.
    filter->process_measurements();
    EXPECT_EQ(filter->applied_weights.size(), 0U);
}

// The two limits differ at the boundary: the state is used up to and including a sigma length of
// 40, a GNSS sample only below 40. With neither source usable, gravity is left as it was.
TEST_F(EpochUpdate, ReferencePositionSetsGravityFromTheStateOrTheGnssInputs) {
    struct Case {
        const char* name;
        double state_sigma_length;  // 0: the state has no position
        double gnss_sigma_length;   // 0: no GNSS sample
        bool gravity_from_state;
        bool gravity_from_gnss;
    };
    const Case cases[] = {
        {"state sigma exactly 40 is used", 40.0, 0.0, true, false},
        {"state sigma above 40 falls back to GNSS", 40.1, 10.0, false, true},
        {"GNSS sigma exactly 40 is not used", 0.0, 40.0, false, false},
        {"GNSS below 40", 0.0, 39.9, false, true},
    };
    // The two places have clearly different gravity, about 9.78 at the equator and 9.83 at
    // latitude 1.5 rad, so the result shows which source was used.
    Navigation::Llh equator;  // normal gravity 9.7803253359 here
    equator.valid = true;
    Navigation::Llh pole;
    pole.latitude = 1.5;
    pole.valid = true;
    for (const Case& c : cases) {
        // A new filter for each case keeps gravity and queued samples from leaking into the next
        // one. The state reference below has to be taken after this, since the old filter is
        // destroyed here.
        filter = testing::make_filter(clock);
        NavState& s = filter->epoch_solution.state;
        s.gravity.value = Vector3{0.0, 0.0, 1.0};  // marker: untouched
        if (c.state_sigma_length > 0.0) {
            VectorEstimate<double, 3> p = Navigation::llh_to_ecef(equator);
            // The whole sigma sits on one axis, so its length is exactly the number in the table
            // and the case at 40 really tests the boundary.
            p.sigma = Vector3{c.state_sigma_length, 0.0, 0.0};
            set_position_from_ecef(s, p);
            s.heading_valid = true;
        }
        if (c.gnss_sigma_length > 0.0) {
            Navigation::Sampled<Navigation::Llh> sample;
            sample.value = pole;
            sample.value.sigma = Vector3{0.0, c.gnss_sigma_length, 0.0};
            // Goes into the epoch copy, not the live input, because no close runs here to move it
            // across.
            NavFilterOrvaneGnssIns::push_vector_sample(filter->epoch_input.gnss_llh_position, 0, sample);
        }
        filter->update_reference_position();
        const double g = s.gravity.value[2];
        if (c.gravity_from_state) {
            EXPECT_NEAR(g, 9.7803253359, 1e-9) << c.name;
        } else if (c.gravity_from_gnss) {
            EXPECT_NEAR(g, Navigation::normal_gravity(pole), 1e-12) << c.name;
        } else {
            EXPECT_EQ(g, 1.0) << c.name;
        }
    }
}

}  // namespace
}  // namespace brantel_gnss_ins
