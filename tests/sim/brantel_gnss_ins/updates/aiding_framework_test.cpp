// Given a filter frozen at an epoch (state, history, settings and queued samples set by hand),
// when the aiding updates run, then their dispatch, gates, switches, summary entries and
// residual records behave as the device's.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/updates/aiding_dispatch.h"
#include "sim/brantel_gnss_ins/updates/angular_zero_rate_update.h"
#include "sim/brantel_gnss_ins/updates/frame_error_constraints.h"
#include "sim/brantel_gnss_ins/updates/gnss_position_update.h"
#include "sim/brantel_gnss_ins/updates/gnss_velocity_update.h"
#include "sim/brantel_gnss_ins/updates/gravity_tilt_update.h"
#include "sim/brantel_gnss_ins/updates/heading_update.h"
#include "sim/brantel_gnss_ins/updates/magnetometer_update.h"
#include "sim/brantel_gnss_ins/updates/pressure_update.h"
#include "sim/brantel_gnss_ins/updates/vehicle_velocity_update.h"
#include "tests/sim/brantel_gnss_ins/aiding/aiding_fixture.h"

namespace brantel_gnss_ins::testing {
namespace {

constexpr std::int64_t epoch_ns = scenario_epoch_ns;
// 1.4e9 s is 2314 weeks and 492,800 s, so a time of week taken from the clock cannot equal the
// local time, and the summary time test can tell which of the two was used.
constexpr std::int64_t clock_offset_ns = 1'400'000'000'000'000'000;
constexpr std::uint8_t antenna_1 = 6;

using Key = std::pair<int, int>;  // (source, measurement type) of a residual series

// Holds a filter stopped at one epoch. Tests either fill its rings and run the whole dispatch, or
// call a single update directly, and then read what was written to the aiding summary, the
// residual log and the estimator's batch.
class EpochFixture : public ::testing::Test {
  protected:
    EpochFixture() : clock(clock_offset_ns, true) { start_frozen_filter(); }

    // Replaces the filter completely, so a test may call it again to begin a case without the
    // estimates, logs or agreement state of the case before.
    void start_frozen_filter() {
        filter = make_filter(clock);
        const AidingScenario s = make_scenario();
        filter->epoch_settings = filter->default_settings;
        filter->epoch_counter = 7;
        // Negative on purpose; the gravity-tilt test depends on its magnitude, since 0.2 s times
        // the sigma rate of 0.25 gives the row sigma of 0.05.
        filter->epoch_interval = -0.2;
        filter->residual_logging = true;
        filter->epoch_solution.state = s.state;
        filter->epoch_solution.time = epoch_ns;
        // Mode 4 is the one in which the dispatch runs every kind of update, as the mode test
        // below spells out; tests that need fewer updates overwrite it.
        filter->epoch_solution.filter_state = 4;
        steady_history_ending_at(epoch_ns);
    }

    // Two 0.2-s records of steady motion ending at `end_ns`: samples after the end of the first
    // one (the oldest) and up to `end_ns` pass the gate.
    void steady_history_ending_at(std::int64_t end_ns) {
        // The old records have to go first: the gate opens at the oldest one, so a leftover record
        // would let earlier samples through.
        filter->solution_history.clear();
        for (std::int64_t end : {end_ns - 200'000'000, end_ns}) {
            ImuSample imu;
            imu.time = Timestamp{end, 0, true};
            imu.acceleration.value = Vector3{0.3, 0.1, -9.8};
            imu.angular_rate.value = Vector3{0.0, 0.0, 0.05};
            imu.dt = 0.2;
            filter->solution_history.push_back(DeltaState::from_imu_sample(imu));
        }
    }

    // The same state at a later epoch, as if it had stood still for `step_ns`.
    void advance_epoch(std::int64_t step_ns) {
        // The state's own time and the solution time must move together, and the history is
        // rebuilt to end at the new time. Otherwise a sample stamped with the new epoch would lie
        // after the gate and be refused.
        filter->epoch_solution.state.time.ns += step_ns;
        filter->epoch_solution.time += step_ns;
        steady_history_ending_at(filter->epoch_solution.state.time.ns);
    }

    template <typename T>
    static Sampled<T> sample(std::uint8_t source, std::int64_t t_ns, const T& value) {
        Sampled<T> s;
        s.source_id = source;
        // The summary entry reports this number as its type, so samples made here show up as type
        // 1, in contrast to the 6 of the wheeled-vehicle constraint and the odometer.
        s.kind = 1;
        s.time = Timestamp{t_ns, 0, true};
        s.value = value;
        return s;
    }

    // A fix where the state is (so the residuals are small), sigma 2 m.
    Llh llh_fix(double north_offset_m = 0.0) const {
        const NavState& state = filter->epoch_solution.state;
        Llh llh = ecef_to_llh(NavFilterOrvaneGnssIns::lever_arm_position(state, state.position));
        // Metres north become radians of latitude over a mean Earth radius: 50 m is about 7.85e-6
        // rad. The radius is approximate, so tests compare the resulting error in metres with a
        // tolerance.
        llh.latitude += north_offset_m / 6.37e6;
        llh.sigma = Vector3{2.0, 2.0, 4.0};
        llh.valid = true;
        return llh;
    }

    VectorEstimate<double, 3> vector(const Vector3& value, const Vector3& sigma) const {
        VectorEstimate<double, 3> v;
        v.value = value;
        v.sigma = sigma;
        v.valid = true;
        return v;
    }

    template <typename T, std::size_t N>
    static void queue(RingBuffer<QueuedSample<T>, N>& ring, const Sampled<T>& s) {
        // The sample is queued at its own measurement time, as if it had arrived without delay.
        NavFilterOrvaneGnssIns::push_vector_sample(ring, s.time.ns, s);
    }

    // Puts one sample in each of eight rings, aged 50 to 10 ms and so well inside the 200-ms gate.
    // Position and velocity are queued in both their forms, which lets a test see which form the
    // dispatch picks. The odometer ring, the external rings and the second magnetometer and
    // pressure rings are left to the tests that need them.
    void queue_every_kind() {
        SensorInput& in = filter->epoch_input;
        Heading heading;
        heading.heading = 1.0;
        heading.sigma = 0.05;
        heading.valid = true;
        queue(in.heading_inputs, sample<Heading>(2, epoch_ns - 50'000'000, heading));
        queue(in.gnss_llh_position, sample<Llh>(antenna_1, epoch_ns - 40'000'000, llh_fix()));
        queue(in.gnss_ecef_position,
              sample(antenna_1, epoch_ns - 40'000'000, vector(Vector3(1e6), Vector3(1.0))));
        queue(in.gnss_ned_velocity,
              sample(antenna_1, epoch_ns - 40'000'000, vector(Vector3(1.0), Vector3(0.1))));
        queue(in.gnss_ecef_velocity,
              sample(antenna_1, epoch_ns - 40'000'000, vector(Vector3(1.0), Vector3(0.1))));
        queue(in.vehicle_velocity_inputs,
              sample(3, epoch_ns - 30'000'000, vector(Vector3{10, 0, 0}, Vector3(0.5))));
        queue(in.magnetometer_inputs[0],
              sample(0, epoch_ns - 20'000'000, vector(Vector3{0.2, 0.1, 0.4}, Vector3(0.05))));
        ScalarEstimate p;
        p.value = 995.0;
        p.sigma = 0.5;
        p.valid = true;
        queue(in.pressure_inputs[0], sample<ScalarEstimate>(0, epoch_ns - 10'000'000, p));
    }

    // Reduces the log to which series exist. A set ignores order and repeats, so tests that care
    // about order read the aiding summary instead.
    std::set<Key> logged_series() const {
        std::set<Key> keys;
        for (const auto& [key, records] : filter->residual_log)
            keys.insert({key.source_id, key.type_id});
        return keys;
    }

    // The series must already exist and hold a record; tests that expect nothing to be logged
    // check the log itself.
    const ResidualRecord& last_record(int source, MeasurementType type) const {
        return filter->residual_log
            .at(ResidualKey{static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(type), 0})
            .back();
    }

    const AidingSummaryEntry& last_entry() const {
        return filter->epoch_solution.aiding_summary.back();
    }

    // Declared before the filter, so that it is constructed first and destroyed last: the filter
    // is initialised with a reference to it.
    FixedOffsetClock clock;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

Key series(int source, MeasurementType type) { return {source, static_cast<int>(type)}; }

TEST_F(EpochFixture, FilterModeChoosesWhichUpdatesRun) {
    struct Case {
        std::uint16_t mode;
        std::set<Key> expected;
    };
    // Each row is the complete expected set, so an extra update fails the test just as a missing
    // one does. Modes 1 and 2 run only the gravity tilt although all the rings are filled. In mode
    // 4, source 9 has no queued sample: it is the wheeled-vehicle constraint, which the filter
    // makes itself.
    const Case cases[] = {
        {1, {series(0, MeasurementType::GravityTilt)}},
        {2, {series(0, MeasurementType::GravityTilt)}},
        {3,
         {series(0, MeasurementType::GravityTilt), series(2, MeasurementType::ExternalHeading),
          series(0, MeasurementType::Magnetometer)}},
        {4,
         {series(0, MeasurementType::GravityTilt), series(2, MeasurementType::ExternalHeading),
          series(antenna_1, MeasurementType::GnssPositionLlh),
          series(antenna_1, MeasurementType::GnssVelocityNed),
          series(9, MeasurementType::VehicleVelocity), series(3, MeasurementType::VehicleVelocity),
          series(0, MeasurementType::Magnetometer), series(0, MeasurementType::Pressure)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The log and the summary gather entries from run to run, so without clearing them a case
        // would also see the series of the modes before it.
        filter->residual_log.clear();
        filter->epoch_solution.aiding_summary.clear();
        filter->epoch_solution.filter_state = c.mode;
        queue_every_kind();
        run_aiding_updates(*filter);
        EXPECT_EQ(c.expected, logged_series());
    }
}

TEST_F(EpochFixture, UpdatesWithASampleRunInTheDeviceOrder) {
    queue_every_kind();
    // Filled in by hand because sample() sets kind 1, while the odometer entry is expected to
    // carry kind 6.
    Sampled<ScalarEstimate> odometer;
    odometer.source_id = 10;
    odometer.kind = 6;
    odometer.time = Timestamp{epoch_ns, 0, true};
    odometer.value.value = 3.0;
    odometer.value.sigma = 0.1;
    queue(filter->epoch_input.odometer_inputs, odometer);
    run_aiding_updates(*filter);
    // heading, GNSS position, GNSS velocity, wheeled-vehicle constraint, vehicle velocity,
    // odometer, magnetometer, pressure; by source and sample kind.
    const std::vector<Key> expected{{2, 1}, {antenna_1, 1}, {antenna_1, 1}, {9, 6},
                                    {3, 1}, {10, 6},        {0, 1},         {0, 1}};
    const auto& summary = filter->epoch_solution.aiding_summary;
    // Eight entries, although more updates run: the gravity tilt writes no summary entry. The
    // assertion stops the test on a wrong count, before the loop would index past the expected
    // list.
    ASSERT_EQ(expected.size(), summary.size());
    for (std::size_t i = 0; i < summary.size(); ++i) {
        EXPECT_EQ(expected[i], Key(summary.at(i).source, summary.at(i).type)) << i;
    }
    // The magnetometer and pressure entries are told apart by the residual series they wrote.
    EXPECT_TRUE(logged_series().count(series(0, MeasurementType::Pressure)));
}

TEST_F(EpochFixture, ExternalAidingTakesOnlyTheExternalRings) {
    filter->epoch_settings.aiding_source_mode = 3;
    queue_every_kind();
    SensorInput& in = filter->epoch_input;
    const std::int64_t t = epoch_ns - 60'000'000;
    queue(in.external_llh_position, sample<Llh>(1, t, llh_fix()));
    queue(in.external_ecef_position, sample(1, t, vector(Vector3(1e6), Vector3(1.0))));
    queue(in.external_ecef_velocity, sample(1, t, vector(Vector3(1.0), Vector3(0.1))));
    queue(in.external_ned_velocity, sample(1, t, vector(Vector3(1.0), Vector3(0.1))));
    run_aiding_updates(*filter);
    std::set<Key> gnss;
    for (const Key& k : logged_series()) {
        // The four GNSS position and velocity forms have type numbers up to 4. Heading,
        // magnetometer and the other series are filtered out, as the source mode is checked here
        // for GNSS aiding alone.
        if (k.second <= 4) gnss.insert(k);
    }
    const std::set<Key> expected{
        series(1, MeasurementType::GnssPositionEcef), series(1, MeasurementType::GnssPositionLlh),
        series(1, MeasurementType::GnssVelocityEcef), series(1, MeasurementType::GnssVelocityNed)};
    // Source 6 also has samples in the four receiver rings, so its absence proves that those rings
    // were passed over. Both forms of the external position and velocity are used in the same
    // epoch, whereas the receiver's rings give one form of each.
    EXPECT_EQ(expected, gnss);
}

TEST_F(EpochFixture, PreferredEcefFormsReplaceTheGeodeticAndNedOnes) {
    // Both forms of each fix are queued and only the settings choose between them. The checks for
    // absence matter as much as those for presence, because using both forms would count the same
    // fix twice.
    filter->epoch_settings.prefer_ecef_position = 1;
    filter->epoch_settings.prefer_ecef_velocity = 1;
    queue_every_kind();
    run_aiding_updates(*filter);
    const std::set<Key> logged = logged_series();
    EXPECT_TRUE(logged.count(series(antenna_1, MeasurementType::GnssPositionEcef)));
    EXPECT_TRUE(logged.count(series(antenna_1, MeasurementType::GnssVelocityEcef)));
    EXPECT_FALSE(logged.count(series(antenna_1, MeasurementType::GnssPositionLlh)));
    EXPECT_FALSE(logged.count(series(antenna_1, MeasurementType::GnssVelocityNed)));
}

TEST_F(EpochFixture, ASecondRingWithSamplesHidesTheFirstForTheEpoch) {
    SensorInput& in = filter->epoch_input;
    // The rings get different source numbers, 0 in the first and 4 or 5 in the second, so the
    // logged series reveal which ring was read. The values themselves are the same in both and
    // play no part.
    queue(in.magnetometer_inputs[0],
          sample(0, epoch_ns, vector(Vector3{0.2, 0.1, 0.4}, Vector3(0.05))));
    queue(in.magnetometer_inputs[1],
          sample(4, epoch_ns, vector(Vector3{0.2, 0.1, 0.4}, Vector3(0.05))));
    ScalarEstimate p;
    p.value = 995.0;
    p.sigma = 0.5;
    p.valid = true;
    queue(in.pressure_inputs[0], sample<ScalarEstimate>(0, epoch_ns, p));
    queue(in.pressure_inputs[1], sample<ScalarEstimate>(5, epoch_ns, p));
    run_aiding_updates(*filter);
    const std::set<Key> logged = logged_series();
    EXPECT_TRUE(logged.count(series(4, MeasurementType::Magnetometer)));
    EXPECT_FALSE(logged.count(series(0, MeasurementType::Magnetometer)));
    EXPECT_TRUE(logged.count(series(5, MeasurementType::Pressure)));
    EXPECT_FALSE(logged.count(series(0, MeasurementType::Pressure)));
}

TEST_F(EpochFixture, TheGatePassesSamplesAfterTheOldestRecordUpToTheEpoch) {
    struct Case {
        std::int64_t t_ns;
        bool valid;
        bool used;
    };
    const std::int64_t oldest = epoch_ns - 200'000'000;
    // The window excludes the end of the oldest record and includes the epoch. Relative to the
    // epoch, 0 and -199,999,999 ns pass, while -200,000,000 ns and +1 ns fail. The last case lies
    // inside the window and is refused for its validity flag alone.
    const Case cases[] = {{epoch_ns, true, true},
                          {oldest + 1, true, true},
                          {oldest, true, false},
                          {epoch_ns + 1, true, false},
                          {epoch_ns - 1000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t_ns - epoch_ns);
        filter->residual_log.clear();
        Llh fix = llh_fix();
        fix.valid = c.valid;
        gnss_position_llh_update(*filter, sample<Llh>(antenna_1, c.t_ns, fix));
        // A sample stopped by the gate still gets a summary entry, with 0x01 in place of 0x03, but
        // it leaves no residual record.
        EXPECT_EQ(c.used ? 0x03 : 0x01, last_entry().indicator);
        EXPECT_EQ(c.used ? 1U : 0U, filter->residual_log.size());
    }
}

TEST_F(EpochFixture, WithNoHistoryNoSamplePasses) {
    // Without a record there is no oldest end from which the gate could open, so even a sample
    // exactly at the epoch is refused.
    filter->solution_history.clear();
    gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix()));
    EXPECT_EQ(0x01, last_entry().indicator);
    EXPECT_TRUE(filter->residual_log.empty());
}

TEST_F(EpochFixture, AMonitoredUpdateIsLoggedInactiveAndKeepsNothing) {
    filter->epoch_settings.gnss_position_enabled = 0;
    // The 3-m offset leaves a residual that would visibly shrink if the first call had moved the
    // estimate, which is what the comparison of the two records looks for.
    const auto fix = sample<Llh>(antenna_1, epoch_ns - 20'000'000, llh_fix(3.0));
    gnss_position_llh_update(*filter, fix);
    gnss_position_llh_update(*filter, fix);
    const auto& records = filter->residual_log.at(ResidualKey{antenna_1, 2, 0});
    ASSERT_EQ(2U, records.size());
    for (const ResidualRecord& r : records) EXPECT_FALSE(r.active);
    EXPECT_EQ(0x03, last_entry().indicator);
    // Nothing was kept, so the second evaluation sees the same fit as the first.
    EXPECT_EQ(records[0].raw_residuals, records[1].raw_residuals);

    filter->epoch_settings.gnss_position_enabled = 1;
    gnss_position_llh_update(*filter, fix);
    gnss_position_llh_update(*filter, fix);
    // The log was not cleared, so records 0 and 1 belong to the monitored calls and records 2 and
    // 3 to the applied ones.
    const auto& applied = filter->residual_log.at(ResidualKey{antenna_1, 2, 0});
    EXPECT_TRUE(applied[2].active);
    // The applied fix pulls the estimate towards it: the repeat fits better.
    EXPECT_LT(std::fabs(applied[3].raw_residuals[0]), std::fabs(applied[2].raw_residuals[0]));
}

TEST_F(EpochFixture, TightCouplingTakesTheVelocityOverOnlyWithAClockDriftEstimate) {
    struct Case {
        bool tight_coupling;
        bool delta_ranges;
        bool drift_valid;
        bool active;
    };
    // The velocity goes inactive only when tight coupling is on, delta ranges are present and the
    // drift is valid. Each further row drops one of the three conditions, and one missing is
    // enough to keep the update active.
    const Case cases[] = {{true, true, true, false},
                          {true, true, false, true},
                          {true, false, true, true},
                          {false, true, true, true}};
    for (const Case& c : cases) {
        filter->residual_log.clear();
        // Switched on explicitly, so that an inactive record can only come from the takeover and
        // not from the velocity update's own switch.
        filter->epoch_settings.gnss_velocity_enabled = 1;
        filter->epoch_settings.tight_coupling_enabled = c.tight_coupling ? 1 : 0;
        filter->epoch_input.delta_range_sets.clear();
        // An empty set is enough: it is the presence of a set in the ring that counts here, not
        // its content.
        if (c.delta_ranges) filter->epoch_input.delta_range_sets.push_back(DeltaRangeSet{});
        filter->epoch_solution.clock_drift.valid = c.drift_valid;
        gnss_velocity_ned_update(*filter,
                                 sample(antenna_1, epoch_ns, vector(Vector3(1.0), Vector3(0.1))));
        EXPECT_EQ(c.active, last_record(antenna_1, MeasurementType::GnssVelocityNed).active)
            << c.tight_coupling << c.delta_ranges << c.drift_valid;
    }
}

TEST_F(EpochFixture, AFiftyMetreJumpIsFlaggedAndDeWeighted) {
    filter->epoch_settings.adaptive_filter_level = 2;
    filter->epoch_settings.gnss_position_enabled = 1;
    // A few consistent fixes first, so that the position is known to a metre or so.
    for (int i = 0; i < 5; ++i)
        gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix()));
    gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix(50.0)));
    EXPECT_EQ(0x07, last_entry().indicator);
    const ResidualRecord& r = last_record(antenna_1, MeasurementType::GnssPositionLlh);
    EXPECT_NEAR(50.0, r.measurement_errors[0], 1.0);
    // 50 m over the fix's north sigma of 2 m gives 25, and the tolerance of 0.5 matches the 1 m
    // allowed on the error above.
    EXPECT_NEAR(25.0, r.whitened_measurement_errors[0], 0.5);
    // De-weighting shows as an adaptive residual of less than half the raw one, while the
    // measurement error above keeps its full size.
    EXPECT_LT(std::fabs(r.adaptive_residuals[0]), 0.5 * std::fabs(r.raw_residuals[0]));

    // With the levels off it is applied at full weight, and still flagged.
    filter->epoch_settings.adaptive_filter_level = 0;
    gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix(50.0)));
    EXPECT_EQ(0x07, last_entry().indicator);
    const ResidualRecord& off = last_record(antenna_1, MeasurementType::GnssPositionLlh);
    EXPECT_FLOAT_EQ(off.raw_residuals[0], off.adaptive_residuals[0]);
}

// The state keeps its position sigmas as three sigmas (as its outputs give them): the receiver
// check weighs a residual against one sigma of the state and one of the receiver. A state at
// 3 m (one sigma 1 m) and fixes claiming 1 m combine to 1.41 m, so a steady 6-m offset lies
// 4.2 of them off and must stand as a disagreement; taken as one sigma the 3 m gave 3.16 m
// combined, and the offset only 1.9 of them.
TEST_F(EpochFixture, TheReceiverCheckWeighsTheStatesPositionAsOneSigma) {
    struct Case {
        const char* name;
        double north_offset_m;
        bool disagreement;
    };
    // With a combined sigma of 1.41 m, 6 m is 4.2 sigmas and lies beyond the limit of three, while
    // 3 m is 2.1 sigmas and stays within it.
    const Case cases[] = {
        {"six metres: beyond three combined sigmas of 4.24 m", 6.0, true},
        {"three metres: within them", 3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new filter, since the agreement state and the position estimate built
        // up by the first case would otherwise decide the second.
        start_frozen_filter();
        filter->epoch_settings.gnss_position_enabled = 1;
        filter->epoch_solution.state.position.sigma = Vector3(3.0);
        // Thirteen fixes half a second apart span 12 · 0.5 = 6 s from first to last.
        const int fixes_over_six_s = 13;
        for (int i = 0; i < fixes_over_six_s; ++i) {
            advance_epoch(500'000'000);
            // Placed relative to the state of the advanced epoch, so the offset keeps its full
            // size at every fix instead of fading as fixes are applied.
            Llh fix = llh_fix(c.north_offset_m);
            fix.sigma = Vector3(1.0);
            const std::int64_t t_ns = filter->epoch_solution.state.time.ns;
            gnss_position_llh_update(*filter, sample<Llh>(antenna_1, t_ns, fix));
        }
        const ResidualRecord& r = last_record(antenna_1, MeasurementType::GnssPositionLlh);
        EXPECT_NEAR(c.north_offset_m, r.measurement_errors[0], 0.05);
        EXPECT_EQ(c.disagreement, filter->receiver_agreement.position.standing());
    }
}

TEST_F(EpochFixture, DeWeightingRequestsReachTheAppliedWeights) {
    filter->epoch_settings.adaptive_filter_level = 2;
    filter->epoch_settings.adaptive_lockup_threshold = 2.0;
    filter->epoch_settings.gnss_position_enabled = 1;
    filter->epoch_settings.vert_gyro_enabled = 1;
    for (int i = 0; i < 5; ++i)
        gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix()));
    // The five consistent fixes before it settle the position, so this jump stands out and makes
    // the update ask for lower weights.
    gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix(50.0)));
    filter->process_measurements();
    ASSERT_EQ(3U + 2U, filter->applied_weights.size());  // three Position keys, two Tilt keys
    for (std::size_t i = 0; i < filter->applied_weights.size(); ++i) {
        const VariableEstimate& w = filter->applied_weights.at(i);
        // Only the position weights are bounded here, because the jump concerns the position; the
        // values of the two tilt weights are left open.
        if (static_cast<VariableType>(w.key.type) != VariableType::Position) continue;
        // Strictly between 0 and 1: the weight is reduced, but the position is not cut off
        // altogether.
        EXPECT_LT(w.value, 1.0);
        EXPECT_GT(w.value, 0.0);
    }
    // Once they have become applied weights, the requests must not stay behind in the estimator as
    // well.
    EXPECT_EQ(0U, filter->estimator.weight_memory().size());
}

TEST_F(EpochFixture, ExternalHeadingLogsTheWrappedErrorAcrossTheHalfTurn) {
    const double deg = M_PI / 180.0;
    filter->epoch_settings.external_heading_enabled = 1;
    NavState& state = filter->epoch_solution.state;
    // Predicted heading −179° at the sample (taken at the epoch, where there is no increment).
    set_heading(state, -179.0 * deg);
    Heading h;
    h.heading = 179.0 * deg;
    h.sigma = 0.1;
    h.valid = true;
    external_heading_update(*filter, sample<Heading>(2, epoch_ns, h));
    const ResidualRecord& r = last_record(2, MeasurementType::ExternalHeading);
    // The plain difference is 179° - (-179°) = 358°, which wraps to -2°. Without wrapping, a small
    // error would look like almost a full turn. Divided by the sigma of 0.1 rad, it is about
    // -0.349 in the next check.
    EXPECT_NEAR(-2.0 * deg, r.measurement_errors[0], 1e-6);
    EXPECT_NEAR(-2.0 * deg / 0.1, r.whitened_measurement_errors[0], 1e-5);
    EXPECT_TRUE(r.active);

    // A sigma that is not positive fails the gate.
    h.sigma = 0.0;
    external_heading_update(*filter, sample<Heading>(2, epoch_ns, h));
    EXPECT_EQ(0x01, last_entry().indicator);
}

TEST_F(EpochFixture, MagnetometerSwitchesAndDeclinationSources) {
    const auto field = vector(Vector3{0.2, 0.1, 0.4}, Vector3(0.05));
    struct Case {
        std::uint8_t source;
        bool device_switch;
        bool aiding_switch;
        bool active;
    };
    // Source 0 obeys magnetometer_enabled and source 3 obeys aiding_magnetometer_enabled. In every
    // row exactly one switch is on, so exchanging the two would turn each expected result round.
    const Case cases[] = {{0, true, false, true},
                          {0, false, true, false},
                          {3, false, true, true},
                          {3, true, false, false}};
    for (const Case& c : cases) {
        filter->epoch_settings.magnetometer_enabled = c.device_switch ? 1 : 0;
        filter->epoch_settings.aiding_magnetometer_enabled = c.aiding_switch ? 1 : 0;
        magnetometer_update(*filter, sample(c.source, epoch_ns, field));
        EXPECT_EQ(c.active, last_record(c.source, MeasurementType::Magnetometer).active)
            << int{c.source};
    }

    // The magnetic model has no field yet: the sample is marked and nothing else happens.
    filter->residual_log.clear();
    // This source takes the declination from the magnetic model, so marking the model's field
    // invalid leaves the update without a declination. It then stops before any residual is
    // computed.
    filter->epoch_settings.declination_source = 2;
    filter->magnetic_model.field.valid = false;
    magnetometer_update(*filter, sample(0, epoch_ns, field));
    EXPECT_EQ(0x11, last_entry().indicator);
    EXPECT_TRUE(filter->residual_log.empty());
}

TEST_F(EpochFixture, MagnetometerResidualVanishesWhenTheFieldPointsToMagneticNorth) {
    // Heading 0.7 rad and a declination of 0.2 rad: a field along magnetic north, seen in the
    // level body, has no component along magnetic east.
    NavState& state = filter->epoch_solution.state;
    // Roll and pitch are set to zero first, because the hand-made field below is split into
    // horizontal and down parts that fit only a level body.
    state.attitude.value = euler_to_quaternion(0.0, 0.0, 0.0);
    place_state(state, ecef_to_llh(state.frame_origin), Vector3(0.0));
    set_heading(state, 0.7);
    filter->epoch_settings.declination_source = 3;
    filter->epoch_settings.manual_declination = 0.2;
    filter->epoch_settings.magnetometer_enabled = 1;
    // Magnetic north lies 0.2 rad from true north and the nose 0.7 rad, so north appears at -0.5
    // rad, to the left of the nose. The field is then about {0.263, -0.144, 0.4}; its down part
    // has no effect on the heading in a level body.
    const double relative = 0.2 - 0.7;  // magnetic north in body axes
    const Vector3 body_field{0.3 * std::cos(relative), 0.3 * std::sin(relative), 0.4};
    magnetometer_update(*filter, sample(0, epoch_ns, vector(body_field, Vector3(0.01))));
    EXPECT_NEAR(0.0, last_record(0, MeasurementType::Magnetometer).measurement_errors[0], 1e-6);
}

TEST_F(EpochFixture, PressureAddsItsBiasVariableThroughAPriorFirst) {
    filter->epoch_settings.pressure_enabled = 1;
    const VariableKey bias(VariableType::PressureBias, 8, 0);
    // Checked before the update, so that finding the variable afterwards can be put down to the
    // update itself.
    EXPECT_FALSE(filter->estimator.has_variable(bias));
    ScalarEstimate p;
    p.value = 995.0;
    p.sigma = 0.5;
    p.valid = true;
    pressure_update(*filter, sample<ScalarEstimate>(0, epoch_ns, p));
    EXPECT_TRUE(filter->estimator.has_variable(bias));
    EXPECT_TRUE(filter->estimator.has_variable(VariableKey(VariableType::Position, 8, 2)));
    EXPECT_TRUE(last_record(0, MeasurementType::Pressure).active);
    // The sigma below is meaningful only after a successful solve has combined the prior with the
    // measurement.
    ASSERT_TRUE(filter->estimator.solve());
    // The prior alone would leave 0.1 hPa; the measurement shrinks it.
    EXPECT_LT(filter->estimator.get_estimate(bias).sigma, 0.1);
}

TEST_F(EpochFixture, WheeledVehicleConstraintOnTheTrackedVehicleFrame) {
    // Frame n sits at index n - 1, so this is frame 9, the same number as the constraint's source.
    filter->epoch_settings.aiding_frames[8].error_tracking = 1;
    filter->epoch_settings.wheeled_vehicle_constraint_enabled = 1;
    const auto constraint = wheeled_vehicle_constraint_sample(*filter);
    EXPECT_EQ(9, constraint.source_id);
    EXPECT_EQ(6, constraint.kind);
    vehicle_velocity_update(*filter, constraint, false, false);
    // Three attitude, three velocity and three frame-rotation variables. The rotation axes of
    // frame 9 are numbered from (9 - 1) · 3 = 24 to 26, which are the first and last keys checked
    // next.
    EXPECT_EQ(9U, filter->batch.variable_count());
    EXPECT_TRUE(filter->batch.has_variable(VariableKey(VariableType::FrameRotation, 8, 24)));
    EXPECT_TRUE(filter->batch.has_variable(VariableKey(VariableType::FrameRotation, 8, 26)));
    EXPECT_EQ(6, last_entry().type);
    const ResidualRecord& r = last_record(9, MeasurementType::VehicleVelocity);
    // Unwhitened rows: the sigmas 10 and 0.1 show only in the record.
    for (int i = 0; i < 3; ++i) {
        // Forward speed is left almost free by a sigma of 10, while sideways and vertical speed
        // are held near zero by 0.1.
        const double sigma = i == 0 ? 10.0 : 0.1;
        EXPECT_NEAR(r.measurement_errors[i] / sigma, r.whitened_measurement_errors[i], 1e-5);
    }
}

// Given the default settings, the vehicle frame (9) and the odometer frame (10) are not
// tracked, so the constraint's factor spans attitude and velocity only: six columns.
TEST_F(EpochFixture, DefaultWheeledVehicleConstraintHasSixColumns) {
    // The defaults are checked first, so that a changed default is reported as such and not only
    // as a wrong number of variables further down.
    EXPECT_EQ(filter->default_settings.aiding_frames[8].error_tracking, 0);
    EXPECT_EQ(filter->default_settings.aiding_frames[9].error_tracking, 0);
    filter->epoch_settings.wheeled_vehicle_constraint_enabled = 1;
    vehicle_velocity_update(*filter, wheeled_vehicle_constraint_sample(*filter), false, false);
    EXPECT_EQ(6U, filter->batch.variable_count());
    for (std::int16_t axis = 24; axis <= 26; ++axis) {
        EXPECT_FALSE(filter->batch.has_variable(VariableKey(VariableType::FrameRotation, 8, axis)));
    }
}

TEST_F(EpochFixture, OdometerSpeedIsScaledByTheScaleFactorEstimate) {
    // At rest with no turn, the odometer frame's predicted velocity is zero.
    NavState& state = filter->epoch_solution.state;
    state.velocity.value = Vector3(0.0);
    // The fixture's history turns at 0.05 rad/s, which could give an offset odometer frame a
    // velocity of its own. These records carry zero rates, so the prediction really is zero.
    filter->solution_history.clear();
    for (std::int64_t end : {epoch_ns - 200'000'000, epoch_ns}) {
        ImuSample imu;
        imu.time = Timestamp{end, 0, true};
        imu.dt = 0.2;
        filter->solution_history.push_back(DeltaState::from_imu_sample(imu));
    }
    filter->epoch_solution.odometer_scale.value = 0.02;
    filter->epoch_solution.odometer_scale.valid = true;
    Sampled<ScalarEstimate> odometer;
    odometer.source_id = 10;
    odometer.kind = 6;
    odometer.time = Timestamp{epoch_ns, 0, true};
    odometer.value.value = 10.0;
    odometer.value.sigma = 0.2;
    odometer.value.valid = false;  // not carried over
    vehicle_velocity_update(*filter, odometer_vector_sample(*filter, odometer), true, false);
    const VariableKey scale(VariableType::OdometerScale, 8, 0);
    ASSERT_TRUE(filter->batch.has_variable(scale));
    // The column of the scale factor holds the measured speed of 10, and only in the forward row:
    // an error in the scale changes the forward speed in proportion and leaves the sideways row at
    // 0.
    EXPECT_EQ(10.0, filter->batch.column_entry(scale, 0));
    EXPECT_EQ(0.0, filter->batch.column_entry(scale, 1));
    const ResidualRecord& r = last_record(10, MeasurementType::VehicleVelocity);
    // The speed is corrected as 10 · (1 - 0.02) = 9.8 and the prediction is zero, so the whole 9.8
    // remains as the error. Over the sigma of 0.2 it becomes 49.
    EXPECT_NEAR(9.8, r.measurement_errors[0], 1e-5);
    EXPECT_NEAR(9.8 / 0.2, r.whitened_measurement_errors[0], 1e-4);
    // The sample is processed although its own validity flag was false.
    EXPECT_EQ(0x03, last_entry().indicator);
}

TEST_F(EpochFixture, FrameConstraintsHoldTrackedFramesThatHaveVariables) {
    filter->epoch_settings.aiding_frames[5].error_tracking = 1;  // frame 6
    filter->epoch_solution.frame_poses[5].translation = Vector3{0.1, 0.0, 0.0};
    frame_error_constraints(*filter);
    EXPECT_EQ(0U, filter->batch.variable_count());  // no variables yet: no constraint

    // Tracking alone was not enough above; the constraint applies once the frame also has
    // variables in the estimator.
    filter->add_frame_offset_variables(6);
    frame_error_constraints(*filter);
    // Axis numbers count three per frame, so those of frame 6 begin at (6 - 1) · 3 = 15.
    const VariableKey first(VariableType::FrameOffset, 8, 15);
    ASSERT_EQ(3U, filter->batch.variable_count());
    // Each row pulls an offset towards zero with a weight of 20. The x offset of 0.1 gives -0.1 ·
    // 20 = -2 on the right-hand side, and the y offset of 0 gives 0.
    EXPECT_EQ(20.0, filter->batch.column_entry(first, 0));
    EXPECT_NEAR(-2.0, filter->batch.right_hand_side().values[0], 1e-12);
    EXPECT_EQ(0.0, filter->batch.right_hand_side().values[1]);
}

TEST_F(EpochFixture, GravityTiltAndZeroRateWriteNoSummaryButLogUnderSourceZero) {
    filter->epoch_settings.angular_zupt_enabled = 1;
    filter->epoch_settings.angular_zupt_threshold = 1.0;
    // With no bias, the 0.05 rad/s of the steady history is the whole rate that the zero-rate
    // update sees, which makes the expected rotation easy to compute.
    filter->epoch_solution.state.gyro_bias.value = Vector3(0.0);
    gravity_tilt_update(*filter);
    // Tilt rows are whitened by |Δt| times the tilt sigma rate: 0.2 s · 0.25 = 0.05.
    const ResidualRecord& tilt = last_record(0, MeasurementType::GravityTilt);
    // The tilt rows have to be checked before the next update runs, because the batch then holds
    // the rows of that update instead.
    ASSERT_EQ(2U, tilt.measurement_errors.size());
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_NEAR(tilt.measurement_errors[r] / 0.05, tilt.whitened_measurement_errors[r], 1e-4);
        EXPECT_NEAR(tilt.whitened_measurement_errors[r], filter->batch.right_hand_side().values[r],
                    1e-4);
    }

    angular_zupt_update(*filter);
    EXPECT_TRUE(filter->epoch_solution.aiding_summary.empty());
    // Identity rows, not whitened: the weight of 10 goes to the robust add instead.
    const std::int16_t none = 0;
    EXPECT_EQ(1.0, filter->batch.column_entry(VariableKey(VariableType::Tilt, 8, none), 0));
    EXPECT_EQ(1.0, filter->batch.column_entry(VariableKey(VariableType::Tilt, 8, 1), 1));
    EXPECT_EQ(1.0, filter->batch.column_entry(VariableKey(VariableType::Yaw, 8, none), 2));
    EXPECT_EQ(0.0, filter->batch.column_entry(VariableKey(VariableType::Yaw, 8, none), 0));
    const ResidualRecord& zupt = last_record(0, MeasurementType::AngularZupt);
    ASSERT_EQ(3U, zupt.measurement_errors.size());
    // 0.05 rad/s about the body's down axis for 0.2 s, looked at backwards.
    const Vector3 rho{zupt.measurement_errors[0], zupt.measurement_errors[1],
                      zupt.measurement_errors[2]};
    // 0.05 rad/s over 0.2 s is 0.01 rad. The norm is compared, so this check does not depend on
    // the sign of the rotation.
    EXPECT_NEAR(0.01, norm(rho), 1e-6);
    // The record is divided by 0.1, matching the weight of 10, whereas the right-hand side checked
    // next keeps the plain residual.
    EXPECT_NEAR(zupt.measurement_errors[2] / 0.1, zupt.whitened_measurement_errors[2], 1e-5);
    EXPECT_NEAR(zupt.measurement_errors[2], filter->batch.right_hand_side().values[2], 1e-7);

    // With the default threshold 0 the zero-rate update never runs.
    filter->residual_log.clear();
    filter->epoch_settings.angular_zupt_threshold = 0.0;
    angular_zupt_update(*filter);
    EXPECT_TRUE(filter->residual_log.empty());
}

TEST_F(EpochFixture, SummaryTimeOfWeekComesFromTheClockOrTheLocalTime) {
    gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix()));
    // The expected value is narrowed to float because a time of week in seconds keeps far fewer
    // digits there than in the clock's double.
    EXPECT_FLOAT_EQ(static_cast<float>(clock.time_of_week(epoch_ns)), last_entry().time_of_week);

    // Removed only after the filter has been initialised and one update has run, so the clock is
    // the single difference between the two calls. The summary then falls back to local time in
    // seconds.
    filter->clock_model = nullptr;
    gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, llh_fix()));
    EXPECT_FLOAT_EQ(static_cast<float>(static_cast<double>(epoch_ns) * 1e-9),
                    last_entry().time_of_week);
    // Without a clock the record's GPS time is unknown: 0, never a dereference of nothing.
    EXPECT_EQ(0, last_record(antenna_1, MeasurementType::GnssPositionLlh).external_timestamps_ns);
}

TEST_F(EpochFixture, ASourceWithoutAFrameIsMarked) {
    // Frames are numbered from 1, so source 0 belongs to none of them and the update cannot tell
    // where or how the sensor is mounted.
    queue(filter->epoch_input.vehicle_velocity_inputs,
          sample(0, epoch_ns, vector(Vector3{10, 0, 0}, Vector3(0.5))));
    vehicle_velocity_update(*filter, filter->epoch_input.vehicle_velocity_inputs.back().sample,
                            false, false);
    EXPECT_EQ(0x13, last_entry().indicator);
}

TEST_F(EpochFixture, ANonFiniteMeasurementIsRejectedNotReportedAsProcessed) {
    Llh fix = llh_fix();
    // The fix is still marked valid and its sigmas are positive, so it passes the gate and is
    // stopped only when the estimator refuses its factor.
    fix.height = std::numeric_limits<double>::quiet_NaN();
    // Taken before the call, so that the later check counts this refusal alone.
    const std::uint64_t refused = filter->estimator.refused_factor_count();
    gnss_position_llh_update(*filter, sample<Llh>(antenna_1, epoch_ns, fix));
    EXPECT_EQ(0x05, last_entry().indicator);
    EXPECT_EQ(filter->estimator.refused_factor_count(), refused + 1);
    // The residual output says so: an inactive record, its height error null, no residuals.
    const ResidualRecord& record = last_record(antenna_1, MeasurementType::GnssPositionLlh);
    EXPECT_FALSE(record.active);
    ASSERT_EQ(record.measurement_errors.size(), 3u);
    // Only the height was bad, yet the whole fix is refused; its latitude and longitude are not
    // applied on their own.
    EXPECT_TRUE(std::isnan(record.measurement_errors[2]));
    EXPECT_TRUE(record.raw_residuals.empty());
    EXPECT_TRUE(record.adaptive_residuals.empty());
    // The estimator is untouched and still solves.
    EXPECT_TRUE(filter->estimator.solve());
}

}  // namespace
}  // namespace brantel_gnss_ins::testing
