/*
 * Builds the default configuration from a table of error-state groups, each giving one set of
 * values to a range of 1-based state numbers. The record starts zeroed, so a field not set here
 * stays zero. The groups must cover states 1 to 37 without gap or overlap: a state left out would
 * stay disabled with zero sigma and limit.
 */
#include "sim/sarnex/records/filter_configuration.h"

#include <limits>

namespace sarnex {
namespace {

struct StateGroupDefaults {
    int first;
    int last;
    double initial_sigma;
    double process_noise;
    double state_limit;
    std::uint8_t enabled;
};

// Position and velocity process noise are rewritten at every epoch from the vibration level.
constexpr StateGroupDefaults state_groups[] = {
    {1, 3, 0.1, 0.0001, 1.0, 1},     {4, 6, 20, 0, 1000, 1},
    {7, 9, 2, 0.003, 100, 1},        {10, 12, 0.001, 2e-6, 0.1, 1},
    {13, 15, 0.0001, 3e-8, 0.01, 1}, {16, 17, 0.001, 1e-8, 0.1, 1},
    {18, 19, 1e-6, 3e-8, 1e-5, 1},   {20, 21, 1e-7, 1e-11, std::numeric_limits<double>::max(), 1},
    {22, 27, 0.005, 0.0001, 0.1, 1}, {28, 30, 0.005, 5e-5, 0.1, 0},
    {31, 33, 0.005, 5e-5, 0.1, 0},   {34, 35, 0.03, 1e-6, 0.3, 1},
    {36, 36, 50000, 0.01, 1000, 1},  {37, 37, 0.05, 0.0001, 0.2, 1},
};

}  // namespace

FilterConfiguration default_filter_configuration() {
    FilterConfiguration c{};
    c.heading_alignment_method = 0;
    c.heading_alignment_selector = 2;
    c.filter_enabled = 1;
    c.sensor_to_vehicle = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const StateGroupDefaults& group : state_groups) {
        // Both ends are inclusive: the group 16 to 17 fills indices 15 and 16.
        for (int s = group.first; s <= group.last; ++s) {
            c.initial_sigma[state_index(s)] = group.initial_sigma;
            c.process_noise[state_index(s)] = group.process_noise;
            c.state_limit[state_index(s)] = group.state_limit;
            // States 28 to 33 start disabled but still receive their sigma, noise and limit.
            c.state_enabled[state_index(s)] = group.enabled;
        }
    }
    c.adaptive_filter_level = 2;
    c.adaptive_filter_lockup_threshold = 15;
    for (int s = 1; s <= 37; ++s) {
        // States 10 to 15 and 20 to 37 get zero gain.
        c.adaptive_inflation_gain[state_index(s)] = (s <= 9 || (s >= 16 && s <= 19)) ? 1.0 : 0.0;
    }
    c.gnss_position_velocity_enabled = 1;
    c.gnss_coupling_tight = 1;
    c.output_interval = 0.02;
    return c;
}

}  // namespace sarnex
