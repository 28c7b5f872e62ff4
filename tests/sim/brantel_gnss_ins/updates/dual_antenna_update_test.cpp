// Given a generated drive and between-antenna double differences made from its true attitude,
// when the filter runs with the dual-antenna update, then a wrong starting heading is pulled to
// the truth; the rows, their columns and the residual records follow the antennas' settings.
#include "sim/brantel_gnss_ins/updates/dual_antenna_update.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/support/gnss_at_rest.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"
#include "support/case_name.h"

namespace brantel_gnss_ins::testing::dual_antenna_update_test {
namespace {

using case_name::PrintTo;

constexpr double deg = 0.017453292519943295;
constexpr double l1_wavelength_m = 299792458.0 / 1.57542e9;
const Vector3 antenna_1_body{0.9, 0.3, -1.1};
const Vector3 antenna_2_body{-0.6, 0.3, -1.1};

// Five satellites against a reference near the zenith: the double-difference lines of sight.
std::vector<Vector3> double_difference_lines() {
    const Vector3 reference = line_of_sight(10.0, 80.0);
    std::vector<Vector3> lines;
    for (const Vector3& u : {line_of_sight(45.0, 30.0), line_of_sight(130.0, 50.0),
                             line_of_sight(220.0, 25.0), line_of_sight(300.0, 40.0),
                             line_of_sight(0.0, 15.0)}) {
        lines.push_back(u - reference);
    }
    return lines;
}

std::uint32_t label_of(std::uint8_t satellite) {
    return 1u | 1u << 8 | static_cast<std::uint32_t>(satellite) << 16;
}

// The set the engine would queue for a vehicle with the given body-to-NED attitude: the phase of
// antenna 1 less antenna 2, ambiguities removed, each double difference scaled by its noise.
DualAntennaSet set_for(const Quaternion& body_to_ned, std::int64_t time_ns) {
    const Vector3 baseline_ned = quaternion_rotate(body_to_ned, antenna_1_body - antenna_2_body);
    DualAntennaSet set;
    set.queue_time_ns = time_ns;
    std::uint8_t satellite = 3;
    for (const Vector3& e : double_difference_lines()) {
        DeltaRangeRecord r;
        r.source_id = 6;
        r.kind = 2;
        r.time = {time_ns, 0, true};
        r.value.line_of_sight = e;
        // Whitened as the engine whitens: in units of a 0.02-cycle phase noise.
        r.value.scale_factor = 1.0 / l1_wavelength_m / 0.02;
        r.value.value = -r.value.scale_factor * dot(e, baseline_ned);
        r.value.sigma = 1.0;
        r.value.valid = true;
        r.value.satellite_label = label_of(satellite);
        satellite = static_cast<std::uint8_t>(satellite + 4);
        set.records.push_back(r);
    }
    return set;
}

struct HeadingRun {
    double final_heading_error = 0.0;  // rad
    std::uint16_t final_mode = 0;
    std::size_t dual_antenna_records = 0;
};

// A vehicle at rest heading 40° whose filter starts at 10°, with GNSS positions at every epoch:
// at rest nothing but the antennas tells the heading.
HeadingRun run_at_rest(bool dual_antenna_enabled, bool records_valid) {
    const TruthDrive drive(gnss_drive_origin(), 0.01, -0.02, 40.0 * deg, 1e9, false);
    FixedOffsetClock clock(1'300'000'000'000'000'000, true);
    auto filter = make_filter(clock);
    FilterSettings& s = filter->settings;
    s.initial_heading_given = 1;
    s.initial_heading = 10.0F;
    s.gnss_position_enabled = 1;
    s.dual_antenna_enabled = dual_antenna_enabled ? 1 : 0;
    s.aiding_frames[5].set_translation(antenna_1_body);
    s.aiding_frames[6].set_translation(antenna_2_body);
    filter->residual_logging = true;

    for (std::int64_t k = 1; k <= 60 * 100; ++k) {
        const double t = static_cast<double>(k) * 0.01;
        if (k % 20 == 0) {
            queue_antenna_position(*filter, drive, k, 0.0, antenna_1_body);
            DualAntennaSet set = set_for(drive.at(t).attitude, step_time_ns(k));
            for (std::size_t i = 0; i < set.records.size(); ++i) set.records.at(i).value.valid = records_valid;
            filter->input.dual_antenna_sets.push_back(set);
        }
        run_step(*filter, drive.imu(k));
    }
    HeadingRun run;
    const double heading = NavFilterOrvaneGnssIns::heading_from_attitude(filter->solution.state).heading;
    run.final_heading_error = std::remainder(heading - 40.0 * deg, 2.0 * M_PI);
    run.final_mode = filter->solution.filter_state;
    for (const auto& [key, records] : filter->residual_log) {
        if (key.type_id == static_cast<std::uint8_t>(MeasurementType::DualAntenna)) {
            run.dual_antenna_records += records.size();
        }
    }
    return run;
}

TEST(DualAntennaUpdate, PullsAWrongHeadingToTheTruthOnlyWhenEnabled) {
    const HeadingRun enabled = run_at_rest(true, true);
    EXPECT_EQ(enabled.final_mode, filter_mode_full_nav);
    EXPECT_LT(std::fabs(enabled.final_heading_error), 0.5 * deg);

    const HeadingRun monitor = run_at_rest(false, true);
    EXPECT_EQ(monitor.final_mode, filter_mode_full_nav);
    EXPECT_GT(std::fabs(monitor.final_heading_error), 20.0 * deg);
    EXPECT_GT(monitor.dual_antenna_records, 0U) << "monitored all the same";
}

// During a GNSS outage the adapter clears the valid flags of the queued sets: such records are
// not used, however wrong their values.
TEST(DualAntennaUpdate, RecordsClearedByAnOutageAreNotUsed) {
    const HeadingRun outage = run_at_rest(true, false);
    EXPECT_GT(std::fabs(outage.final_heading_error), 20.0 * deg);
    EXPECT_EQ(outage.dual_antenna_records, 0U);
}

// ---- One set on a frozen epoch state ----

struct Epoch {
    FixedOffsetClock clock{1'300'000'000'000'000'000, true};
    std::unique_ptr<NavFilterOrvaneGnssIns> filter = make_filter(clock);
    Quaternion attitude = euler_to_quaternion(0.05, -0.03, 1.1);

    Epoch(bool track_1, bool track_2) {
        FilterSettings& s = filter->epoch_settings;
        s = filter->settings;
        s.dual_antenna_enabled = 1;
        s.aiding_frames[5].set_translation(antenna_1_body);
        s.aiding_frames[6].set_translation(antenna_2_body);
        s.aiding_frames[5].error_tracking = track_1 ? 1 : 0;
        s.aiding_frames[6].error_tracking = track_2 ? 1 : 0;
        NavState& state = filter->epoch_solution.state;
        state.time = {5'000'000'000, 0, true};
        state.attitude = {attitude, Vector3(0.01), true};
        state.frame_attitude = {Quaternion{}, Vector3(0.0), true};
        filter->epoch_solution.filter_state = filter_mode_full_nav;
        filter->residual_logging = true;
    }
};

struct ColumnCase {
    const char* name;
    bool track_1, track_2;
    std::size_t columns;
};

class DualAntennaRows : public ::testing::TestWithParam<ColumnCase> {};

// The yaw column and the offset columns are the derivatives of the predicted double difference
// −k·e·R·(l₆ − l₇), checked numerically; the tilt columns stay zero; each row is logged under
// its satellite label.
TEST_P(DualAntennaRows, AreTheDerivativesOfThePrediction) {
    const ColumnCase& c = GetParam();
    Epoch epoch(c.track_1, c.track_2);
    DualAntennaSet set = set_for(euler_to_quaternion(0.05, -0.03, 1.1 + 0.01), 5'000'000'000);
    dual_antenna_update(*epoch.filter, set);
    // The batch keeps the set's factor: its variables (the columns of the factor) and rows.
    FactorBatch batch = epoch.filter->batch;
    ASSERT_EQ(batch.variable_count(), c.columns);
    ASSERT_EQ(batch.column_count(), set.records.size());

    const auto predicted = [&](const Quaternion& q, const Vector3& l6, const Vector3& l7, const PhaseDifference& d) {
        return -d.scale_factor * dot(d.line_of_sight, quaternion_rotate(q, l6 - l7));
    };
    const auto key = [&](VariableType t, int i) {
        return VariableKey(t, static_cast<std::uint64_t>(epoch.filter->epoch_counter + 1), static_cast<std::int16_t>(i));
    };
    const double h = 1e-6;
    // Forward differences of a prediction of some 50 units per radian or metre.
    const double tolerance = 1e-3;
    for (std::size_t m = 0; m < set.records.size(); ++m) {
        const PhaseDifference& d = set.records.at(m).value;
        const double p0 = predicted(epoch.attitude, antenna_1_body, antenna_2_body, d);
        EXPECT_NEAR(batch.right_hand_side().entry(m), d.value - p0, 1e-9);
        // A small rotation of the target frame about down.
        const Quaternion turned = product(euler_to_quaternion(0.0, 0.0, h), epoch.attitude);
        const double yaw = (predicted(turned, antenna_1_body, antenna_2_body, d) - p0) / h;
        EXPECT_NEAR(batch.column_entry(key(VariableType::Yaw, 0), m), yaw, tolerance);
        EXPECT_EQ(batch.column_entry(key(VariableType::Tilt, 0), m), 0.0);
        EXPECT_EQ(batch.column_entry(key(VariableType::Tilt, 1), m), 0.0);
        for (int j = 0; j < 3; ++j) {
            Vector3 step(0.0);
            step[j] = h;
            if (c.track_1) {
                const double n = (predicted(epoch.attitude, antenna_1_body + step, antenna_2_body, d) - p0) / h;
                EXPECT_NEAR(batch.column_entry(key(VariableType::FrameOffset, 15 + j), m), n, tolerance);
            }
            if (c.track_2) {
                const double n = (predicted(epoch.attitude, antenna_1_body, antenna_2_body + step, d) - p0) / h;
                EXPECT_NEAR(batch.column_entry(key(VariableType::FrameOffset, 18 + j), m), n, tolerance);
            }
        }
        const ResidualKey logged{6, static_cast<std::uint8_t>(MeasurementType::DualAntenna), d.satellite_label};
        ASSERT_EQ(epoch.filter->residual_log.count(logged), 1U);
        const ResidualRecord& record = epoch.filter->residual_log.at(logged).front();
        ASSERT_EQ(record.measurement_errors.size(), 1U);
        EXPECT_NEAR(record.measurement_errors[0], d.value - p0, 1e-3);
        EXPECT_EQ(record.whitened_measurement_errors[0], record.measurement_errors[0]);
        EXPECT_TRUE(record.active);
    }
}

INSTANTIATE_TEST_SUITE_P(Tracking, DualAntennaRows,
                         ::testing::Values(ColumnCase{"no_tracking", false, false, 3},
                                           ColumnCase{"antenna_2_only", false, true, 6},
                                           ColumnCase{"both_antennas", true, true, 9}),
                         case_name::ByName());

// An invalid record among valid ones is left out: its row and its residual record are missing.
TEST(DualAntennaUpdate, LeavesOutTheInvalidRecordOfASet) {
    Epoch epoch(false, false);
    DualAntennaSet set = set_for(epoch.attitude, 5'000'000'000);
    set.records.at(1).value.valid = false;
    set.records.at(1).value.value = 1e6;
    dual_antenna_update(*epoch.filter, set);
    EXPECT_EQ(epoch.filter->residual_log.size(), set.records.size() - 1);
    const ResidualKey dropped{6, static_cast<std::uint8_t>(MeasurementType::DualAntenna),
                              set.records.at(1).value.satellite_label};
    EXPECT_EQ(epoch.filter->residual_log.count(dropped), 0U);

    const std::size_t summaries = epoch.filter->epoch_solution.aiding_summary.size();
    DualAntennaSet cleared = set;
    for (std::size_t i = 0; i < cleared.records.size(); ++i) cleared.records.at(i).value.valid = false;
    dual_antenna_update(*epoch.filter, cleared);
    EXPECT_EQ(epoch.filter->epoch_solution.aiding_summary.size(), summaries) << "skipped like an empty set";
}

}  // namespace
}  // namespace brantel_gnss_ins::testing::dual_antenna_update_test
