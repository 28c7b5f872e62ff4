// Given a filter navigating a generated drive at rest with GNSS positions and the receiver's
// clock, when delta ranges of the truth's carrier phase (with phase noise) reach it every GNSS
// epoch, then velocity and heading stay on the truth with tight coupling on as with it off,
// as long as the strapdown velocity was set from a GNSS velocity. Without that, the velocity
// stays unset, its corrections are never fed back, and tight coupling drags the attitude away.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"
#include "sim/brantel_gnss_ins/support/gnss_at_rest.h"
#include "sim/brantel_gnss_ins/support/truth_drive.h"

namespace brantel_gnss_ins::testing::tight_coupling_drive_test {
namespace {

constexpr double deg = 0.017453292519943295;
constexpr double c = 299792458.0;
constexpr double wavelength_m = c / 1.57542e9;
constexpr std::int64_t gps_offset_ns = 1'300'000'000'000'000'000;  // on the 0.2-s grid
constexpr double heading_rad = 30.0 * deg;
constexpr double clock_drift_s_per_s = 2e-8;
constexpr double phase_noise_cycles = 0.01;
constexpr std::int64_t aligned_steps = 1000;  // 10 s with GNSS alone before delta ranges start

const std::vector<Vector3>& five_satellites() {
    static const std::vector<Vector3> sky{line_of_sight(10, 75), line_of_sight(60, 30),
                                          line_of_sight(140, 45), line_of_sight(230, 20),
                                          line_of_sight(310, 55)};
    return sky;
}

struct DriveCase {
    bool tight_coupling;
    bool gnss_velocity;  // the receiver reports velocity (so the alignment can set it)
};

struct DriveOutcome {
    double worst_speed_m_per_s = 0.0;     // after the delta ranges start
    double worst_heading_error_rad = 0.0;
    bool velocity_set = false;            // at the end
    std::uint16_t final_mode = 0;
    std::size_t delta_ranges_applied = 0;
    double largest_velocity_correction_m_per_s = 0.0;  // estimated by the updates
    double largest_velocity_change_fed_back_m_per_s = 0.0;
    std::unique_ptr<NavFilterOrvaneGnssIns> filter;
};

void queue_receiver(NavFilterOrvaneGnssIns& filter, const TruthDrive& drive, std::int64_t k,
                    bool with_velocity) {
    const double t = static_cast<double>(k) * 0.01;
    queue_antenna_position(filter, drive, k, 0.5, Vector3(0.0));
    if (with_velocity) {
        Sampled<VectorEstimate<double, 3>> velocity;
        velocity.source_id = 6;
        velocity.time = {step_time_ns(k), 0, true};
        velocity.value = drive.ned_velocity(t, 0.1);
        NavFilterOrvaneGnssIns::push_vector_sample(filter.input.gnss_ned_velocity,
                                                   filter.solution.time, velocity);
    }
    QueuedReceiverClockSample clock;
    clock.queue_time_ns = filter.solution.time;
    clock.sample.source_id = 6;
    clock.sample.kind = 1;
    clock.sample.time = {step_time_ns(k), 0, true};
    clock.sample.value.value = Matrix<double, 2, 1>(1e-4, clock_drift_s_per_s);
    clock.sample.value.sigma = Matrix<double, 2, 1>(1e-8, 1e-9);
    clock.sample.value.valid = true;
    filter.input.clock_drift_inputs.push_back(clock);
}

// The carrier phase of an antenna at rest over the 0.2 s that end at the GNSS epoch: only the
// receiver clock moves it, plus phase noise.
void queue_delta_ranges(NavFilterOrvaneGnssIns& filter, std::int64_t gnss_epoch_ns,
                        std::mt19937& noise) {
    std::normal_distribution<double> phase(0.0, phase_noise_cycles);
    DeltaRangeSet set;
    set.queue_time_ns = filter.solution.time;
    std::uint32_t label = 1;
    for (const Vector3& u : five_satellites()) {
        DeltaRangeRecord r;
        r.source_id = 6;
        r.kind = 1;
        r.time = {gnss_epoch_ns, 0, true};
        r.second_time = {200'000'000, 0, true};
        r.value.line_of_sight = u;
        r.value.scale_factor = 1.0 / wavelength_m;
        r.value.sigma = phase_noise_cycles;
        r.value.value = c * 0.2 * clock_drift_s_per_s / wavelength_m + phase(noise);
        r.value.valid = true;
        r.value.satellite_label = label++;
        set.records.push_back(r);
    }
    filter.input.delta_range_sets.push_back(set);
}

// 40 s at rest, with the IMU's own biases so that the filter has something to estimate.
DriveOutcome run_drive(const DriveCase& drive_case) {
    FixedOffsetClock clock(gps_offset_ns, true);
    const TruthDrive drive(gnss_drive_origin(), 0.01, -0.02, heading_rad, 1e9, false);
    DriveOutcome outcome;
    outcome.filter = make_filter(clock);
    NavFilterOrvaneGnssIns& filter = *outcome.filter;
    FilterSettings& s = filter.settings;
    s.initial_heading_given = 1;
    s.initial_heading = 30.0F;
    s.gnss_position_enabled = 1;
    s.gnss_velocity_enabled = 1;
    s.tight_coupling_enabled = drive_case.tight_coupling ? 1 : 0;
    filter.residual_logging = true;

    std::mt19937 noise(20261214);
    for (std::int64_t k = 1; k <= 4000; ++k) {
        if (k % 20 == 0) {
            queue_receiver(filter, drive, k, drive_case.gnss_velocity);
            // The receiver's epoch lies on the GPS grid, just before this step's sample time.
            if (k > aligned_steps) queue_delta_ranges(filter, k * 10'000'000, noise);
        }
        Navigation::ImuSample imu = drive.imu(k);
        imu.acceleration.value[0] += 0.02;
        imu.angular_rate.value[1] += 2e-5;
        run_step(filter, imu);
        if (filter.corrections_available) {
            // Feed back here, as the next step would first thing, to see what the state takes.
            const VariableEstimate dv = filter.estimator.get_estimate(VariableKey(
                VariableType::Velocity, static_cast<std::uint64_t>(filter.epoch_counter + 1), 0));
            const Vector3 before = filter.solution.state.velocity.value;
            filter.apply_corrections();
            const Vector3 change = filter.solution.state.velocity.value - before;
            if (dv.valid) {
                outcome.largest_velocity_correction_m_per_s =
                    std::max(outcome.largest_velocity_correction_m_per_s, std::fabs(dv.value));
            }
            outcome.largest_velocity_change_fed_back_m_per_s =
                std::max(outcome.largest_velocity_change_fed_back_m_per_s, std::sqrt(dot(change, change)));
        }
        if (k <= aligned_steps || k % 20 != 0) continue;
        const NavState& state = filter.solution.state;
        const Vector3 v = quaternion_rotate(state.frame_attitude.value, state.velocity.value);
        outcome.worst_speed_m_per_s = std::max(outcome.worst_speed_m_per_s, std::sqrt(dot(v, v)));
        const double heading = NavFilterOrvaneGnssIns::heading_from_attitude(state).heading;
        outcome.worst_heading_error_rad = std::max(
            outcome.worst_heading_error_rad, std::fabs(std::remainder(heading - heading_rad, 2.0 * M_PI)));
    }
    outcome.velocity_set = filter.solution.state.velocity.valid;
    outcome.final_mode = filter.solution.filter_state;
    const ResidualKey first_satellite{6, static_cast<std::uint8_t>(MeasurementType::GnssDeltaRange), 1};
    if (filter.residual_log.count(first_satellite) != 0) {
        for (const ResidualRecord& r : filter.residual_log.at(first_satellite)) {
            if (r.active) ++outcome.delta_ranges_applied;
        }
    }
    return outcome;
}

class TightCouplingAtRest : public ::testing::TestWithParam<bool> {};

// The tolerances are the noise the drive carries: one delta range of 0.01 cycles is 1.9 mm
// over 0.2 s, about 1 cm/s of velocity per satellite, so four times that; and a tenth of a
// degree of heading.
TEST_P(TightCouplingAtRest, StaysOnTheTruthOnceTheVelocityIsSet) {
    const DriveOutcome o = run_drive({GetParam(), true});
    ASSERT_EQ(o.final_mode, filter_mode_full_nav);
    ASSERT_TRUE(o.velocity_set);
    EXPECT_EQ(o.delta_ranges_applied > 0, GetParam()) << "delta ranges applied only when switched on";
    EXPECT_LT(o.worst_speed_m_per_s, 0.04);
    EXPECT_LT(o.worst_heading_error_rad, 0.002);
}

INSTANTIATE_TEST_SUITE_P(Switch, TightCouplingAtRest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });

// Without a GNSS velocity the alignment never sets the strapdown velocity, the status still
// reports full navigation, and the feedback drops every velocity correction although the
// estimator carries the corrected velocity into the next epoch. Delta ranges then tell the
// estimator precisely that its velocity correction did not happen, and it explains that with
// tilt, yaw and gyro bias, which are fed back: the attitude walks away. This is how the device
// behaves; with tight coupling off the same inputs only leave the velocity loosely held.
TEST(TightCouplingWithoutGnssVelocity, LeavesTheVelocityUnsetAndTheHeadingWalksAway) {
    const DriveOutcome on = run_drive({true, false});
    const DriveOutcome off = run_drive({false, false});
    for (const DriveOutcome* o : {&on, &off}) {
        EXPECT_EQ(o->final_mode, filter_mode_full_nav);
        EXPECT_FALSE(o->velocity_set);
    }
    EXPECT_GT(on.delta_ranges_applied, 100U);
    EXPECT_LT(off.worst_heading_error_rad, 0.002);
    EXPECT_GT(on.worst_heading_error_rad, 0.05);

    // The estimator asked for velocity corrections of centimetres per second; none arrived.
    EXPECT_GT(on.largest_velocity_correction_m_per_s, 0.01);
    EXPECT_EQ(on.largest_velocity_change_fed_back_m_per_s, 0.0);
}

// "Vert Gyro Enabled" off: the gravity tilt is applied while the filter is below full
// navigation (the epoch close switches it on in the epoch's copy of the settings) and only
// monitored, still logged, once it navigates fully.
TEST(GravityTiltWithVertGyroOff, IsAppliedOnlyBelowFullNavigation) {
    const DriveOutcome o = run_drive({false, true});
    ASSERT_EQ(o.filter->settings.vert_gyro_enabled, 0);
    const ResidualKey tilt{0, static_cast<std::uint8_t>(MeasurementType::GravityTilt), 0};
    const std::vector<ResidualRecord>& records = o.filter->residual_log.at(tilt);
    ASSERT_GT(records.size(), 150U);
    std::size_t active = 0;
    for (const ResidualRecord& r : records) active += r.active ? 1 : 0;
    EXPECT_GT(active, 0U) << "applied during the alignment";
    EXPECT_LT(active, 10U) << "the first epochs only";
    for (std::size_t i = active; i < records.size(); ++i) {
        EXPECT_FALSE(records[i].active) << "epoch " << i;
    }
}

}  // namespace
}  // namespace brantel_gnss_ins::testing::tight_coupling_drive_test
