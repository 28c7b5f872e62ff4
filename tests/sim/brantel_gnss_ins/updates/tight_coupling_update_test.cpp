// Given a filter settled on a generated drive at rest, when delta-range sets and clock samples
// reach the tightly coupled updates, then every row is the derivative of its own prediction,
// every satellite is logged under its label, and the switches decide what is applied.
#include "sim/brantel_gnss_ins/updates/tight_coupling_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/support/gnss_at_rest.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"
#include "support/case_name.h"

namespace brantel_gnss_ins::testing::tight_coupling_update_test {
namespace {

using case_name::PrintTo;

constexpr double deg = 0.017453292519943295;
constexpr double c = 299792458.0;
constexpr double wavelength_m = c / 1.57542e9;
const Vector3 antenna_body{0.8, -0.3, -1.2};

std::uint32_t label_of(std::size_t satellite) {
    return 1u | 1u << 8 | static_cast<std::uint32_t>(satellite + 2) << 16;
}

// A filter in full navigation after 10 s at rest with GNSS positions, its epoch snapshot
// frozen; the updates are then run on it by hand.
std::unique_ptr<NavFilterOrvaneGnssIns> settled_filter(FixedOffsetClock& clock) {
    const TruthDrive drive(gnss_drive_origin(), 0.01, -0.02, 30.0 * deg, 1e9, false);
    auto filter = make_filter(clock);
    FilterSettings& s = filter->settings;
    s.initial_heading_given = 1;
    s.initial_heading = 30.0F;
    s.gnss_position_enabled = 1;
    s.gnss_velocity_enabled = 1;
    s.tight_coupling_enabled = 1;
    s.aiding_frames[5].set_translation(antenna_body);
    s.aiding_frames[5].error_tracking = 1;
    for (std::int64_t k = 1; k <= 10 * 100; ++k) {
        if (k % 20 == 0) queue_antenna_position(*filter, drive, k, 0.5, antenna_body);
        run_step(*filter, drive.imu(k));
    }
    filter->epoch_settings = filter->settings;
    filter->residual_logging = true;
    filter->residual_log.clear();
    return filter;
}

// Five satellites, each seeing the antenna at rest and a receiver clock drifting 2e-8 s/s over
// the 0.2 s that end at the epoch state time.
DeltaRangeSet delta_ranges(const NavFilterOrvaneGnssIns& filter) {
    DeltaRangeSet set;
    std::size_t i = 0;
    for (const Vector3& u : {line_of_sight(10, 75), line_of_sight(60, 30), line_of_sight(140, 45),
                             line_of_sight(230, 20), line_of_sight(310, 55)}) {
        DeltaRangeRecord r;
        r.source_id = 6;
        r.kind = 1;
        r.time = filter.epoch_solution.state.time;
        r.second_time = {200'000'000, 0, true};
        r.value.line_of_sight = u;
        r.value.scale_factor = 1.0 / wavelength_m;
        r.value.sigma = 0.02;
        r.value.value = c * 0.2 * 2e-8 / wavelength_m;
        r.value.valid = true;
        r.value.satellite_label = label_of(i++);
        set.records.push_back(r);
    }
    return set;
}

using FilterChange = void (*)(NavFilterOrvaneGnssIns&, double);

struct Perturbation {
    const char* name;
    VariableType type;
    int index;
    double step;
    FilterChange change;
};

ResidualKey delta_range_key(std::size_t satellite) {
    return {6, static_cast<std::uint8_t>(MeasurementType::GnssDeltaRange), label_of(satellite)};
}

// One satellite's record through the update on an unchanged and on a changed copy of a filter:
// how far its measurement error moved, and the entry of `column` in the unchanged copy's row.
struct RowChange {
    double error_change;
    double entry;
};

RowChange row_change(NavFilterOrvaneGnssIns& nominal, NavFilterOrvaneGnssIns& moved,
                     const DeltaRangeRecord& record, std::size_t satellite,
                     const VariableKey& column) {
    RingBuffer<DeltaRangeRecord, 32> one;
    one.push_back(record);
    tight_coupling_update(nominal, one);
    FactorBatch batch = nominal.batch;
    tight_coupling_update(moved, one);
    const ResidualKey key = delta_range_key(satellite);
    return {moved.residual_log.at(key).back().measurement_errors[0] -
                nominal.residual_log.at(key).back().measurement_errors[0],
            batch.column_entry(column, 0)};
}

class DeltaRangeRow : public ::testing::TestWithParam<Perturbation> {};

// A change of the state by a small step moves each satellite's measurement error by minus its
// row entry times the step (rows are divided by sigma).
TEST_P(DeltaRangeRow, IsTheDerivativeOfThePrediction) {
    const Perturbation& p = GetParam();
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    const auto base = settled_filter(clock);
    ASSERT_EQ(base->epoch_solution.filter_state, filter_mode_full_nav);
    const DeltaRangeSet set = delta_ranges(*base);

    auto nominal = std::make_unique<NavFilterOrvaneGnssIns>(*base);
    auto moved = std::make_unique<NavFilterOrvaneGnssIns>(*base);
    p.change(*moved, p.step);
    const VariableKey column(p.type, static_cast<std::uint64_t>(base->epoch_counter + 1),
                             static_cast<std::int16_t>(p.index));
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        const RowChange row = row_change(*nominal, *moved, set.records.at(i), i, column);
        const double expected = -row.entry * 0.02 * p.step;
        EXPECT_NEAR(row.error_change, expected, 1e-3 * std::fabs(expected) + 2e-5)
            << "satellite " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, DeltaRangeRow,
    ::testing::Values(
        Perturbation{"velocity_north", VariableType::Velocity, 0, 0.01,
                     [](NavFilterOrvaneGnssIns& f, double h) { f.epoch_solution.state.velocity.value[0] += h; }},
        Perturbation{"velocity_down", VariableType::Velocity, 2, 0.01,
                     [](NavFilterOrvaneGnssIns& f, double h) { f.epoch_solution.state.velocity.value[2] += h; }},
        Perturbation{"clock_drift", VariableType::ClockDrift, 0, 1e-10,
                     [](NavFilterOrvaneGnssIns& f, double h) { f.epoch_solution.clock_drift.value += h; }}),
    case_name::ByName());

// The accelerometer-bias entries are the device's −k·T₀²·uᵀ·M: for an interval that ends at
// the epoch the prediction moves by only half of that, and the device keeps the factor 2.
TEST(TightCoupling, AccelBiasEntriesAreTwiceTheDerivativeOfThePrediction) {
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    const auto base = settled_filter(clock);
    const DeltaRangeSet set = delta_ranges(*base);
    constexpr double step = 0.01;
    for (int axis = 0; axis < 3; ++axis) {
        auto nominal = std::make_unique<NavFilterOrvaneGnssIns>(*base);
        auto moved = std::make_unique<NavFilterOrvaneGnssIns>(*base);
        moved->epoch_solution.state.accel_bias.value[axis] += step;
        const VariableKey column(VariableType::AccelBias,
                                 static_cast<std::uint64_t>(base->epoch_counter + 1),
                                 static_cast<std::int16_t>(axis));
        for (std::size_t i = 0; i < set.records.size(); ++i) {
            const RowChange row = row_change(*nominal, *moved, set.records.at(i), i, column);
            const double entry_change = -row.entry * 0.02 * step;
            EXPECT_NEAR(row.error_change, 0.5 * entry_change, 1e-3 * std::fabs(entry_change) + 2e-5)
                << "axis " << axis << ", satellite " << i;
        }
    }
}

// Five valid satellites give five records, each under its satellite label, and one summary
// entry; a record that is not valid or has no sigma is passed over.
TEST(TightCoupling, LogsEverySatelliteUnderItsLabel) {
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    const auto filter = settled_filter(clock);
    DeltaRangeSet set = delta_ranges(*filter);
    set.records.at(3).value.valid = false;
    set.records.at(4).value.sigma = 0.0;
    const std::size_t entries = filter->epoch_solution.aiding_summary.total();
    tight_coupling_update(*filter, set.records);

    EXPECT_EQ(filter->epoch_solution.aiding_summary.total(), entries + 1);
    const AidingSummaryEntry& entry = filter->epoch_solution.aiding_summary.back();
    EXPECT_EQ(entry.source, 6);
    EXPECT_EQ(entry.indicator & (measurement_enabled | measurement_used), measurement_enabled | measurement_used);
    ASSERT_EQ(filter->residual_log.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        const ResidualKey key = delta_range_key(i);
        ASSERT_EQ(filter->residual_log.count(key), 1U) << i;
        const ResidualRecord& record = filter->residual_log.at(key).front();
        EXPECT_TRUE(record.active);
        EXPECT_NEAR(record.whitened_measurement_errors[0], record.measurement_errors[0] / 0.02, 1e-3);
    }
}

TEST(TightCoupling, ASetWithoutAnIntervalOrRecordsAddsNothing) {
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    const auto filter = settled_filter(clock);
    const std::size_t entries = filter->epoch_solution.aiding_summary.total();
    tight_coupling_update(*filter, RingBuffer<DeltaRangeRecord, 32>{});
    EXPECT_EQ(filter->epoch_solution.aiding_summary.total(), entries) << "an empty set has no entry";

    DeltaRangeSet set = delta_ranges(*filter);
    set.records.at(0).second_time.ns = 0;
    tight_coupling_update(*filter, set.records);
    EXPECT_EQ(filter->epoch_solution.aiding_summary.total(), entries + 1);
    EXPECT_EQ(filter->epoch_solution.aiding_summary.back().indicator, measurement_enabled);
    EXPECT_TRUE(filter->residual_log.empty());
}

// A delta range or a line of sight that is not finite never reaches the estimator: the factor
// is refused and counted, the summary entry is marked rejected, and the satellite's residual
// record says so (inactive, no residuals); the finite satellites of the set are applied.
TEST(TightCoupling, ANonFiniteRecordIsRefusedCountedAndLoggedAsSuch) {
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    const auto filter = settled_filter(clock);
    DeltaRangeSet set = delta_ranges(*filter);
    set.records.at(1).value.value = std::nan("");
    set.records.at(2).value.line_of_sight[0] = std::numeric_limits<double>::infinity();
    const std::uint64_t refused = filter->estimator.refused_factor_count();
    tight_coupling_update(*filter, set.records);

    EXPECT_EQ(filter->estimator.refused_factor_count(), refused + 2);
    EXPECT_NE(filter->epoch_solution.aiding_summary.back().indicator & measurement_residual_high,
              0);
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        const ResidualRecord& record = filter->residual_log.at(delta_range_key(i)).back();
        const bool bad = i == 1 || i == 2;
        EXPECT_EQ(record.active, !bad) << i;
        EXPECT_EQ(record.raw_residuals.empty(), bad) << i;
        EXPECT_EQ(record.adaptive_residuals.empty(), bad) << i;
        if (!bad) {
            EXPECT_TRUE(std::isfinite(record.raw_residuals[0])) << i;
        }
    }
    ASSERT_TRUE(filter->estimator.solve());
    for (std::size_t i = 0; i < filter->estimator.estimates().size(); ++i)
        EXPECT_TRUE(std::isfinite(filter->estimator.estimates().at(i).value)) << i;
}

// An interval that starts before the strapdown history (the first after a long gap) is no
// measurement: nothing is added or logged, the set is counted, and its entry stays received only.
TEST(TightCoupling, AnIntervalBeforeTheHistoryIsNotAMeasurement) {
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    const auto filter = settled_filter(clock);
    ASSERT_FALSE(filter->solution_history.empty());
    const DeltaState& oldest = filter->solution_history.at(0);
    const std::int64_t history_start = oldest.end_time.ns - std::llround(oldest.duration * 1e9);
    DeltaRangeSet set = delta_ranges(*filter);
    const std::int64_t reach = filter->epoch_solution.state.time.ns - history_start;
    for (std::size_t i = 0; i < set.records.size(); ++i)
        set.records.at(i).second_time.ns = reach + 1;
    const std::uint64_t refused = filter->estimator.refused_factor_count();
    tight_coupling_update(*filter, set.records);
    EXPECT_EQ(filter->delta_range_sets_before_history, 1u);
    EXPECT_EQ(filter->estimator.refused_factor_count(), refused);
    EXPECT_TRUE(filter->residual_log.empty());
    EXPECT_EQ(filter->epoch_solution.aiding_summary.back().indicator, measurement_enabled);

    // The whole history is still a measurement.
    for (std::size_t i = 0; i < set.records.size(); ++i) set.records.at(i).second_time.ns = reach;
    tight_coupling_update(*filter, set.records);
    EXPECT_EQ(filter->delta_range_sets_before_history, 1u);
    EXPECT_EQ(filter->residual_log.size(), set.records.size());
}

struct SwitchCase {
    const char* name;
    std::uint8_t velocity_enabled, tight_coupling_enabled;
    bool delta_ranges_active;
};

class TightCouplingSwitches : public ::testing::TestWithParam<SwitchCase> {};

// Delta ranges are applied only with both switches on; the clock-drift update is monitored
// while tight coupling is active (switch on, a delta-range set queued, a valid drift).
TEST_P(TightCouplingSwitches, DecideWhatIsApplied) {
    const SwitchCase& c = GetParam();
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    const auto filter = settled_filter(clock);
    filter->epoch_settings.gnss_velocity_enabled = c.velocity_enabled;
    filter->epoch_settings.tight_coupling_enabled = c.tight_coupling_enabled;
    const DeltaRangeSet set = delta_ranges(*filter);
    filter->epoch_input.delta_range_sets.push_back(set);
    filter->epoch_solution.clock_drift = {2e-8, 1e-9, true};
    tight_coupling_update(*filter, set.records);

    ReceiverClockSample clock_sample;
    clock_sample.source_id = 6;
    clock_sample.kind = 1;
    clock_sample.time = filter->epoch_solution.state.time;
    clock_sample.value.value = Matrix<double, 2, 1>(1e-4, 2e-8);
    clock_sample.value.sigma = Matrix<double, 2, 1>(1e-8, 1e-9);
    clock_sample.value.valid = true;
    clock_drift_update(*filter, clock_sample);

    const ResidualKey delta_key = delta_range_key(0);
    EXPECT_EQ(filter->residual_log.at(delta_key).back().active, c.delta_ranges_active);
    const ResidualKey drift_key{6, static_cast<std::uint8_t>(MeasurementType::ClockDrift), 0};
    const ResidualRecord& drift = filter->residual_log.at(drift_key).back();
    const bool tight_coupling_active = c.tight_coupling_enabled != 0;
    EXPECT_EQ(drift.active, c.velocity_enabled != 0 && !tight_coupling_active);
    // The sample's drift equals the estimate: a zero residual, and the update still counts.
    EXPECT_EQ(drift.measurement_errors[0], 0.0F);
    EXPECT_NE(filter->epoch_solution.aiding_summary.back().indicator & measurement_used, 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, TightCouplingSwitches,
                         ::testing::Values(SwitchCase{"both_on", 1, 1, true},
                                           SwitchCase{"tight_coupling_off", 1, 0, false},
                                           SwitchCase{"velocity_off", 0, 1, false},
                                           SwitchCase{"both_off", 0, 0, false}),
                         case_name::ByName());

}  // namespace
}  // namespace brantel_gnss_ins::testing::tight_coupling_update_test
