#pragma once

// Which outputs each validity rule withheld: the outputs whose position, velocity or attitude
// a rule turned from valid to invalid. An output the build's filter flagged so itself goes to the
// rule of the filter's own that the plug-in names for it (the device's state, or the monitor that
// decided); one it names none for, to "filter". Read by the campaign of generated drives, which
// judges each rule by the outputs it withheld right and wrong.

#include <cstddef>
#include <string>
#include <vector>

#include "sim/frame/withheld_navigation.h"

class ZEB_Data;

namespace runner {

// Bits of valid_groups: the output's position, velocity and attitude flagged valid.
inline constexpr unsigned position_valid_bit = 1u;
inline constexpr unsigned velocity_valid_bit = 2u;
inline constexpr unsigned attitude_valid_bit = 4u;
inline constexpr unsigned all_groups_valid = 7u;

// The groups flagged valid at each output (each filter status sample, in order).
std::vector<unsigned> valid_groups(const ZEB_Data& out);

struct FlagAttribution {
    std::vector<double> output_times_s;  // GPS time of each output's status sample
    struct Withheld {
        std::string rule;
        std::vector<std::size_t> outputs;  // indexes into output_times_s
    };
    std::vector<Withheld> by_rule;  // in the order the rules were applied
    // What the build's filter held at the outputs its monitors withheld, where the plug-in tells
    // it (SimWithheldNavigation): the position and velocity the output carries as zeros.
    std::vector<SimHeldNavigation> held_navigation;

    // Adds `rule` with the outputs that had a group valid `before` and no longer `after`.
    void record(const std::string& rule, const std::vector<unsigned>& before,
                const std::vector<unsigned>& after);
};

// The key under which the outputs the build's filter flagged invalid itself, and no rule of its
// own was named for, are attributed.
inline constexpr const char* filter_rule_key = "filter";

// An output the build's filter withheld, by the key of its own rule that did, as the plug-in
// tells it: the output's time is its key in the output store, exact to the last bit.
struct FilterWithholding {
    double output_time_s = 0.0;
    std::string rule;
};

// Adds the outputs the build's filter flagged (a group not valid in `flagged`), each under the
// rule `told` names for its time, else under filter_rule_key; the rules in the order `told`
// first names them, filter_rule_key last. Needs `output_times_s`.
void record_filter_rules(FlagAttribution& attribution, const std::vector<unsigned>& flagged,
                         const std::vector<FilterWithholding>& told);

// The columns of what the build's filter held at an output (SimHeldNavigation's, in its order).
extern const char* const held_navigation_columns;

// "rule,gps_time_s" and the held navigation's columns, and a row per withheld output and rule,
// every number exact to the last bit; the held navigation's cells are empty where the filter held
// none for the output.
std::string flag_attribution_csv(const FlagAttribution& attribution);

}  // namespace runner
