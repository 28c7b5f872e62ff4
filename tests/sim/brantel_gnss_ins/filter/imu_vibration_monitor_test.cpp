#include "sim/brantel_gnss_ins/filter/imu_vibration_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace {

using Navigation::Vector3;

constexpr double pi = std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const Vector3 gravity{0.0, 0.0, -9.81};

// Given a monitor linked to its two histories and reset as the filter leaves it.
struct MonitorOnAStaticImu {
    ImuHistory accelerations;
    ImuHistory angular_rates;
    ImuVibrationMonitor monitor;
    std::int64_t time_ns = 5'000'000'000;

    MonitorOnAStaticImu() {
        monitor.link_histories(&accelerations, &angular_rates);
        monitor.reset();
    }

    Navigation::ImuSample sample(const Vector3& acceleration, const Vector3& angular_rate,
                                 double dt) const {
        Navigation::ImuSample s;
        s.time.ns = time_ns;
        s.time.valid = true;
        s.acceleration = {acceleration, Vector3(0.01), true};
        s.angular_rate = {angular_rate, Vector3(0.001), true};
        s.dt = dt;
        return s;
    }

    void feed(const Vector3& acceleration, const Vector3& angular_rate = Vector3(0),
              double dt = 0.01) {
        time_ns += static_cast<std::int64_t>(std::llround(dt * 1e9));
        monitor.monitor_imu_sample(sample(acceleration, angular_rate, dt));
    }
};

double gain(double tau, double interval = 0.01) { return interval / tau * 2.0 * pi; }

TEST(ImuHistory, KeepsTheLast100SamplesOldestFirst) {
    ImuHistory history;
    for (int k = 0; k <= 100; ++k) history.push_back(Vector3(double(k)));
    EXPECT_EQ(history.size(), 100u);
    EXPECT_EQ(history.at(0), Vector3(1.0));
    EXPECT_EQ(history.at(99), Vector3(100.0));
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    history.push_back(Vector3(7.0));
    EXPECT_EQ(history.at(0), Vector3(7.0));
}

TEST(VibrationWindowConfiguration, LengthsFollowTheRateSettings) {
    struct Case {
        double imu, mean, spread;
        bool ready;
        std::uint64_t mean_length, spread_length;  // lengths after the call
    };
    const Case cases[] = {
        {100, 25, 25, true, 4, 4},  // the defaults
        {100, 30, 40, true, 4, 3},  // ceil(3.33), ceil(2.5)
        {100, 50, 50, true, 2, 2},
        {100, 25, 60, false, 0, 0},  // imu rate below twice the spread rate
        {100, 40, 25, false, 0, 0},  // spread rate below the mean rate
        {100, 0, 0, false, 0, 0},
        {100, -5, 10, false, 0, 0},
        {nan, 25, 25, false, 0, 0},
        // Longer than the history: cut to the 100 samples a window can slide over.
        {100, 0.5, 0.5, true, 100, 100},
        {100, 0.5, 25, true, 100, 4},
        {inf, 25, 25, true, 100, 100},
    };
    for (const Case& c : cases) {
        MonitorOnAStaticImu given;
        given.monitor.configure_windows(c.imu, c.mean, c.spread);
        EXPECT_EQ(given.monitor.windows_ready, c.ready)
            << c.imu << " " << c.mean << " " << c.spread;
        const auto& w = given.monitor.windows;
        EXPECT_EQ(w[ImuVibrationMonitor::acceleration_mean].length, c.mean_length);
        EXPECT_EQ(w[ImuVibrationMonitor::angular_rate_mean].length, c.mean_length);
        EXPECT_EQ(w[ImuVibrationMonitor::acceleration_spread].length, c.spread_length);
        EXPECT_EQ(w[ImuVibrationMonitor::angular_rate_spread].length, c.spread_length);
        if (c.ready) {
            const double n = static_cast<double>(c.mean_length);
            EXPECT_DOUBLE_EQ(w[0].inverse_length, 1.0 / n);
            EXPECT_DOUBLE_EQ(w[0].harmonic_gain, -2.0 / n);
            EXPECT_DOUBLE_EQ(w[0].cosine_step, std::cos(2 * pi / n));
            EXPECT_DOUBLE_EQ(w[0].sine_step, std::sin(2 * pi / n));
        }
    }
}

TEST(VibrationWindowConfiguration,
     InconsistentRatesKeepTheLengthsAndUnchangedRatesKeepTheHistories) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    for (int k = 0; k < 6; ++k) given.feed(gravity);
    given.monitor.configure_windows(100, 25, 25);  // unchanged: nothing happens
    EXPECT_EQ(given.accelerations.size(), 6u);
    EXPECT_TRUE(given.monitor.windows_ready);

    given.monitor.configure_windows(100, 25, 60);
    EXPECT_FALSE(given.monitor.windows_ready);
    EXPECT_EQ(given.monitor.windows[0].length, 4u);
    EXPECT_EQ(given.accelerations.size(), 6u);
}

// With N = 4 the first three samples pass through; from the fourth on the window keeps the mean
// and the lowest harmonic: a constant stays, an input alternating every sample (the fastest
// oscillation) vanishes, a ramp comes out (N + 1)/2 samples late and a sinusoid at the lowest
// harmonic comes out half a window (half its period) late.
TEST(VibrationWindow, KeepsTheMeanAndTheLowestHarmonicOfTheLastNSamples) {
    struct Case {
        const char* what;
        std::function<double(int)> input;
        std::function<double(int)> expected_once_full;
    };
    const Case cases[] = {
        {"constant", [](int) { return -9.81; }, [](int) { return -9.81; }},
        {"alternating", [](int k) { return k % 2 ? -3.0 : 3.0; }, [](int) { return 0.0; }},
        {"ramp", [](int k) { return 0.5 * k; }, [](int k) { return 0.5 * (k - 2.5); }},
        {"lowest harmonic", [](int k) { return std::sin(2 * pi * k / 4 + 0.3); },
         [](int k) { return std::sin(2 * pi * (k - 2) / 4 + 0.3); }},
    };
    for (const Case& c : cases) {
        VibrationWindow window;
        set_window_length(window, 4);
        std::vector<double> history;
        for (int k = 0; k < 40; ++k) {
            const double x = c.input(k);
            const double old = history.size() >= 4 ? history[history.size() - 4] : 0.0;
            slide_window(window, Vector3(x), Vector3(old));
            history.push_back(x);
            const double expected = k < 3 ? x : c.expected_once_full(k);
            ASSERT_NEAR(window.output[0], expected, 1e-12) << c.what << " sample " << k;
        }
    }
}

// Given a static IMU on a vibrating mount: gravity plus a sinusoid whose frequency is a whole
// number of cycles per window but not the mean or the lowest harmonic. The window then leaves
// exactly the vibration unexplained, its variance is the vibration's mean square a²/2, and the
// level tends to √(a²/2 · dt) per axis. The conditioned acceleration is gravity alone.
TEST(ImuVibrationMonitor, SinusoidalVibrationRaisesTheLevelToItsAnalyticValue) {
    struct Case {
        const char* what;
        double imu_rate, window_rate;  // window length imu_rate/window_rate
        Vector3 amplitude;             // m/s² per axis
        Vector3 frequency_hz;
        Vector3 phase;
        double expected_mean_square[3];
    };
    const Case cases[] = {
        {"10-sample windows, 20/30/40 Hz",
         100,
         10,
         {0.5, 2.0, 1.0},
         {20, 30, 40},
         {0.1, 1.0, 2.0},
         {0.125, 2.0, 0.5}},
        // The default 4-sample windows: at 50 Hz a cosine alternates at its full amplitude.
        {"default windows, 50 Hz",
         100,
         25,
         {0.8, 0.0, 3.0},
         {50, 50, 50},
         {0, 0, 0},
         {0.64, 0.0, 9.0}},
        // At the lowest harmonic the vibration is taken for motion: no level.
        {"10-sample windows at the lowest harmonic",
         100,
         10,
         {1.0, 1.0, 1.0},
         {10, 10, 10},
         {0.0, 1.0, 2.0},
         {0.0, 0.0, 0.0}},
    };
    const double tau = 0.5;
    for (const Case& c : cases) {
        MonitorOnAStaticImu given;
        given.monitor.configure_windows(c.imu_rate, c.window_rate, c.window_rate);
        given.monitor.tau = tau;
        const std::uint64_t n = given.monitor.windows[0].length;
        const auto vibration = [&](int k) {
            Vector3 a = gravity;
            for (int i = 0; i < 3; ++i) {
                a[i] += c.amplitude[i] *
                        std::cos(2 * pi * c.frequency_hz[i] * k / c.imu_rate + c.phase[i]);
            }
            return a;
        };
        int k = 0;
        for (; k < static_cast<int>(n); ++k) given.feed(vibration(k));
        const Vector3 level_when_full = given.monitor.noise_level.value;
        const int updates = 60;
        for (int u = 0; u < updates; ++u, ++k) given.feed(vibration(k));

        // First-order response from the full window on, with gain dt/τ·2π per 10-ms step.
        const double decay = std::pow(1.0 - gain(tau), updates);
        for (int i = 0; i < 3; ++i) {
            const double target = std::sqrt(c.expected_mean_square[i] * 0.01);
            EXPECT_NEAR(given.monitor.noise_level.value[i],
                        decay * level_when_full[i] + (1 - decay) * target, 1e-6)
                << c.what << " axis " << i;
        }
        for (; k < 1000; ++k) given.feed(vibration(k));
        const Vector3 variance =
            window_variance(given.monitor.windows[ImuVibrationMonitor::acceleration_spread]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(variance[i], c.expected_mean_square[i], 1e-9) << c.what << " axis " << i;
            EXPECT_NEAR(given.monitor.noise_level.value[i],
                        std::sqrt(c.expected_mean_square[i] * 0.01), 1e-6)
                << c.what << " axis " << i;
        }
        if (c.expected_mean_square[0] > 0) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(given.monitor.conditioned_sample.acceleration.value[i], gravity[i],
                            1e-9)
                    << c.what << " axis " << i;
            }
        }
    }
}

// Given only white sensor noise σ on a static IMU with the default 4-sample windows, the window
// leaves one degree of freedom unexplained (the alternating component), so √variance averages
// σ·√(2/π)/√4 and the level settles at 0.399·σ·√dt: the size of the sensor noise, far below a
// vibration of similar amplitude (previous test).
TEST(ImuVibrationMonitor, SensorNoiseAloneKeepsTheLevelAtTheNoise) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    given.monitor.tau = 4.0;  // the default time constant
    std::mt19937 generator(20250101);
    const Vector3 sigma{0.02, 0.05, 0.01};
    std::normal_distribution<double> noise(0.0, 1.0);
    Vector3 level_sum(0);
    int averaged = 0;
    for (int k = 0; k < 12000; ++k) {
        Vector3 a = gravity;
        for (int i = 0; i < 3; ++i) a[i] += sigma[i] * noise(generator);
        given.feed(a);
        if (k >= 2000) {
            for (int i = 0; i < 3; ++i) level_sum[i] += given.monitor.noise_level.value[i];
            ++averaged;
        }
    }
    for (int i = 0; i < 3; ++i) {
        const double expected = sigma[i] * std::sqrt(2.0 / pi) / 2.0 * std::sqrt(0.01);
        EXPECT_NEAR(level_sum[i] / averaged, expected, 0.1 * expected) << "axis " << i;
        EXPECT_NEAR(given.monitor.conditioned_sample.acceleration.value[i], gravity[i],
                    4 * sigma[i]);
    }
}

// A constant acceleration leaves nothing unexplained once the window is full, so the level only
// decays, by (1 − h) per update.
TEST(ImuVibrationMonitor, ConstantAccelerationLetsTheLevelDecay) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    given.monitor.tau = 4.0;
    for (int k = 0; k < 4; ++k) given.feed(gravity);
    given.monitor.noise_level.value = Vector3{1.0, 2.0, 3.0};
    for (int k = 0; k < 50; ++k) given.feed(gravity);
    const double decay = std::pow(1.0 - gain(4.0), 50);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(given.monitor.noise_level.value[i], (i + 1) * decay, 1e-8);
        EXPECT_NEAR(given.monitor.conditioned_sample.acceleration.value[i], gravity[i], 1e-12);
    }
    EXPECT_NEAR(window_variance(given.monitor.windows[2])[2], 0.0, 1e-12);
}

// With 5-ms samples the level moves at every second sample: the gain uses the accumulated
// 10 ms, the root the current sample's 5 ms.
TEST(ImuVibrationMonitor, ShortSamplesAccumulateBeforeTheLevelMoves) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    given.monitor.tau = 2.0;
    const auto alternating = [](int k) { return gravity + Vector3(k % 2 ? -0.5 : 0.5); };
    int k = 0;
    for (; k < 8; ++k) given.feed(alternating(k), Vector3(0), 0.005);  // window full, even count
    const Vector3 before = given.monitor.noise_level.value;
    given.feed(alternating(k++), Vector3(0), 0.005);
    EXPECT_EQ(given.monitor.noise_level.value, before);
    EXPECT_DOUBLE_EQ(given.monitor.elapsed, 0.005);
    given.feed(alternating(k++), Vector3(0), 0.005);
    const double h = gain(2.0, 0.01);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(given.monitor.noise_level.value[i],
                    (1 - h) * before[i] + h * std::sqrt(0.25 * 0.005), 1e-12);
    }
    EXPECT_EQ(given.monitor.elapsed, 0.0);
}

TEST(ImuVibrationMonitor, NonPositiveTimeConstantFreezesTheLevel) {
    for (double tau : {0.0, -1.0, nan}) {
        MonitorOnAStaticImu given;
        given.monitor.configure_windows(100, 25, 25);
        given.monitor.tau = tau;
        given.monitor.noise_level.value = Vector3{0.1, 0.2, 0.3};
        for (int k = 0; k < 30; ++k) given.feed(gravity + Vector3(k % 2 ? -1.0 : 1.0));
        EXPECT_EQ(given.monitor.noise_level.value, (Vector3{0.1, 0.2, 0.3})) << tau;
    }
}

// Given a level of 0.3 against a window target of 0.1 (alternating ±1 m/s², 10-ms steps), when
// the level moves twice with a short time constant, then it takes the gain 0.01/τ·2π where that
// gain is below two (overshooting but settling) and follows the target at once from two on.
struct ShortTauCase {
    double tau;
    double first;   // level after one move, by hand
    double second;  // after two
};

void PrintTo(const ShortTauCase& c, std::ostream* os) { *os << "tau " << c.tau << " s"; }

class VibrationLevelGain : public ::testing::TestWithParam<ShortTauCase> {};

TEST_P(VibrationLevelGain, StandsBelowTwoAndIsOneFromTwoOn) {
    const ShortTauCase c = GetParam();
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    given.monitor.tau = 0.0;  // the level holds while the four-sample window fills
    int k = 0;
    for (; k < 6; ++k) given.feed(gravity + Vector3(k % 2 ? -1.0 : 1.0));
    given.monitor.noise_level.value = Vector3(0.3);
    given.monitor.tau = c.tau;
    given.feed(gravity + Vector3(k++ % 2 ? -1.0 : 1.0));
    EXPECT_NEAR(given.monitor.noise_level.value[0], c.first, 1e-9);
    given.feed(gravity + Vector3(k++ % 2 ? -1.0 : 1.0));
    EXPECT_NEAR(given.monitor.noise_level.value[2], c.second, 1e-9);
    for (int n = 0; n < 1000; ++n) given.feed(gravity + Vector3(k++ % 2 ? -1.0 : 1.0));
    EXPECT_NEAR(given.monitor.noise_level.value[1], 0.1, 1e-9);  // (1 − h)^1000 is tiny
}

// h = 0.02π/τ; level' = (1 − h)·level + h·0.1.
INSTANTIATE_TEST_SUITE_P(
    HandValues, VibrationLevelGain,
    ::testing::Values(
        // τ = 0.1: h = 0.6283185307; 0.3 → 0.1 + 0.2(1 − h) → 0.1 + 0.2(1 − h)².
        ShortTauCase{0.1, 0.1743362939, 0.1276294229},
        // τ = 0.05: h = 1.2566370614; the level overshoots below the target.
        ShortTauCase{0.05, 0.0486725877, 0.1131725163},
        // τ = 0.032: h = 1.9634954085; the level swings through zero and back.
        ShortTauCase{0.032, -0.0926990817, 0.2856646804},
        // τ = 0.031: h = 2.0268340; it would diverge, so the level takes the target.
        ShortTauCase{0.031, 0.1, 0.1}, ShortTauCase{0.001, 0.1, 0.1}),
    [](const auto& info) {
        return "tau_" + std::to_string(static_cast<int>(info.param.tau * 1000)) + "ms";
    });

// A time constant far shorter than a step would give a gain of many times two: the level
// follows the window at once and never diverges.
TEST(ImuVibrationMonitor, VeryShortTimeConstantFollowsTheWindowWithoutDiverging) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    given.monitor.tau = 0.001;
    for (int k = 0; k < 2000; ++k) {
        given.feed(gravity + Vector3(k % 2 ? -1.0 : 1.0));
        if (k >= 3) {
            for (int i = 0; i < 3; ++i) {
                ASSERT_NEAR(given.monitor.noise_level.value[i], std::sqrt(1.0 * 0.01), 1e-9) << k;
            }
        }
    }
}

TEST(ImuVibrationMonitor, UnconfiguredWindowsPassTheRawSampleThrough) {
    MonitorOnAStaticImu given;
    given.monitor.tau = 1.0;
    given.monitor.noise_level.value = Vector3{0.3, 0.2, 0.1};
    for (int k = 0; k < 10; ++k)
        given.feed(gravity + Vector3(k % 2 ? -1.0 : 1.0), Vector3{0.1, 0.0, -0.1});
    const Navigation::ImuSample last = given.monitor.raw_sample;
    const Navigation::ImuSample& out = given.monitor.conditioned_sample;
    EXPECT_EQ(out.acceleration.value, last.acceleration.value);
    EXPECT_EQ(out.acceleration.sigma, Vector3(0.01));
    EXPECT_TRUE(out.acceleration.valid);
    EXPECT_EQ(out.angular_rate.value, last.angular_rate.value);
    EXPECT_EQ(out.angular_rate.sigma, Vector3(0.001));
    EXPECT_EQ(out.time.ns, last.time.ns);
    EXPECT_EQ(given.monitor.noise_level.value, (Vector3{0.3, 0.2, 0.1}));
    EXPECT_EQ(given.monitor.elapsed, 0.0);
    EXPECT_EQ(given.accelerations.size(), 10u);
}

TEST(ImuVibrationMonitor, UnusableSampleChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(Navigation::ImuSample&)> spoil;
    };
    const Case cases[] = {
        {"invalid time", [](Navigation::ImuSample& s) { s.time.valid = false; }},
        {"zero dt", [](Navigation::ImuSample& s) { s.dt = 0; }},
        {"negative dt", [](Navigation::ImuSample& s) { s.dt = -0.01; }},
        {"NaN dt", [](Navigation::ImuSample& s) { s.dt = nan; }},
        {"infinite dt", [](Navigation::ImuSample& s) { s.dt = inf; }},
        {"NaN acceleration", [](Navigation::ImuSample& s) { s.acceleration.value[1] = nan; }},
        {"infinite angular rate", [](Navigation::ImuSample& s) { s.angular_rate.value[2] = -inf; }},
    };
    for (const Case& c : cases) {
        MonitorOnAStaticImu given;
        given.monitor.configure_windows(100, 25, 25);
        given.monitor.tau = 1.0;
        for (int k = 0; k < 7; ++k) given.feed(gravity + Vector3(k % 2 ? -1.0 : 1.0));
        const ImuVibrationMonitor before = given.monitor;
        Navigation::ImuSample bad = given.sample(gravity, Vector3(0), 0.01);
        bad.time.ns += 10'000'000;
        c.spoil(bad);
        given.monitor.monitor_imu_sample(bad);

        const ImuVibrationMonitor& after = given.monitor;
        EXPECT_EQ(after.ignored_samples, before.ignored_samples + 1) << c.what;
        EXPECT_EQ(after.accel_history->size(), 7u) << c.what;
        EXPECT_EQ(after.noise_level.value, before.noise_level.value) << c.what;
        EXPECT_EQ(after.elapsed, before.elapsed) << c.what;
        EXPECT_EQ(after.raw_sample.time.ns, before.raw_sample.time.ns) << c.what;
        EXPECT_EQ(after.conditioned_sample.acceleration.value,
                  before.conditioned_sample.acceleration.value)
            << c.what;
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(after.windows[w].sum, before.windows[w].sum) << c.what;
            EXPECT_EQ(after.windows[w].sum_of_squares, before.windows[w].sum_of_squares) << c.what;
            EXPECT_EQ(after.windows[w].count, before.windows[w].count) << c.what;
        }
    }

    ImuVibrationMonitor unlinked;
    Navigation::ImuSample sample;
    sample.time.valid = true;
    sample.dt = 0.01;
    unlinked.monitor_imu_sample(sample);
    EXPECT_EQ(unlinked.ignored_samples, 1u);
    EXPECT_FALSE(unlinked.raw_sample.time.valid);
}

// Changing the rates empties the histories; the windows start afresh with them, so the samples
// taken before leave no trace (keeping the old sums would bias the output for good: a constant
// would come out 1.8 times too large after going from 4 to 5 samples).
TEST(ImuVibrationMonitor, ReconfiguredWindowsStartAfresh) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    given.monitor.tau = 1.0;
    for (int k = 0; k < 10; ++k) given.feed(gravity);
    given.monitor.configure_windows(100, 20, 25);
    EXPECT_EQ(given.accelerations.size(), 0u);
    EXPECT_EQ(given.monitor.windows[0].length, 5u);
    for (int k = 0; k < 30; ++k) {
        const Vector3 a = gravity + Vector3(0.001 * k);
        given.feed(a);
        if (k < 4) {
            EXPECT_EQ(given.monitor.conditioned_sample.acceleration.value, a) << k;
        }
    }
    // A ramp of 1 mm/s² per sample, 3 samples late in a 5-sample window.
    EXPECT_NEAR(given.monitor.conditioned_sample.acceleration.value[2], gravity[2] + 0.001 * 26,
                1e-12);
    // What a 4-sample window leaves of a ramp of slope s is its alternating part: s²/4.
    EXPECT_NEAR(window_variance(given.monitor.windows[2])[2], 0.001 * 0.001 / 4, 1e-11);
}

// Rates asking for 200-sample windows get the 100 samples the history holds; a constant then
// still comes out unchanged (a 200-sample window over a 100-sample history would never drop a
// sample and its output would grow with every sample).
TEST(ImuVibrationMonitor, WindowLongerThanTheHistoryIsCutToIt) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 0.5, 0.5);
    given.monitor.tau = 1.0;
    for (int k = 0; k < 450; ++k) given.feed(gravity);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(given.monitor.conditioned_sample.acceleration.value[i], gravity[i], 1e-9);
    }
    EXPECT_NEAR(window_variance(given.monitor.windows[2])[2], 0.0, 1e-9);
}

TEST(ImuVibrationMonitor, AssignmentKeepsTheTargetsHistoryLinks) {
    MonitorOnAStaticImu source;
    source.monitor.configure_windows(100, 25, 25);
    for (int k = 0; k < 6; ++k) source.feed(gravity + Vector3(0.1 * k));
    MonitorOnAStaticImu target;

    target.monitor = source.monitor;
    EXPECT_EQ(target.monitor.accel_history, &target.accelerations);
    EXPECT_EQ(target.monitor.gyro_history, &target.angular_rates);
    EXPECT_EQ(target.monitor.windows[0].sum, source.monitor.windows[0].sum);
    EXPECT_EQ(target.monitor.conditioned_sample.acceleration.value,
              source.monitor.conditioned_sample.acceleration.value);
    EXPECT_TRUE(target.monitor.windows_ready);

    const ImuVibrationMonitor copy(source.monitor);
    EXPECT_EQ(copy.accel_history, &source.accelerations);
}

TEST(ImuVibrationMonitor, ResetReturnsToTheConstructedStateButKeepsTheLinks) {
    MonitorOnAStaticImu given;
    given.monitor.configure_windows(100, 25, 25);
    given.monitor.tau = 1.0;
    for (int k = 0; k < 20; ++k) given.feed(gravity + Vector3(k % 2 ? -1.0 : 1.0));
    given.monitor.reset();
    const ImuVibrationMonitor& m = given.monitor;
    EXPECT_EQ(m.accel_history, &given.accelerations);
    EXPECT_EQ(m.gyro_history, &given.angular_rates);
    EXPECT_EQ(given.accelerations.size(), 0u);
    EXPECT_EQ(given.angular_rates.size(), 0u);
    EXPECT_FALSE(m.windows_ready);
    EXPECT_EQ(m.tau, 0.0);
    EXPECT_EQ(m.rate_settings, (std::array<double, 3>{0, 0, 0}));
    for (const VibrationWindow& w : m.windows) {
        EXPECT_EQ(w.length, 0u);
        EXPECT_EQ(w.count, 0u);
        EXPECT_EQ(w.sum, Vector3(0));
    }
    EXPECT_EQ(m.noise_level.value, Vector3(0));
    EXPECT_TRUE(m.noise_level.valid);
    // The next configuration is a change again.
    given.monitor.configure_windows(100, 25, 25);
    EXPECT_TRUE(given.monitor.windows_ready);
}

}  // namespace
