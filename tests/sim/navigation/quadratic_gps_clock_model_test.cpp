#include "sim/navigation/quadratic_gps_clock_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

namespace {

using Navigation::QuadraticGpsClockModel;
using ClockModel = QuadraticGpsClockModel<8>;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kWeek = 604'800 * kSecond;
// GPS week 2345, 3 days 4 hours into it: the run starts on this whole second.
constexpr std::int64_t kRunStartGps = 2345 * kWeek + 273'600 * kSecond;

// A sensor clock against GPS: at GPS time g (ns since the run's first second) the sensor reads
// local = start + (1 + rate) g + curvature g^2 / 1 s, with the offset GPS - local starting at
// `initial_fraction` of a second.
struct SensorClock {
    double rate = 0.0;
    double curvature = 0.0;           // 1/s
    double initial_fraction = 0.5;    // s
    double curvature_centre_s = 0.0;  // GPS second about which the curvature acts
    double jitter_ns = 0.0;           // uniform half-width of each sampled local time

    double local_ns(std::int64_t gps_ns) const {
        const double g = static_cast<double>(gps_ns - kRunStartGps);
        const double start = (1.0 - initial_fraction) * 1e9;
        const double centred = g / 1e9 - curvature_centre_s;
        return start + (1.0 + rate) * g +
               curvature * (centred * centred - curvature_centre_s * curvature_centre_s) * 1e9;
    }
};

struct ReplayResult {
    int marks_until_fit_valid = 0;
    int marks_until_valid = 0;
    std::int64_t worst_to_gps_ns = 0;
    std::int64_t worst_to_local_ns = 0;
    int checked_steps = 0;
};

// Replays the simulation's once-per-second clock upkeep on a 10 ms GPS grid: whole-second
// correction while fitted, then mark, fit and publish with the local time of the step.
ReplayResult replay(const SensorClock& clock, double seconds, ClockModel& model,
                    unsigned seed = 1) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-clock.jitter_ns, clock.jitter_ns);
    ReplayResult run;
    bool armed = false;
    int marks = 0;
    const auto steps = static_cast<int>(seconds * 100.0);
    for (int step = 0; step < steps; ++step) {
        const std::int64_t gps = kRunStartGps + std::int64_t{step} * 10'000'000;
        const auto true_local = static_cast<std::int64_t>(std::llround(clock.local_ns(gps)));
        const std::int64_t local =
            true_local + static_cast<std::int64_t>(std::llround(jitter(random)));
        const std::int64_t within_second = gps % kSecond;
        if (within_second > 500'000'000) armed = true;
        if (armed && within_second < 500'000'000) {
            model.correct_whole_seconds(local, gps);
            model.add_time_mark(local);
            model.fit(local);
            model.apply_pending();
            armed = false;
            ++marks;
            if (run.marks_until_fit_valid == 0 && model.fit_valid())
                run.marks_until_fit_valid = marks;
            if (run.marks_until_valid == 0 && model.is_valid()) run.marks_until_valid = marks;
        }
        if (model.is_valid()) {
            run.worst_to_gps_ns =
                std::max(run.worst_to_gps_ns, std::abs(model.to_gps_time(true_local) - gps));
            run.worst_to_local_ns =
                std::max(run.worst_to_local_ns, std::abs(model.to_local_time(gps) - true_local));
            ++run.checked_steps;
            EXPECT_EQ(model.week(true_local), 2345);
            EXPECT_NEAR(model.time_of_week(true_local), static_cast<double>(gps % kWeek) * 1e-9,
                        1e-8);
        }
    }
    return run;
}

// Given a sensor clock with drift, ageing and jitter, when the upkeep runs for a minute, then
// the model is fitted at the eighth mark, aligned at the next, and converts both ways to
// within a few nanoseconds, also while the fractional offset wraps through a whole second.
TEST(QuadraticGpsClockModel, TracksADriftingJitteringSensorClock) {
    struct Case {
        const char* name;
        SensorClock clock;
    };
    const Case cases[] = {
        {"steady clock", {0.0, 0.0, 0.5, 0.0, 0.0}},
        {"fast clock, offset wraps below a whole second", {2e-5, 0.0, 0.0003, 0.0, 2.0}},
        {"slow clock, offset wraps above a whole second", {-2e-5, 0.0, 0.9997, 0.0, 2.0}},
        {"ageing clock", {1e-5, 2e-10, 0.25, 0.0, 1.0}},
        {"clock 4.5 % fast", {0.045, 0.0, 0.7, 0.0, 2.0}},
        {"clock 4.5 % slow", {-0.045, 0.0, 0.1, 0.0, 2.0}},
    };
    for (const Case& c : cases) {
        ClockModel model;
        const ReplayResult run = replay(c.clock, 60.0, model);
        EXPECT_EQ(run.marks_until_fit_valid, 8) << c.name;
        EXPECT_EQ(run.marks_until_valid, 9) << c.name;
        EXPECT_GT(run.checked_steps, 4000) << c.name;
        // Marks jitter by up to 2 ns and conversions extrapolate up to a second past the
        // newest mark.
        EXPECT_LE(run.worst_to_gps_ns, 8) << c.name;
        EXPECT_LE(run.worst_to_local_ns, 8) << c.name;
        EXPECT_GE(model.published().c0, 0.0) << c.name;
        EXPECT_LT(model.published().c0, 1.0) << c.name;
    }
}

// A fitted rate beyond +-0.05 s/s or curvature beyond +-0.005 /s rejects the fit; each
// rejection clears the marks, so a bad clock never becomes valid.
TEST(QuadraticGpsClockModel, RejectsSensorClocksOutsideTheRateAndCurvatureBounds) {
    struct Case {
        const char* name;
        SensorClock clock;
        bool fitted;
    };
    const Case cases[] = {
        {"local 6 % fast (offset rate -0.057)", {0.06, 0.0, 0.5, 0.0, 0.0}, false},
        {"local 6 % slow (offset rate +0.064)", {-0.06, 0.0, 0.5, 0.0, 0.0}, false},
        {"local 4.5 % slow (offset rate +0.047)", {-0.045, 0.0, 0.5, 0.0, 0.0}, true},
        {"curvature 0.007 about the eighth mark", {0.0, -0.007, 0.5, 8.0, 0.0}, false},
        {"curvature 0.004 about the eighth mark", {0.0, -0.004, 0.5, 8.0, 0.0}, true},
    };
    for (const Case& c : cases) {
        ClockModel model;
        const ReplayResult run = replay(c.clock, 8.6, model);
        EXPECT_EQ(model.fit_valid(), c.fitted) << c.name;
        if (!c.fitted) {
            EXPECT_EQ(run.marks_until_fit_valid, 0) << c.name;
            EXPECT_EQ(model.time_marks().size(), 0u) << c.name;  // cleared after the rejection
        }
    }
    ClockModel bad;
    const ReplayResult run = replay(SensorClock{0.06, 0.0, 0.5, 0.0, 0.0}, 40.0, bad);
    EXPECT_EQ(run.marks_until_fit_valid, 0);
    EXPECT_FALSE(bad.fit_valid());
}

TEST(QuadraticGpsClockModel, RejectedFitKeepsTheValidModelAndClearsTheMarks) {
    ClockModel model;
    replay(SensorClock{1e-5, 0.0, 0.4, 0.0, 0.0}, 12.0, model);
    ASSERT_TRUE(model.is_valid());
    // A mark 0.6 s after the newest is 0.4 s out against the others: the fit bends wildly.
    const std::int64_t bad_mark = model.last_time_mark() + 600'000'000;
    const std::int64_t probe = bad_mark + 300'000'000;
    const std::int64_t before = model.to_gps_time(probe);
    model.add_time_mark(bad_mark);
    model.fit(bad_mark);
    model.apply_pending();
    EXPECT_TRUE(model.is_valid());
    EXPECT_EQ(model.time_marks().size(), 0u);
    EXPECT_LE(std::abs(model.to_gps_time(probe) - before), 1);  // only re-based
}

TEST(QuadraticGpsClockModel, UnfittedModelAddsItsWholeSeconds) {
    ClockModel model;
    EXPECT_EQ(model.to_gps_time(123'456), 123'456);
    EXPECT_EQ(model.to_local_time(123'456), 123'456);
    EXPECT_FALSE(model.is_valid());
}

TEST(QuadraticGpsClockModel, MarksWithinHalfASecondOrNotPositiveAreIgnored) {
    ClockModel model;
    model.add_time_mark(0);
    model.add_time_mark(-5);
    EXPECT_EQ(model.time_marks().size(), 0u);
    model.add_time_mark(1'000'000'000);
    model.add_time_mark(1'400'000'000);  // the same second
    EXPECT_EQ(model.time_marks().size(), 1u);
    model.add_time_mark(1'600'000'000);
    EXPECT_EQ(model.time_marks().size(), 2u);
    model.add_time_mark(1'600'000'000 + 10'500'000'000);  // after a gap: a new series
    EXPECT_EQ(model.time_marks().size(), 1u);
    EXPECT_EQ(model.last_time_mark(), 12'100'000'000);
}

TEST(QuadraticGpsClockModel, FirstFitRunsAtTheEighthMarkAndAddsOneSecond) {
    ClockModel model;
    for (int k = 1; k <= 8; ++k) {
        // Local time exactly on GPS seconds shifted by a quarter second.
        const std::int64_t local = k * kSecond + 250'000'000;
        model.add_time_mark(local);
        model.fit(local);
        model.apply_pending();
        EXPECT_EQ(model.fit_valid(), k == 8) << "mark " << k;
    }
    EXPECT_NEAR(model.published().c0, 0.75, 1e-12);
    EXPECT_NEAR(model.published().c1, 0.0, 1e-12);
    EXPECT_EQ(model.published().n, 1);
    EXPECT_LE(std::abs(model.to_gps_time(8 * kSecond + 250'000'000) - 10 * kSecond), 1);
}

// With references, an unfitted model is aligned to the week and second of week it is given;
// a reference on an exact whole second must not put the model a second out.
TEST(QuadraticGpsClockModel, WeekAndTimeOfWeekReferencesAlignTheModel) {
    ClockModel model;
    const std::int64_t local = kSecond;
    model.add_time_mark(local);
    model.set_week(local, 2346);
    model.set_time_of_week(local, 0.0);
    model.fit(local);
    model.apply_pending();
    EXPECT_TRUE(model.week_known());
    EXPECT_TRUE(model.time_of_week_known());
    EXPECT_EQ(model.to_gps_time(local), 2346 * kWeek);
    EXPECT_EQ(model.week(local), 2346);
    EXPECT_EQ(model.time_of_week(local), 0.0);
    EXPECT_EQ(model.week(local - 1), 2345);
    EXPECT_NEAR(model.time_of_week(local - 1), 604799.999999999, 1e-9);

    // A fitted model that runs 3 ns early at a reference on a whole second.
    ClockModel fitted;
    replay(SensorClock{0.0, 0.0, 0.5, 0.0, 0.0}, 9.5, fitted);
    ASSERT_TRUE(fitted.is_valid());
    const std::int64_t second = kRunStartGps + 10 * kSecond;
    const std::int64_t at = fitted.to_local_time(second) - 3;
    ASSERT_LT(fitted.to_gps_time(at), second);
    fitted.set_time_of_week(at, static_cast<double>(second % kWeek) * 1e-9);
    fitted.set_week(at, 2345);
    fitted.add_time_mark(at);
    fitted.fit(at);
    fitted.apply_pending();
    EXPECT_LE(std::abs(fitted.to_gps_time(at) - second), 5);
}

// The owner's correction takes the nearest whole second: a model 7 s behind that also runs
// 3 ns late is put right, not left a second out by truncating 6.999999997 s.
TEST(QuadraticGpsClockModel, WholeSecondCorrectionRoundsToTheNearestSecond) {
    const SensorClock clock{0.0, 0.0, 0.5, 0.0, 0.0};
    ClockModel model;
    replay(clock, 9.5, model);
    ASSERT_TRUE(model.is_valid());
    const auto local_at = [&](int second) {
        return static_cast<std::int64_t>(
            std::llround(clock.local_ns(kRunStartGps + second * kSecond)));
    };
    model.pending_changes().n -= 7;
    model.add_time_mark(local_at(10));
    model.fit(local_at(10));
    model.apply_pending();
    const std::int64_t late = local_at(11) + 3;
    ASSERT_EQ(kRunStartGps + 11 * kSecond - model.to_gps_time(late), 7 * kSecond - 3);
    model.correct_whole_seconds(late, kRunStartGps + 11 * kSecond);
    model.add_time_mark(late);
    model.fit(late);
    model.apply_pending();
    EXPECT_LE(std::abs(model.to_gps_time(local_at(11)) - (kRunStartGps + 11 * kSecond)), 5);
}

TEST(QuadraticGpsClockModel, ReferencesThatAreNotTimesOfWeekAreIgnored) {
    for (double bad : {-1.0, 604800.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        ClockModel model;
        model.add_time_mark(kSecond);
        model.set_time_of_week(kSecond, bad);
        model.fit(kSecond);
        model.apply_pending();
        EXPECT_FALSE(model.time_of_week_known()) << bad;
        EXPECT_EQ(model.to_gps_time(kSecond), kSecond) << bad;
    }
}

// At GPS-epoch magnitudes a double holds whole seconds plus a fraction only to ~256 ns, so the
// offset is applied as integer seconds plus the fraction.
TEST(QuadraticGpsClockModel, ConversionsKeepNanosecondsAtGpsEpochMagnitudes) {
    // A steady clock half a second off: c0 = 0.5 beside n of about 1.4e9 whole seconds.
    const SensorClock clock{0.0, 0.0, 0.5, 0.0, 0.0};
    ClockModel model;
    replay(clock, 12.0, model);
    ASSERT_TRUE(model.is_valid());
    for (std::int64_t offset :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{123'456'789}, std::int64_t{999'999'999}}) {
        const std::int64_t gps = kRunStartGps + 11 * kSecond + offset;
        const auto local = static_cast<std::int64_t>(std::llround(clock.local_ns(gps)));
        EXPECT_LE(std::abs(model.to_gps_time(local) - gps), 1) << offset;
        EXPECT_LE(std::abs(model.to_local_time(gps) - local), 1) << offset;
    }
}

TEST(QuadraticGpsClockModel, ExtremeTimesGiveDefinedAnswers) {
    ClockModel model;
    replay(SensorClock{1e-5, 0.0, 0.5, 0.0, 0.0}, 10.0, model);
    const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max(), 0, -kWeek};
    for (std::int64_t t : extremes) {
        // That they return (under the sanitizers: without overflow), and a time of week that
        // stays inside one week.
        (void)model.to_gps_time(t);
        (void)model.to_local_time(t);
        EXPECT_LT(std::fabs(model.time_of_week(t)), 604800.0) << t;
        (void)model.week(t);
    }
    model.add_time_mark(std::numeric_limits<std::int64_t>::max());
    model.fit(std::numeric_limits<std::int64_t>::max());
    model.apply_pending();
    SUCCEED();
}

TEST(QuadraticGpsClockModel, ResetForgetsTheModel) {
    ClockModel model;
    replay(SensorClock{1e-5, 0.0, 0.5, 0.0, 0.0}, 12.0, model);
    ASSERT_TRUE(model.is_valid());
    model.reset();
    EXPECT_FALSE(model.fit_valid());
    EXPECT_FALSE(model.is_valid());
    EXPECT_EQ(model.time_marks().size(), 0u);
    EXPECT_EQ(model.to_gps_time(777), 777);
}

}  // namespace
