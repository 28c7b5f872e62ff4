#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runner/filter_mode.h"
#include "runner/run_findings.h"
#include "runner/runner_settings.h"
#include "zebdata/zeb_data.h"

namespace runner {

// What the filter of a run reached, from the status it output: a run that exits 0 but never
// navigated looks like success unless the program says so.
struct FilterOutcome {
    std::uint16_t final_state = 0;
    std::uint16_t final_status_flags = 0;
    bool reached_full_navigation = false;
    std::size_t outputs = 0;
    std::size_t full_navigation_outputs = 0;
    // The first output in full navigation, and the first output after the last one in it (both
    // GPS seconds): a run that left full navigation and never came back ends there.
    double full_navigation_from_s = 0.0;
    double full_navigation_left_s = 0.0;
    // Outputs whose position is flagged valid and holds one, and those flagged valid that hold
    // values no position can have (possible_values.h). A recording of differences from a
    // device output holds no position at all and says nothing here.
    bool holds_differences = false;
    std::size_t valid_positions = 0;
    std::size_t impossible_positions = 0;
    // Outputs in full navigation whose status word carries the position warning (0x10 in every
    // build's word): the filter's own reason to withhold their positions.
    std::size_t full_navigation_position_warnings = 0;
};
FilterOutcome filter_outcome(const ZEB_Data& out);

// The line of standard output that ends a run: "Final filter state: 4 (full navigation)".
std::string final_state_line(const FilterOutcome& outcome);

// The warning for a run in which the filter reported navigation, or flagged positions valid, yet
// no output holds a valid position: "full navigation" alone would read as a result. It names the
// flags of this program that took the positions (`findings`), or else what the filter's own
// status words show. Empty otherwise.
std::string no_valid_position_warning(const FilterOutcome& outcome, const RunFindings& findings);

// The warning for a run that never reached full navigation, with the likely cause where the
// settings or the run's findings show one; one whose outputs are over a second apart says that
// they cannot show what the filter reached between them. Empty when it did.
std::string never_navigated_warning(const FilterOutcome& outcome, const std::string& build_name,
                                    const RunnerSettings& settings, const RunFindings& findings);

// The warning for a run that reached full navigation and ended out of it: "Final filter state:
// 1 (initialising)" alone reads as a run that never started. Empty otherwise.
std::string left_navigation_warning(const FilterOutcome& outcome, const RunFindings& findings);

}  // namespace runner
