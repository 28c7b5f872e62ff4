// Given a generated drive with biased IMU increments and aiding samples made from the truth,
// when the filter is driven step by step as the simulation adapter drives it, then the aiding
// updates hold the solution to the truth: GNSS within its noise, a single GNSS jump de-weighted,
// the magnetometer heading and the barometric height.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/support/gnss_at_rest.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"

namespace brantel_gnss_ins::testing::aiding_scenario_test {
namespace {

// Compares a filter fed with corrupted sensor data against the drive that the data came from. A
// test picks its sensors, biases and GNSS window in a DriveOptions, and AidedDrive turns them into
// filter settings and a truth trajectory. Its run() advances both in 10 ms steps: aiding samples
// are queued first, then the biased IMU sample drives the filter, then flags and errors are read.
// Errors are gathered only from 10 s on, into a DriveResult. Tests that look at single
// measurements read the residual log of the same filter afterwards.
constexpr double deg = 0.017453292519943295;
// run() also writes the step as 0.01 s when it computes t, so the two have to change together.
constexpr std::int64_t steps_per_second = 100;
constexpr std::uint8_t antenna_1 = 6;

// Exponential atmosphere: 0 m gives 1013.25 and 100 m gives about 1001.30, so near sea level one
// metre is worth about 0.12 hPa.
double barometric_truth_hpa(double height_m) { return 1013.25 * std::exp(-height_m / 8431.0); }

struct DriveOptions {
    bool moving = true;
    // In radians, while initial_heading_deg is in degrees. The defaults name the same angle; a
    // test that wants a wrong start changes one without the other.
    double heading = 40.0 * deg;
    float initial_heading_deg = 40.0F;
    Vector3 gyro_bias{0.0004, -0.0003, 0.0005};
    Vector3 accel_bias{0.03, -0.02, 0.04};
    // The window includes its start and excludes its end. From 1.0 until 2.0 gives five epochs,
    // 1.0 to 1.8 s; an end at or before the start gives no GNSS at all.
    double gnss_from_s = 1.0;
    double gnss_until_s = 1e9;
    double gnss_sigma_m = 1.0;
    // Must be a multiple of 0.2 s inside the GNSS window, or no sample matches it. The negative
    // default never matches, as t is positive.
    double jump_at_s = -1.0;  // one position sample 50 m north of the truth
    bool magnetometer = false;
    bool external_heading = false;
    bool pressure = false;
    double seconds = 60.0;
};

// Worst and RMS errors of a run from 10 s on, and what the jump left behind.
struct DriveResult {
    double worst_position_m = 0.0;
    double rms_position_m = 0.0;
    double final_heading_error = 0.0;  // rad
    double worst_height_m = 0.0;
    double final_height_error_m = 0.0;
    bool jump_flagged = false;
};

// One filter on one truth drive. Call run() once per object: a second call would restart k at 1
// while the filter and the noise generator keep their state.
class AidedDrive {
  public:
    explicit AidedDrive(const DriveOptions& options)
        : options_(options),
          drive_(gnss_drive_origin(), 0.01, -0.02, options.heading, options.moving ? 3.0 : 1e9,
                 options.moving),
          clock_(1'300'000'000'000'000'000, true),
          filter_(make_filter(clock_)),
          noise_(20261214) {
        FilterSettings& s = filter_->settings;
        s.initial_heading_given = 1;
        s.initial_heading = options.initial_heading_deg;
        s.gnss_position_enabled = 1;
        s.gnss_velocity_enabled = 1;
        s.magnetometer_enabled = options.magnetometer ? 1 : 0;
        s.external_heading_enabled = options.external_heading ? 1 : 0;
        s.pressure_enabled = options.pressure ? 1 : 0;
        // Without this the tests that look up residual_log would have no records to examine.
        filter_->residual_logging = true;
    }

    DriveResult run() {
        DriveResult result;
        double square_sum = 0.0;
        int count = 0;
        const std::int64_t last = static_cast<std::int64_t>(options_.seconds * steps_per_second);
        for (std::int64_t k = 1; k <= last; ++k) {
            const double t = static_cast<double>(k) * 0.01;
            // Queued ahead of run_step so that the samples are already waiting when the filter
            // processes this step.
            queue_aiding(k, t);
            ImuSample imu = drive_.imu(k);
            imu.angular_rate.value = imu.angular_rate.value + options_.gyro_bias;
            imu.acceleration.value = imu.acceleration.value + options_.accel_bias;
            run_step(*filter_, imu);
            // Read before the 10 s cut below, so a flag raised while the filter is still settling
            // counts too.
            note_jump_flags(result);
            if (t < 10.0) continue;

            const NavState& state = filter_->solution.state;
            const Vector3 error =
                NavFilterOrvaneGnssIns::lever_arm_position(state, state.position).value -
                drive_.ecef_position(t, 0.0).value;
            const double e = norm(error);
            result.worst_position_m = std::max(result.worst_position_m, e);
            square_sum += e * e;
            ++count;
            const double height_error =
                ecef_to_llh(NavFilterOrvaneGnssIns::lever_arm_position(state, state.position))
                    .height -
                truth_height(t);
            result.worst_height_m = std::max(result.worst_height_m, std::fabs(height_error));
            result.final_height_error_m = height_error;
            const double heading = NavFilterOrvaneGnssIns::heading_from_attitude(state).heading;
            // The remainder keeps the difference within half a turn: 179° against a truth of
            // −179.5° is 358.5° apart, which becomes −1.5°.
            result.final_heading_error = std::remainder(heading - truth_heading(t), 2.0 * M_PI);
        }
        // A run that ends before 10 s has no samples and reports 0 instead of dividing by zero.
        result.rms_position_m = count > 0 ? std::sqrt(square_sum / count) : 0.0;
        return result;
    }

    // The reference lives only as long as this object, so tests that read the filter after the run
    // keep the AidedDrive in a named variable.
    const NavFilterOrvaneGnssIns& filter() const { return *filter_; }

  private:
    // Yaw of the body-to-NED quaternion, within half a turn either way. For a level 40° heading, w
    // = 0.940 and z = 0.342 give atan2(0.643, 0.766) = 40°.
    double truth_heading(double t) const {
        const Quaternion q = drive_.at(t).attitude;
        return std::atan2(2.0 * (q.w * q.z + q.x * q.y), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
    }

    // The third position component points down, so −3 there means 3 m above the origin.
    double truth_height(double t) const { return gnss_drive_origin().height - drive_.at(t).position[2]; }

    void queue_aiding(std::int64_t k, double t) {
        // Aiding comes on every 20th step, five times a second.
        if (k % 20 != 0) return;
        const Timestamp time{step_time_ns(k), 0, true};
        const std::int64_t queue_time = filter_->solution.time;
        if (t >= options_.gnss_from_s && t < options_.gnss_until_s) {
            std::normal_distribution<double> unit(0.0, 1.0);
            Vector3 ecef = drive_.ecef_position(t, 0.0).value;
            // The same sigma on each ECEF axis gives the same sigma along north, east and down, so
            // the single value stated for the sample below holds in either frame.
            for (int i = 0; i < 3; ++i) ecef[i] += options_.gnss_sigma_m * unit(noise_);
            VectorEstimate<double, 3> fix;
            fix.value = ecef;
            fix.valid = true;
            Sampled<Llh> position;
            position.source_id = antenna_1;
            position.time = time;
            position.value = ecef_to_llh(fix);
            // Latitude is in radians, so 50 m is divided by the earth's radius, about 7.85e-6 rad.
            // The stated sigma stays as it was: only the residual can reveal the jump.
            if (std::fabs(t - options_.jump_at_s) < 1e-9) position.value.latitude += 50.0 / 6.37e6;
            // Set after the conversion, whose assignment replaces the whole value.
            position.value.sigma = Vector3(options_.gnss_sigma_m);
            position.value.valid = true;
            NavFilterOrvaneGnssIns::push_vector_sample(filter_->input.gnss_llh_position, queue_time,
                                                       position);

            Sampled<VectorEstimate<double, 3>> velocity;
            velocity.source_id = antenna_1;
            velocity.time = time;
            velocity.value = drive_.ned_velocity(t, 0.1);
            for (int i = 0; i < 3; ++i) velocity.value.value[i] += 0.1 * unit(noise_);
            NavFilterOrvaneGnssIns::push_vector_sample(filter_->input.gnss_ned_velocity, queue_time,
                                                       velocity);
        }
        if (options_.magnetometer) {
            // A field pointing to true north and down; declination source 1 takes none.
            const Vector3 field_ned{0.21, 0.0, 0.43};
            Sampled<VectorEstimate<double, 3>> m;
            m.kind = 5;
            m.time = time;
            // The conjugate takes the NED field into body axes. No noise is added, so what the
            // heading test sees comes from the filter alone.
            m.value.value = rotate_by_conjugate(drive_.at(t).attitude, field_ned);
            m.value.sigma = Vector3(0.01);
            m.value.valid = true;
            NavFilterOrvaneGnssIns::push_vector_sample(filter_->input.magnetometer_inputs[0],
                                                       queue_time, m);
        }
        if (options_.external_heading) {
            // The truth's heading with ±0.5° of alternating noise, wrapped into (−π, π].
            const double noise = (k / 20) % 2 == 0 ? 0.5 * deg : -0.5 * deg;
            Sampled<Heading> h;
            h.source_id = 2;
            h.time = time;
            h.value.heading = std::remainder(truth_heading(t) + noise, 2.0 * M_PI);
            h.value.sigma = 1.0 * deg;
            h.value.valid = true;
            NavFilterOrvaneGnssIns::push_vector_sample(filter_->input.heading_inputs, queue_time,
                                                       h);
        }
        if (options_.pressure) {
            Sampled<ScalarEstimate> p;
            p.kind = 4;
            p.time = time;
            p.value.value = barometric_truth_hpa(truth_height(t));
            // About 0.4 m of height at 0.12 hPa per metre.
            p.value.sigma = 0.05;
            p.value.valid = true;
            NavFilterOrvaneGnssIns::push_vector_sample(filter_->input.pressure_inputs[0],
                                                       queue_time, p);
        }
    }

    // Latches: once set, the flag stays set for the run. Position and velocity samples share this
    // source id, so a high residual in either one sets it.
    void note_jump_flags(DriveResult& result) const {
        const auto& summary = filter_->epoch_solution.aiding_summary;
        for (std::size_t i = 0; i < summary.size(); ++i) {
            const AidingSummaryEntry& e = summary.at(i);
            if (e.source == antenna_1 && (e.indicator & measurement_residual_high) != 0)
                result.jump_flagged = true;
        }
    }

    DriveOptions options_;
    TruthDrive drive_;
    // Has to stay declared before filter_, which is built from it; members are initialised in
    // declaration order.
    FixedOffsetClock clock_;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter_;
    // The fixed seed makes runs repeatable, but std::normal_distribution may turn it into
    // different numbers on another standard library, so the tolerances must not be tuned to one
    // sequence.
    std::mt19937 noise_;
};

TEST(AidedDrive, GnssHoldsABiasedImuWithinTheGnssNoiseWhereFreeInertialDrifts) {
    DriveOptions free_inertial;
    free_inertial.gnss_until_s = 2.0;
    const DriveResult drift = AidedDrive(free_inertial).run();

    DriveOptions aided;
    const DriveResult held = AidedDrive(aided).run();
    RecordProperty("free_inertial_worst_m", std::to_string(drift.worst_position_m));
    RecordProperty("aided_rms_m", std::to_string(held.rms_position_m));
    RecordProperty("aided_worst_m", std::to_string(held.worst_position_m));

    // Shows that the biases matter: without this drift the bounds on the aided run would prove
    // little.
    EXPECT_GT(drift.worst_position_m, 20.0);
    // One fix has a three-dimensional RMS error of √3 ≈ 1.7 m, so staying under 1 m takes
    // smoothing, not just following the fixes.
    EXPECT_LT(held.rms_position_m, aided.gnss_sigma_m);
    EXPECT_LT(held.worst_position_m, 3.0 * aided.gnss_sigma_m);
    EXPECT_FALSE(held.jump_flagged);
}

TEST(AidedDrive, TheWheeledVehicleConstraintIsEvaluatedAtEveryFullNavigationEpoch) {
    AidedDrive run(DriveOptions{});
    run.run();
    const ResidualLog& log = run.filter().residual_log;
    const auto series =
        log.find(ResidualKey{9, static_cast<std::uint8_t>(MeasurementType::VehicleVelocity), 0});
    // An assertion that stops the test, because the iterator is dereferenced below.
    ASSERT_NE(log.end(), series);
    // Switched off by default: evaluated and logged only. About five epochs a second from the
    // first GNSS fix at 1 s.
    EXPECT_GT(series->second.size(), 250U);
    EXPECT_FALSE(series->second.back().active);
}

TEST(AidedDrive, ASingleFiftyMetreGnssJumpIsFlaggedDeWeightedAndLogged) {
    DriveOptions options;
    options.jump_at_s = 30.0;
    AidedDrive run(options);
    const DriveResult result = run.run();
    EXPECT_TRUE(result.jump_flagged);
    EXPECT_LT(result.worst_position_m, 3.0 * options.gnss_sigma_m);

    const auto& records = run.filter().residual_log.at(
        ResidualKey{antenna_1, static_cast<std::uint8_t>(MeasurementType::GnssPositionLlh), 0});
    int jumps = 0;
    for (const ResidualRecord& r : records) {
        // Separates the jump from ordinary epochs: 50 m less a few metres of noise stays above 40,
        // while normal errors stay far below.
        if (std::fabs(r.measurement_errors[0]) < 40.0) continue;
        ++jumps;
        EXPECT_TRUE(r.active);
        // De-weighted but still active: a raw residual of 50 would have to shrink below 10.
        EXPECT_LT(std::fabs(r.adaptive_residuals[0]), 0.2 * std::fabs(r.raw_residuals[0]));
    }
    // Also makes sure that the checks inside the loop ran, and for one epoch only.
    EXPECT_EQ(1, jumps);
}

TEST(AidedDrive, MagnetometerBringsAWrongInitialHeadingToTheTruthAtRest) {
    DriveOptions options;
    options.moving = false;
    options.initial_heading_deg = 30.0F;  // the truth is 40°
    options.gnss_until_s = 0.0;           // no GNSS: the filter stays in its attitude mode
    options.magnetometer = true;
    AidedDrive run(options);
    const DriveResult result = run.run();
    EXPECT_EQ(filter_mode_ahrs, run.filter().solution.filter_state);
    EXPECT_LT(std::fabs(result.final_heading_error), 0.5 * deg);
}

TEST(AidedDrive, ExternalHeadingAcrossTheHalfTurnPullsTheHeadingToTheTruth) {
    DriveOptions options;
    options.moving = false;
    // The noise moves the samples between 179° and the ±180° seam, where rounding may decide the
    // sign. The filter starts 8.5° short of the truth.
    options.heading = 179.5 * deg;
    options.initial_heading_deg = 171.0F;
    options.gnss_until_s = 0.0;
    options.external_heading = true;
    const DriveResult result = AidedDrive(options).run();
    // Tighter than the 0.5° noise on each sample, so the filter has to average them.
    EXPECT_LT(std::fabs(result.final_heading_error), 0.3 * deg);
}

TEST(AidedDrive, PressureHoldsTheHeightAgainstAVerticalAccelerometerBias) {
    DriveOptions without;
    without.moving = false;
    without.gyro_bias = Vector3(0.0);
    without.accel_bias = Vector3{0.0, 0.0, 0.02};
    without.gnss_until_s = 2.0;
    const DriveResult drift = AidedDrive(without).run();

    // A copy, so that the pressure input is the only difference between the two runs.
    DriveOptions with = without;
    with.pressure = true;
    const DriveResult held = AidedDrive(with).run();

    EXPECT_GT(std::fabs(drift.final_height_error_m), 10.0);
    EXPECT_LT(held.worst_height_m, 1.5);
}

}  // namespace
}  // namespace brantel_gnss_ins::testing::aiding_scenario_test
