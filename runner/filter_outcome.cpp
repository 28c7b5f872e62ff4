#include "runner/filter_outcome.h"

#include "runner/differential_output.h"
#include "runner/possible_values.h"

namespace runner {

namespace {

// Zero when the key is not given or not a number, as the builds' default.
double filter_setting(const RunnerSettings& settings, const char* key) {
    const auto section = settings.simulation_settings.find("Quenby Filter Configuration");
    if (section == settings.simulation_settings.end()) return 0.0;
    const auto value = section->find(key);
    if (value == section->end()) return 0.0;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    return value->is_number() ? value->get<double>() : 0.0;
}

// The BRANTEL builds leave vertical-gyro mode only on a heading: from a source the selector
// names, or from the initial heading the alignment method takes. With neither, that is why.
bool brantel_without_heading_source(const std::string& build_name, const RunnerSettings& settings) {
    if (build_name.rfind("brantel", 0) != 0) return false;
    return filter_setting(settings, "Heading Alignment Selector") == 0.0 &&
           filter_setting(settings, "Heading Alignment Method") == 0.0;
}

}  // namespace

FilterOutcome filter_outcome(const ZEB_Data& out) {
    FilterOutcome outcome;
    const auto& status = out.filter_status.samples;
    if (status.empty()) return outcome;
    outcome.final_state = status.back().second.filter_state;
    for (const auto& [time, s] : status) {
        if (s.filter_state == kFullNavigation) outcome.reached_full_navigation = true;
    }
    outcome.holds_differences = holds_output_differences(out);
    for (const auto& [time, p] : out.filter_position_llh.samples) {
        if (p.valid_flags == 0) continue;
        ++(possible_position(p) ? outcome.valid_positions : outcome.impossible_positions);
    }
    return outcome;
}

std::string no_valid_position_warning(const FilterOutcome& outcome) {
    if (outcome.holds_differences || outcome.valid_positions > 0) return {};
    if (!outcome.reached_full_navigation && outcome.impossible_positions == 0) return {};
    std::string text = "no output of the run holds a valid position";
    if (outcome.impossible_positions > 0) {
        text += ": the " + std::to_string(outcome.impossible_positions) +
                " flagged valid hold values no position can have (not finite, or beyond the "
                "pole or 1e8 m)";
    }
    if (outcome.reached_full_navigation) {
        text += "; the filter's \"full navigation\" stands on no position";
    }
    return text;
}

std::string final_state_line(const FilterOutcome& outcome) {
    return "Final filter state: " + std::to_string(outcome.final_state) + " (" +
           filter_mode_name(outcome.final_state) + ")";
}

std::string never_navigated_warning(const FilterOutcome& outcome, const std::string& build_name,
                                    const RunnerSettings& settings) {
    if (outcome.reached_full_navigation) return {};
    std::string text = "the filter never reached full navigation (final state " +
                       std::to_string(outcome.final_state) + ", " +
                       filter_mode_name(outcome.final_state) + ")";
    if (outcome.final_state == kVerticalGyro &&
        brantel_without_heading_source(build_name, settings)) {
        text += ": with \"Heading Alignment Selector\" 0 (the default) " + build_name +
                " has no automatic heading source; set the selector, or \"Heading Alignment "
                "Method\" 1 with an \"Initial Heading\"";
    }
    return text;
}

}  // namespace runner
