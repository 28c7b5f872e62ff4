/*
 * Pins the defaults that default_filter_configuration() returns. A table holds one row per run of
 * error states with equal values, a loop compares the five per-state arrays with it through
 * state_index, and the single settings follow. The comparisons are exact, so a default changed on
 * purpose must be changed here too.
 */
#include "sim/sarnex/records/filter_configuration.h"

#include <gtest/gtest.h>

#include <limits>

namespace sarnex {
namespace {

TEST(FilterConfiguration, BuiltInDefaultsPerErrorStateGroup) {
    // States first to last, both ends included and numbered from 1: a row opening {16, 17, ...}
    // covers states 16 and 17.
    struct Group {
        int first, last;
        double sigma, noise, limit;
        std::uint8_t enabled;
        double inflation;
    };
    // The limit of states 20 and 21: the largest finite double, which the exact comparison tells
    // apart from infinity.
    const double largest = std::numeric_limits<double>::max();
    const Group groups[] = {
        {1, 3, 0.1, 0.0001, 1.0, 1, 1},     {4, 6, 20, 0, 1000, 1, 1},
        {7, 9, 2, 0.003, 100, 1, 1},        {10, 12, 0.001, 2e-6, 0.1, 1, 0},
        {13, 15, 0.0001, 3e-8, 0.01, 1, 0}, {16, 17, 0.001, 1e-8, 0.1, 1, 1},
        {18, 19, 1e-6, 3e-8, 1e-5, 1, 1},   {20, 21, 1e-7, 1e-11, largest, 1, 0},
        {22, 27, 0.005, 0.0001, 0.1, 1, 0}, {28, 30, 0.005, 5e-5, 0.1, 0, 0},
        {31, 33, 0.005, 5e-5, 0.1, 0, 0},   {34, 35, 0.03, 1e-6, 0.3, 1, 0},
        {36, 36, 50000, 0.01, 1000, 1, 0},  {37, 37, 0.05, 0.0001, 0.2, 1, 0},
    };
    const FilterConfiguration c = default_filter_configuration();
    int covered = 0;
    for (const Group& g : groups) {
        for (int s = g.first; s <= g.last; ++s, ++covered) {
            SCOPED_TRACE(s);
            EXPECT_EQ(c.initial_sigma[state_index(s)], g.sigma);
            EXPECT_EQ(c.process_noise[state_index(s)], g.noise);
            EXPECT_EQ(c.state_limit[state_index(s)], g.limit);
            EXPECT_EQ(c.state_enabled[state_index(s)], g.enabled);
            EXPECT_EQ(c.adaptive_inflation_gain[state_index(s)], g.inflation);
        }
    }
    // The row lengths must add up to 37, so dropping or shortening a row fails here instead of
    // leaving states unchecked.
    EXPECT_EQ(covered, 37);
    EXPECT_EQ(c.heading_alignment_method, 0);
    EXPECT_EQ(c.heading_alignment_selector, 2);
    EXPECT_EQ(c.filter_enabled, 1);
    EXPECT_EQ(c.sensor_to_vehicle, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(c.adaptive_filter_level, 2);
    EXPECT_EQ(c.adaptive_filter_lockup_threshold, 15.0);
    EXPECT_EQ(c.gnss_position_velocity_enabled, 1);
    EXPECT_EQ(c.gnss_coupling_tight, 1);
    EXPECT_EQ(c.gnss_coupling_hybrid, 0);
    EXPECT_EQ(c.dual_antenna_enabled, 0);
    EXPECT_EQ(c.output_interval, 0.02);
}

}  // namespace
}  // namespace sarnex
