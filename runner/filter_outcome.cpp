#include "runner/filter_outcome.h"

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
    return outcome;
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
