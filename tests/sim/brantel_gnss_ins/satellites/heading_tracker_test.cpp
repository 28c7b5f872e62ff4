// Given a heading histogram, when epochs are started, advanced with the IMU's yaw change and fed
// with the double differences of a known baseline, then the histogram moves with the vehicle,
// the best peak, its parabola and its margin decide the heading, and at a valid heading the
// whitened double differences are free of their integers.

#include "sim/brantel_gnss_ins/satellites/heading_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "support/case_name.h"

namespace brantel_gnss_ins {
namespace heading_tracker_test {

using case_name::PrintTo;

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
constexpr double bin = HeadingTracker::bin_width_rad;
constexpr std::int64_t period_ns = 200'000'000;
constexpr std::int64_t week_ns = 2350 * nanoseconds_per_gps_week;
constexpr std::size_t bins = HeadingTracker::bin_count;

AttitudeEstimate attitude(double roll, double pitch, double yaw) {
    return {euler_to_quaternion(roll, pitch, yaw), Vector3(0.01), true};
}

double circular_offset(double k, double centre) {
    double d = std::fmod(k - centre, static_cast<double>(bins));
    if (d > bins / 2.0) d -= bins;
    if (d < -(bins / 2.0)) d += bins;
    return d;
}

// A histogram of parabolic peaks (height, centre in bins, curvature per bin²) over the floor.
HeadingTracker::Histogram peaks(std::initializer_list<std::array<double, 3>> list) {
    HeadingTracker::Histogram h;
    h.fill(HeadingTracker::histogram_floor);
    for (std::size_t k = 0; k < bins; ++k) {
        for (const auto& [height, centre, curvature] : list) {
            const double d = circular_offset(static_cast<double>(k), centre);
            h[k] = std::max(h[k], height - curvature * d * d);
        }
    }
    return h;
}

TEST(HeadingTracker, EpochsStartOncePerPeriodAndCarryTheAccumulatedRotation) {
    HeadingTracker tracker;
    const Vector3 baseline{1.0, 0.0, 0.0};
    const Vector3 yaw_step{0.0, 0.0, 0.001};
    // 20 IMU steps of 10 ms: the first one opens the epoch at 0.2 s, the rest accumulate.
    for (int step = 0; step < 20; ++step) {
        tracker.propagate({week_ns + 200'000'000 + step * 10'000'000, 0, true}, attitude(0, 0, 0.3),
                          baseline, yaw_step, period_ns);
    }
    EXPECT_TRUE(tracker.pending());
    EXPECT_EQ(tracker.epoch().time.ns, week_ns + 200'000'000);
    EXPECT_NEAR(quaternion_to_euler(tracker.epoch().rotation)[2], 0.001, 1e-12);
    ASSERT_TRUE(tracker.shift_heading_histogram());
    EXPECT_FALSE(tracker.shift_heading_histogram());  // nothing pending

    // The next slot starts the next epoch with the 19 later steps plus this one.
    tracker.propagate({week_ns + 400'000'000, 0, true}, attitude(0, 0, 0.32), baseline, yaw_step,
                      period_ns);
    EXPECT_EQ(tracker.epoch().time.ns, week_ns + 400'000'000);
    EXPECT_NEAR(quaternion_to_euler(tracker.epoch().rotation)[2], 0.020, 1e-12);
    // No epoch without a period.
    tracker.shift_heading_histogram();
    tracker.propagate({week_ns + 600'000'000, 0, true}, attitude(0, 0, 0.3), baseline, yaw_step, 0);
    EXPECT_FALSE(tracker.pending());
}

struct ShiftCase {
    const char* name;
    double yaw_change_deg;
};

class YawShift : public ::testing::TestWithParam<ShiftCase> {};

// The advance decays and smooths the old histogram, then moves it by the yaw change over the
// previous epoch, H_new(k) = H_old(k − f) with f the change in bins, linear between bins, and
// renormalises it to a highest value of 0.
TEST_P(YawShift, MovesTheHistogramWithTheVehicle) {
    const double change = GetParam().yaw_change_deg * degree;
    const Vector3 baseline{1.0, 0.0, 0.0};
    HeadingTracker tracker;
    tracker.propagate({week_ns + period_ns, 0, true}, attitude(0, 0, 0.4), baseline, Vector3(0),
                      period_ns);
    ASSERT_TRUE(tracker.shift_heading_histogram());
    tracker.histogram() = peaks({{0.0, 100.0, 0.3}, {-4.0, 400.0, 0.05}});
    const HeadingTracker::Histogram old = tracker.histogram();

    // The vehicle turns about its down axis; the IMU step that opens the next epoch carries it.
    tracker.propagate({week_ns + 2 * period_ns, 0, true}, attitude(0, 0, 0.4 + change), baseline,
                      Vector3{0.0, 0.0, change}, period_ns);
    ASSERT_TRUE(tracker.shift_heading_histogram());

    HeadingTracker::Histogram smoothed;
    for (std::size_t k = 0; k < bins; ++k) {
        smoothed[k] = std::max(
            0.99 * (0.25 * old[(k + bins - 1) % bins] + 0.5 * old[k] + 0.25 * old[(k + 1) % bins]),
            HeadingTracker::histogram_floor);
    }
    const double f = change / bin;
    HeadingTracker::Histogram expected;
    for (std::size_t k = 0; k < bins; ++k) {
        const double x = static_cast<double>(k) - f;
        const double lower = std::floor(x);
        const double fraction = x - lower;
        const auto at = [&](double i) {
            return smoothed[static_cast<std::size_t>(
                std::fmod(std::fmod(i, 720.0) + 720.0, 720.0))];
        };
        expected[k] = (1.0 - fraction) * at(lower) + fraction * at(lower + 1.0);
    }
    const double highest = *std::max_element(expected.begin(), expected.end());
    for (std::size_t k = 0; k < bins; ++k) {
        EXPECT_NEAR(tracker.histogram()[k], expected[k] - highest, 1e-9) << k;
    }
    // The estimate follows the turn; the main peak sits at 50° + change.
    EXPECT_NEAR(tracker.epoch().heading.heading, std::remainder((100.0 + f) * bin, 2.0 * pi), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, YawShift,
    ::testing::Values(ShiftCase{"plus_1_25_deg", 1.25}, ShiftCase{"minus_0_8_deg", -0.8},
                      ShiftCase{"plus_half_bin", 0.25}, ShiftCase{"plus_170_deg", 170.0},
                      ShiftCase{"minus_179_deg", -179.0}),
    case_name::ByName());

// Without a clear peak the estimate is only carried: the yaw change is added unwrapped and the
// sigma grows by 0.0003 rad per epoch.
TEST(HeadingTracker, EstimateWithoutAPeakFollowsTheYawChange) {
    HeadingTracker tracker;
    const Vector3 baseline{1.0, 0.0, 0.0};
    tracker.propagate({week_ns + period_ns, 0, true}, attitude(0, 0, 3.0), baseline, Vector3(0),
                      period_ns);
    ASSERT_TRUE(tracker.shift_heading_histogram());
    double yaw = 3.0;
    for (int epoch = 2; epoch <= 5; ++epoch) {
        yaw += 0.1;
        tracker.propagate({week_ns + epoch * period_ns, 0, true}, attitude(0, 0, yaw), baseline,
                          Vector3{0.0, 0.0, 0.1}, period_ns);
        ASSERT_TRUE(tracker.shift_heading_histogram());
    }
    EXPECT_FALSE(tracker.epoch().heading.valid);
    EXPECT_NEAR(tracker.epoch().heading.heading, 0.4, 1e-12);  // past π, unwrapped
    EXPECT_NEAR(tracker.epoch().heading.sigma, 5 * 0.0003, 1e-15);
}

TEST(HeadingTracker, EpochWithoutAttitudeResetsTheSearch) {
    HeadingTracker tracker;
    tracker.propagate({week_ns + period_ns, 0, true}, attitude(0, 0, 0), {1, 0, 0}, Vector3(0),
                      period_ns);
    ASSERT_TRUE(tracker.shift_heading_histogram());
    tracker.histogram() = peaks({{0.0, 200.0, 0.3}});
    tracker.extract_heading();
    ASSERT_TRUE(tracker.epoch().heading.valid);

    tracker.propagate({week_ns + 2 * period_ns, 0, true}, AttitudeEstimate{}, {1, 0, 0}, Vector3(0),
                      period_ns);
    EXPECT_FALSE(tracker.shift_heading_histogram());
    EXPECT_FALSE(tracker.epoch().heading.valid);
    EXPECT_EQ(tracker.epoch().time.ns, 0);
    for (const double value : tracker.histogram()) EXPECT_EQ(value, 0.0);
    // The next IMU step starts an epoch at once.
    tracker.propagate({week_ns + 2 * period_ns + 10'000'000, 0, true}, attitude(0, 0, 0), {1, 0, 0},
                      Vector3(0), period_ns);
    EXPECT_TRUE(tracker.pending());
}

struct ExtractionCase {
    const char* name;
    std::vector<std::array<double, 3>> peaks;  // height, centre bin, curvature
    double baseline_m;
    bool updated;
    bool valid;
    double heading_rad;  // when updated
};

class Extraction : public ::testing::TestWithParam<ExtractionCase> {};

TEST_P(Extraction, BestPeakAndMargin) {
    const ExtractionCase& c = GetParam();
    HeadingTracker tracker;
    tracker.propagate({week_ns + period_ns, 0, true}, attitude(0, 0, 0), {c.baseline_m, 0, 0},
                      Vector3(0), period_ns);
    ASSERT_TRUE(tracker.shift_heading_histogram());
    // A heading from earlier epochs that an extraction without a clear peak must leave alone.
    tracker.histogram() = peaks({{0.0, 300.0, 0.5}});
    tracker.extract_heading();
    const HeadingTracker::HeadingEstimate earlier = tracker.epoch().heading;

    HeadingTracker::Histogram h;
    h.fill(HeadingTracker::histogram_floor);
    for (const auto& [height, centre, curvature] : c.peaks) {
        for (std::size_t k = 0; k < bins; ++k) {
            const double d = circular_offset(static_cast<double>(k), centre);
            h[k] = std::max(h[k], height - curvature * d * d);
        }
    }
    tracker.histogram() = h;
    tracker.extract_heading();
    const HeadingTracker::HeadingEstimate& now = tracker.epoch().heading;
    EXPECT_EQ(now.valid, c.valid);
    if (c.updated) {
        EXPECT_NEAR(now.heading, c.heading_rad, 1e-9);
        // The parabola's curvature gives the sigma: one bin over √curvature.
        EXPECT_NEAR(now.sigma, bin / std::sqrt(c.peaks.front()[2]), 1e-9);
    } else {
        EXPECT_EQ(now.heading, earlier.heading);
        EXPECT_EQ(now.sigma, earlier.sigma);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Histograms, Extraction,
    ::testing::Values(
        ExtractionCase{
            "clear_peak", {{0.0, 80.0, 0.5}, {-6.5, 300.0, 0.5}}, 1.0, true, true, 80 * bin},
        ExtractionCase{
            "fractional_peak", {{0.0, 80.3, 0.5}, {-8.0, 300.0, 0.5}}, 1.0, true, true, 80.3 * bin},
        ExtractionCase{
            "two_equal_peaks", {{0.0, 80.0, 0.5}, {0.0, 300.0, 0.5}}, 1.0, false, false, 0.0},
        // 19 bins away the second peak belongs to the first; 20 away it counts.
        ExtractionCase{"second_19_bins_away",
                       {{0.0, 80.0, 0.5}, {-0.5, 99.0, 0.5}},
                       1.0,
                       true,
                       true,
                       80 * bin},
        ExtractionCase{
            "second_20_bins_away", {{0.0, 80.0, 0.5}, {-0.5, 100.0, 0.5}}, 1.0, false, false, 0.0},
        ExtractionCase{
            "margin_exactly_1", {{0.0, 80.0, 0.5}, {-1.0, 300.0, 0.5}}, 1.0, false, false, 0.0},
        ExtractionCase{
            "margin_3", {{0.0, 80.0, 0.5}, {-3.0, 300.0, 0.5}}, 1.0, true, false, 80 * bin},
        ExtractionCase{
            "short_baseline", {{0.0, 80.0, 0.5}, {-6.0, 300.0, 0.5}}, 0.2, true, false, 80 * bin},
        ExtractionCase{
            "baseline_0_25_m", {{0.0, 80.0, 0.5}, {-6.0, 300.0, 0.5}}, 0.25, true, true, 80 * bin},
        ExtractionCase{
            "baseline_5_m", {{0.0, 80.0, 0.5}, {-6.0, 300.0, 0.5}}, 5.0, true, true, 80 * bin},
        ExtractionCase{
            "baseline_5_01_m", {{0.0, 80.0, 0.5}, {-6.0, 300.0, 0.5}}, 5.01, true, false, 80 * bin},
        // A peak at bin 0 takes bins 719 and 1 for its parabola.
        ExtractionCase{
            "peak_at_bin_0", {{0.0, -0.3, 0.5}, {-7.0, 300.0, 0.5}}, 1.0, true, true, -0.3 * bin},
        // Headings beyond π come out negative.
        ExtractionCase{"peak_beyond_pi",
                       {{0.0, 540.25, 0.5}, {-7.0, 100.0, 0.5}},
                       1.0,
                       true,
                       true,
                       540.25 * bin - 2.0 * pi}),
    case_name::ByName());

// Single differences of a 1-m baseline seen by GPS L1 from eight satellites spread over the sky,
// each with its own whole number of cycles.
struct Sky {
    std::vector<PhaseDifference> single_differences;
    std::vector<const PhaseDifference*> sorted;
};

constexpr double l1_wavelength_m = 299792458.0 / 1.57542e9;

Sky sky_for(const Vector3& baseline_ned_m, std::uint8_t signal_id) {
    const double elevations_deg[] = {78, 63, 55, 47, 38, 31, 24, 17, 14, 12, 11.5, 11.2};
    const double azimuths_deg[] = {20, 140, 260, 330, 75, 200, 300, 110, 10, 170, 230, 280};
    Sky sky;
    sky.single_differences.reserve(12);
    for (std::size_t i = 0; i < 12; ++i) {
        const double el = elevations_deg[i] * degree, az = azimuths_deg[i] * degree;
        PhaseDifference sd;
        sd.line_of_sight = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az),
                            -std::sin(el)};
        sd.scale_factor = 1.0 / l1_wavelength_m;
        const double integer = 17.0 * static_cast<double>(i) - 40.0;
        sd.value = integer - sd.scale_factor * dot(sd.line_of_sight, baseline_ned_m);
        sd.sigma = 0.01 + 0.002 * static_cast<double>(i);
        sd.valid = true;
        sd.satellite_label = 1u | static_cast<std::uint32_t>(signal_id) << 8 |
                             static_cast<std::uint32_t>(i + 1) << 16;
        sky.single_differences.push_back(sd);
    }
    for (const PhaseDifference& sd : sky.single_differences) sky.sorted.push_back(&sd);
    return sky;
}

struct SolveCase {
    const char* name;
    double heading_deg;
    double roll_deg;
    double pitch_deg;
    std::size_t satellites;
};

class SolveSignal : public ::testing::TestWithParam<SolveCase> {};

// Given the true baseline, the evidence of successive epochs of a vehicle at rest finds the
// heading; the resolved double differences are whitened with their integers removed, so each
// whitened value equals the whitened line of sight's prediction −(1/λ)·(e·b) for the true
// baseline.
TEST_P(SolveSignal, FindsTheHeadingAndRemovesTheIntegers) {
    const SolveCase& c = GetParam();
    const Vector3 body_baseline{1.0, 0.0, 0.0};
    const AttitudeEstimate vehicle =
        attitude(c.roll_deg * degree, c.pitch_deg * degree, c.heading_deg * degree);
    const Vector3 baseline_ned = quaternion_rotate(vehicle.value, body_baseline);
    Sky sky = sky_for(baseline_ned, 1);
    sky.sorted.resize(c.satellites);

    HeadingTracker tracker;
    RingBuffer<PhaseDifference, max_double_differences> records;
    int epoch = 1;
    for (; epoch <= 200 && records.size() == 0; ++epoch) {
        // The tracker only takes roll and pitch from the attitude; its yaw is deliberately off.
        tracker.propagate({week_ns + epoch * period_ns, 0, true},
                          attitude(c.roll_deg * degree, c.pitch_deg * degree, 2.0), body_baseline,
                          Vector3(0), period_ns);
        ASSERT_TRUE(tracker.shift_heading_histogram());
        records = tracker.solve_signal(sky.sorted, 1);
    }
    --epoch;
    ASSERT_TRUE(tracker.epoch().heading.valid);
    // The evidence of one signal adds up over the epochs against the 0.99 decay; with six or
    // more satellites the heading stands within 20 s of 0.2-s epochs.
    EXPECT_LE(epoch, 100);
    EXPECT_NEAR(tracker.epoch().heading.heading, std::remainder(c.heading_deg * degree, 2.0 * pi),
                0.1 * degree);
    EXPECT_EQ(tracker.epoch().last_solve_time.ns, week_ns + epoch * period_ns);
    const Sampled<Heading> sample = tracker.heading_sample();
    EXPECT_TRUE(sample.value.valid);
    EXPECT_EQ(sample.kind, 2);
    EXPECT_EQ(sample.time.ns, week_ns + epoch * period_ns);

    const std::size_t used = std::min<std::size_t>(c.satellites, 11);
    ASSERT_EQ(records.size(), used - 1);
    for (std::size_t r = 0; r < records.size(); ++r) {
        const PhaseDifference& d = records.at(r);
        EXPECT_EQ(d.sigma, 1.0);
        const double predicted = -d.scale_factor * dot(d.line_of_sight, baseline_ned);
        // The refined heading is a small fraction of a degree off; the whitened weights are
        // about 2 per cycle.
        EXPECT_NEAR(d.value, predicted, 0.05) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Baselines, SolveSignal,
                         ::testing::Values(SolveCase{"north_east", 37.0, 0.0, 0.0, 8},
                                           SolveCase{"west_tilted", -101.5, 4.0, -3.0, 8},
                                           SolveCase{"south", 179.6, -2.0, 1.0, 6},
                                           SolveCase{"twelve_satellites", 250.0, 0.0, 0.0, 12}),
                         case_name::ByName());

TEST(HeadingTracker, SolveSignalNeedsAttitudeWavelengthAndTwoSingleDifferences) {
    const Vector3 baseline_ned{0.8, 0.6, 0.0};
    HeadingTracker tracker;
    tracker.propagate({week_ns + period_ns, 0, true}, attitude(0, 0, 0), {1, 0, 0}, Vector3(0),
                      period_ns);
    ASSERT_TRUE(tracker.shift_heading_histogram());
    const HeadingTracker::Histogram flat = tracker.histogram();

    Sky other_signal = sky_for(baseline_ned, 4);  // L2 C/A, asked for as L1
    EXPECT_EQ(tracker.solve_signal(other_signal.sorted, 1).size(), 0u);
    Sky sky = sky_for(baseline_ned, 2);  // GPS L1 P: no carrier the device uses
    EXPECT_EQ(tracker.solve_signal(sky.sorted, 2).size(), 0u);
    Sky one = sky_for(baseline_ned, 1);
    one.sorted.resize(1);
    EXPECT_EQ(tracker.solve_signal(one.sorted, 1).size(), 0u);
    EXPECT_EQ(tracker.histogram(), flat);
    EXPECT_EQ(tracker.epoch().last_solve_time.ns, 0);

    // Two single differences give one double difference: evidence, but many headings fit it.
    Sky two = sky_for(baseline_ned, 1);
    two.sorted.resize(2);
    EXPECT_EQ(tracker.solve_signal(two.sorted, 1).size(), 0u);
    EXPECT_NE(tracker.histogram(), flat);
    EXPECT_FALSE(tracker.epoch().heading.valid);
    EXPECT_EQ(tracker.epoch().last_solve_time.ns, week_ns + period_ns);
}

TEST(HeadingTracker, SolveSignalWithoutAttitudeDoesNothing) {
    HeadingTracker tracker;
    Sky sky = sky_for({1, 0, 0}, 1);
    EXPECT_EQ(tracker.solve_signal(sky.sorted, 1).size(), 0u);
    for (const double value : tracker.histogram()) EXPECT_EQ(value, 0.0);
}

}  // namespace heading_tracker_test
}  // namespace brantel_gnss_ins
