// Whether a recorded series holds a sample at a time: a device output at 10 Hz whole, paused,
// ended early, begun late, with wandering stamps; the nearest sample is the one the lookup
// hands back, and the lookup that moves the read index and the one that only reads agree.

#include "sim/frame/recorded_sample_near.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Samples carry their own time as their value, so a test sees which one was chosen.
Timeseries<double> series_at(const std::vector<double>& times) {
    Timeseries<double> series;
    for (const double t : times) series.add_entry(t, t);
    return series;
}

// A 10-Hz output from `from_s` up to `to_s` (exclusive), less the stretch [gap_from, gap_to).
std::vector<double> ten_hz(double from_s, double to_s, double gap_from = 0, double gap_to = 0) {
    std::vector<double> times;
    for (int k = 0; from_s + k * 0.1 < to_s - 1e-9; ++k) {
        const double t = from_s + k * 0.1;
        if (t >= gap_from - 1e-9 && t < gap_to - 1e-9) continue;
        times.push_back(t);
    }
    return times;
}

struct Case {
    std::string name;
    std::vector<double> times;
    double t;
    bool held;          // the series holds a sample at t
    double nearest{0};  // the sample handed back when held
};

TEST(RecordedSampleNear, HoldsASampleOnlyWhereTheSeriesHasOneWithinItsOwnPeriod) {
    const std::vector<double> whole = ten_hz(10.0, 20.0);               // 10.0 .. 19.9
    const std::vector<double> paused = ten_hz(10.0, 20.0, 13.0, 15.0);  // 12.9, then 15.0
    const Case cases[] = {
        {"on_a_sample", whole, 12.0, true, 12.0},
        {"between_two_samples_nearer_the_later", whole, 12.07, true, 12.1},
        {"midway_keeps_the_earlier", {10.0, 10.5, 11.0, 11.5}, 10.75, true, 10.5},
        {"nothing_recorded", {}, 12.0, false},
        {"one_sample_at_its_own_time", {12.0}, 12.0, true, 12.0},
        {"one_sample_elsewhere", {12.0}, 12.01, false},
        {"after_the_end_within_half_a_period", whole, 19.94, true, 19.9},
        {"after_the_end_beyond_half_a_period", whole, 19.96, false},
        {"long_after_the_end", whole, 40.0, false},
        {"before_the_start_within_half_a_period", whole, 9.96, true, 10.0},
        {"before_the_start_beyond_half_a_period", whole, 9.94, false},
        {"long_before_the_start", whole, 0.0, false},
        {"in_a_pause", paused, 14.0, false},
        {"in_a_pause_near_its_start", paused, 12.96, false},
        {"at_a_pause_within_half_a_period_of_its_start", paused, 12.94, true, 12.9},
        {"at_a_pause_within_half_a_period_of_its_end", paused, 14.96, true, 15.0},
        {"one_sample_missing", {10.0, 10.1, 10.3, 10.4}, 10.2, false},
        {"wandering_stamps", {10.0, 10.1, 10.21, 10.3, 10.4}, 10.15, true, 10.1},
        {"a_lone_sample_in_a_pause", {10.0, 10.1, 12.0, 14.0, 14.1}, 12.5, false},
    };
    for (const Case& c : cases) {
        Timeseries<double> series = series_at(c.times);
        const double* found = sim_frame::recorded_sample_near(series, c.t);
        EXPECT_EQ(found != nullptr, c.held) << c.name;
        if (found != nullptr && c.held) {
            EXPECT_DOUBLE_EQ(*found, c.nearest) << c.name;
        }
        const Timeseries<double>& read_only = series;
        const double* found_again = sim_frame::recorded_sample_near(read_only, c.t);
        EXPECT_EQ(found_again, found) << c.name;
    }
}

// The read index starts wherever the last lookup left it: lookups in any order find the same.
TEST(RecordedSampleNear, TheReadIndexChangesNoAnswer) {
    Timeseries<double> series = series_at(ten_hz(10.0, 20.0, 13.0, 15.0));
    const std::vector<double> times = {19.0, 11.0, 14.0, 12.94, 19.96, 9.96, 15.02, 10.0};
    for (const double t : times) {
        const double* found = sim_frame::recorded_sample_near(series, t);
        const Timeseries<double>& read_only = series;
        EXPECT_EQ(found, sim_frame::recorded_sample_near(read_only, t)) << t;
    }
}

}  // namespace
