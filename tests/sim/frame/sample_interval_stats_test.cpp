/*
 * Checks the mean, shortest and longest spacing that sample_interval_stats finds between
 * neighbouring GPS stamps of week and time of week. A helper writes lists of stamps into a store's
 * series; a table of cases then covers week rollover, unusable stamps and lists too short to form
 * a pair. A second test settles which of two stamp series is measured.
 */
#include "sim/frame/sample_interval_stats.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Stamp {
    uint16_t week;
    double tow;
};

template <class T>
void fill(Timeseries<T>& series, const std::vector<Stamp>& stamps) {
    // Keys run 1, 2, 3, so the samples keep their list order even where stamps repeat, go
    // backwards or are infinite.
    double key = 0.0;
    for (const Stamp& s : stamps) {
        T value;
        value.week_number = s.week;
        value.tow = s.tow;
        series.add_entry(key += 1.0, value);  // the keys play no part
    }
}

TEST(SampleIntervalStats, SpacingOfValidStamps) {
    struct Case {
        const char* name;
        std::vector<Stamp> stamps;
        bool answer;
        double mean, min, max;
    };
    // With no counted pair the answer is false, mean and max are 0, and min is the largest double.
    const double none = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    // A week has 604800 s, so 604799.5 to 0.0 of the next week is 0.5 s. In the second case the
    // first interval, 0.02, is the longest and must set max as well as min. Dropped pairs are not
    // bridged: 1.0 to 3.0 across a bad stamp would add an interval of 2.
    const Case cases[] = {
        {"rollover", {{2200, 604799.5}, {2201, 0.0}, {2201, 0.5}}, true, 0.5, 0.5, 0.5},
        {"each interval meets both bounds",
         {{2200, 10.0}, {2200, 10.02}, {2200, 10.03}},
         true,
         0.015,
         0.01,
         0.02},
        {"week 0 drops both its pairs",
         {{2200, 1.0}, {0, 2.0}, {2200, 3.0}, {2200, 3.5}},
         true,
         0.5,
         0.5,
         0.5},
        {"negative time drops both its pairs",
         {{2200, 1.0}, {2200, -2.0}, {2200, 3.0}, {2200, 4.0}},
         true,
         1.0,
         1.0,
         1.0},
        // A damaged stamp must not turn the whole answer into infinity or not-a-number.
        {"infinite time drops both its pairs",
         {{2200, 1.0}, {2200, inf}, {2200, 3.0}, {2200, 4.0}},
         true,
         1.0,
         1.0,
         1.0},
        {"infinite times only", {{2200, inf}, {2200, inf}}, false, 0.0, none, 0.0},
        {"no counted pair", {{0, 1.0}, {2200, 2.0}}, false, 0.0, none, 0.0},
        {"one stamp", {{2200, 1.0}}, false, 0.0, none, 0.0},
        {"none", {}, false, 0.0, none, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_Data store;
        fill(store.gps_timestamp, c.stamps);
        // Starting at -1, which no case expects, shows that all three outputs are written even
        // when the answer is false.
        double mean = -1, min = -1, max = -1;
        EXPECT_EQ(sample_interval_stats(store, mean, min, max), c.answer);
        EXPECT_NEAR(mean, c.mean, 1e-12);
        EXPECT_NEAR(min, c.min, 1e-12 * (c.min == none ? c.min : 1.0));
        EXPECT_NEAR(max, c.max, 1e-12);
    }
}

TEST(SampleIntervalStats, SensorStampsOnlyWhenSharedStampsAreMissing) {
    ZEB_Data store;
    fill(store.sensor_gps_timestamp, {{2200, 1.0}, {2200, 1.01}, {2200, 1.02}});
    double mean, min, max;
    EXPECT_TRUE(sample_interval_stats(store, mean, min, max));
    EXPECT_NEAR(mean, 0.01, 1e-12);
    // One shared stamp forms no pair, yet it is enough to stop the use of the three sensor stamps.
    fill(store.gps_timestamp, {{2200, 1.0}});
    EXPECT_FALSE(sample_interval_stats(store, mean, min, max));
}

}  // namespace
