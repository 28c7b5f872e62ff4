#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/filter_mode.h"
#include "runner/runner_settings.h"
#include "zebdata/zeb_data.h"

namespace runner {

// What the filter of a run reached, from the status it output: a run that exits 0 but never
// navigated looks like success unless the program says so.
struct FilterOutcome {
    std::uint16_t final_state = 0;
    bool reached_full_navigation = false;
    // Outputs whose position is flagged valid and holds one, and those flagged valid that hold
    // values no position can have (possible_values.h). A recording of differences from a
    // device output holds no position at all and says nothing here.
    bool holds_differences = false;
    std::size_t valid_positions = 0;
    std::size_t impossible_positions = 0;
};
FilterOutcome filter_outcome(const ZEB_Data& out);

// The line of standard output that ends a run: "Final filter state: 4 (full navigation)".
std::string final_state_line(const FilterOutcome& outcome);

// The warning for a run in which the filter reported navigation, or flagged positions valid, yet
// no output holds a valid position: "full navigation" alone would read as a result. Empty
// otherwise.
std::string no_valid_position_warning(const FilterOutcome& outcome);

// The warning for a run that never reached full navigation, with the likely cause where the
// settings show one; empty when it did.
std::string never_navigated_warning(const FilterOutcome& outcome, const std::string& build_name,
                                    const RunnerSettings& settings);

}  // namespace runner
