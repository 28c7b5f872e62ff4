#include "antcal/buffers/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace AntCal {
namespace {

struct TwoPass {
    double mean = 0.0;
    double variance = 0.0;
};

TwoPass two_pass(const std::vector<double>& values) {
    TwoPass r;
    if (values.empty()) return r;
    for (double v : values) r.mean += v;
    r.mean /= static_cast<double>(values.size());
    for (double v : values) r.variance += (v - r.mean) * (v - r.mean);
    r.variance /= static_cast<double>(values.size());
    return r;
}

void expect_relative(double expected, double actual, double tolerance) {
    const double scale = std::max(std::abs(expected), 1e-300);
    EXPECT_LE(std::abs(actual - expected) / scale, tolerance) << expected << " vs " << actual;
}

TEST(AntCalStatTest, RandomAddsAndRemovesMatchATwoPassMeanAndVarianceOfTheMultiset) {
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> value(0.005, 0.015);  // IMU-like intervals
    std::uniform_int_distribution<int> coin(0, 2);
    AntCalStat stat;
    std::vector<double> held;
    for (int step = 0; step < 20000; ++step) {
        if (held.size() > 1 && coin(random) == 0) {
            std::uniform_int_distribution<size_t> pick(0, held.size() - 1);
            const size_t i = pick(random);
            stat_remove(stat, held[i]);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            const double x = value(random);
            stat_add(stat, x);
            held.push_back(x);
        }
        if (step % 97 == 0) {
            const TwoPass truth = two_pass(held);
            ASSERT_EQ(stat.count, held.size());
            expect_relative(truth.mean, stat.mean, 1e-12);
            expect_relative(truth.variance, stat.variance, 1e-12);
        }
    }
    const TwoPass truth = two_pass(held);
    expect_relative(truth.mean, stat.mean, 1e-12);
    double sum = 0.0;
    for (double v : held) sum += v;
    expect_relative(sum, stat.sum, 1e-12);
}

TEST(AntCalStatTest, SlidingWindowOfValuesMatchesTwoPassStatisticsToTwelveDigits) {
    // The windows remove values in the order they were added, which is how the rings use them.
    std::mt19937_64 random(7);
    std::normal_distribution<double> value(0.01, 0.002);
    AntCalStat stat;
    std::vector<double> all;
    constexpr size_t kWindow = 100;
    for (int step = 0; step < 5000; ++step) {
        const double x = value(random);
        all.push_back(x);
        stat_add(stat, x);
        if (all.size() > kWindow) stat_remove(stat, all[all.size() - kWindow - 1]);
        if (all.size() >= kWindow && step % 50 == 0) {
            const TwoPass truth = two_pass(std::vector<double>(all.end() - kWindow, all.end()));
            expect_relative(truth.mean, stat.mean, 1e-12);
            expect_relative(truth.variance, stat.variance, 1e-12);
        }
    }
}

TEST(AntCalStatTest, RemovingTheOnlyValueLeavesEveryFieldZero) {
    AntCalStat stat;
    stat_add(stat, 3.5);
    stat_remove(stat, 3.5);
    EXPECT_EQ(stat.count, 0u);
    EXPECT_EQ(stat.sum, 0.0);
    EXPECT_EQ(stat.m2, 0.0);
    EXPECT_EQ(stat.mean, 0.0);
    EXPECT_EQ(stat.variance, 0.0);
}

struct Ring {
    std::vector<AntCalSampleTime> entries;
    AntCalSampleTimeBuffer times;
    explicit Ring(uint64_t capacity) : entries(capacity) {
        times.data = entries.data();
        times.capacity = capacity;
    }
    // A run's first sample: no interval counted, the window starts behind it.
    void place_first(AntCalStatWindow& window, double time) {
        entries[0] = {0.0, time, 0.0};
        times.count = 1;
        window.oldest = 1;
    }
    // Push with the window's rules: trim, write, add the new interval.
    void push(AntCalStatWindow& window, double time) {
        stat_window_trim(window, times);
        const uint64_t slot = times.count % times.capacity;
        const double previous =
            times.count == 0 ? 0.0 : entries[(times.count - 1) % times.capacity].time;
        entries[slot] = {previous, time, 0.0};
        times.count += 1;
        stat_window_add_newest(window, times);
    }
};

TEST(AntCalStatWindowTest, ACountWindowKeepsTheLastCapacityIntervals) {
    Ring ring(8);
    AntCalStatWindow window;  // length 0: count limit only
    ring.place_first(window, 100.0);
    for (int k = 1; k <= 20; ++k) ring.push(window, 100.0 + 0.2 * k);
    EXPECT_EQ(window.stat.count, 8u);
    EXPECT_NEAR(window.stat.mean, 0.2, 1e-12);
    EXPECT_NEAR(window.stat.variance, 0.0, 1e-12);
}

TEST(AntCalStatWindowTest, ATimeWindowKeepsAboutItsLengthOfIntervals) {
    Ring ring(4096);
    AntCalStatWindow window;
    window.length = 1.0;
    ring.place_first(window, 50.0);
    for (int k = 1; k <= 500; ++k) ring.push(window, 50.0 + 0.01 * k);
    // Trimmed before each push to at most 1 s, then one more interval.
    EXPECT_GE(window.stat.sum, 0.999);
    EXPECT_LE(window.stat.sum, 1.0 + 0.0100001);
}

// Formerly: zero intervals were counted when added but passed over when trimmed, so they stayed
// in the statistics for good, and a window holding only such intervals never finished trimming.
TEST(AntCalStatWindowTest, ZeroAndNegativeIntervalsNeverCountAndTheTrimAlwaysEnds) {
    Ring ring(8);
    AntCalStatWindow window;
    ring.place_first(window, 10.0);
    for (int k = 0; k < 30; ++k) ring.push(window, 10.0);  // every interval zero
    EXPECT_EQ(window.stat.count, 0u);
    ring.push(window, 9.0);  // one step back in time
    EXPECT_EQ(window.stat.count, 0u);
    ring.push(window, 9.5);
    EXPECT_EQ(window.stat.count, 1u);
    EXPECT_NEAR(window.stat.mean, 0.5, 1e-15);
    EXPECT_TRUE(std::isfinite(window.stat.variance));
    // A window whose length is exceeded by intervals it never counted still ends its trim.
    AntCalStatWindow timed;
    timed.length = 1e-9;
    timed.stat.sum = 1.0;  // as if corrupted: nothing held can bring it down
    timed.oldest = 0;
    EXPECT_EQ(stat_window_trim(timed, ring.times), 1u);
    EXPECT_EQ(timed.oldest, ring.times.count);
}

struct RemovedSlots {
    std::vector<uint64_t> slots;
    static void record(void* self, uint64_t slot, double) {
        static_cast<RemovedSlots*>(self)->slots.push_back(slot);
    }
};

TEST(AntCalStatWindowTest, TheTrimCallbackSeesEachRemovedEntryInRingOrder) {
    Ring ring(8);
    AntCalStatWindow window;
    ring.place_first(window, 1.0);
    for (int k = 1; k <= 7; ++k) ring.push(window, 1.0 + k);
    RemovedSlots removed;
    window.length = 3.5;  // holds 7 intervals of 1 s: 4 must go
    EXPECT_EQ(stat_window_trim(window, ring.times, &RemovedSlots::record, &removed), 4u);
    EXPECT_EQ(removed.slots, (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(window.stat.count, 3u);
}

}  // namespace
}  // namespace AntCal
