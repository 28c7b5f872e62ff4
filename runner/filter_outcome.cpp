#include "runner/filter_outcome.h"

#include <cmath>

#include "runner/aiding_review.h"
#include "runner/differential_output.h"
#include "runner/possible_values.h"
#include "runner/time_span.h"

namespace runner {

namespace {

// The status word of the BRANTEL builds while the receivers' solutions disagree with the filter:
// the degraded condition with the heading, position, velocity and mounting warnings, which their
// filters never raise together of their own (sim/navigation/gnss_disagreement.h).
bool marks_disagreement(std::uint16_t flags) {
    constexpr std::uint16_t condition = 0x3;
    constexpr std::uint16_t warnings = 0x08 | 0x10 | 0x20 | 0x200;
    return (flags & condition) == 0x2 && (flags & warnings) == warnings;
}

// A speed above walking pace is motion that levelling takes for a tilt.
constexpr double moving_m_s = 1.0;

}  // namespace

FilterOutcome filter_outcome(const ZEB_Data& out) {
    FilterOutcome outcome;
    const auto& status = out.filter_status.samples;
    if (status.empty()) return outcome;
    outcome.final_state = status.back().second.filter_state;
    outcome.final_status_flags = status.back().second.status_flags;
    outcome.outputs = status.size();
    bool in_full_navigation = false;
    for (const auto& [time, s] : status) {
        const bool full = s.filter_state == kFullNavigation;
        if (full && !outcome.reached_full_navigation) outcome.full_navigation_from_s = time;
        if (!full && in_full_navigation) outcome.full_navigation_left_s = time;
        if (full) ++outcome.full_navigation_outputs;
        outcome.reached_full_navigation = outcome.reached_full_navigation || full;
        in_full_navigation = full;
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
    if (outcome.final_state == kVerticalGyro) {
        const std::string cause = missing_heading_cause(settings, build_name);
        if (!cause.empty()) text += ": " + cause;
    }
    if (outcome.final_state == 1 && build_name.rfind("brantel", 0) == 0 &&
        marks_disagreement(outcome.final_status_flags)) {
        text +=
            ": the receivers' solutions disagreed with the filter, or the vehicle's accelerations "
            "contradicted its heading from the GNSS course, and its outputs are flagged invalid "
            "while they do (an IMU turned in the vehicle: give the heading and the lever arms in "
            "its axes, docs/simrunner.md, \"IMU mounting\")";
    }
    return text;
}

std::string left_navigation_warning(const FilterOutcome& outcome,
                                    const LostNavigationClues& clues) {
    if (!outcome.reached_full_navigation || outcome.final_state == kFullNavigation) return {};
    std::string text = "the filter reached full navigation at GPS " +
                       readable_number(outcome.full_navigation_from_s) + " s but left it at GPS " +
                       readable_number(outcome.full_navigation_left_s) +
                       " s and did not come back (full navigation in " +
                       std::to_string(outcome.full_navigation_outputs) + " of " +
                       std::to_string(outcome.outputs) + " outputs, final state " +
                       std::to_string(outcome.final_state) + ", " +
                       filter_mode_name(outcome.final_state) + ")";
    if (clues.build_marks_disagreement && outcome.final_state == 1 &&
        marks_disagreement(outcome.final_status_flags)) {
        text +=
            ": the receivers' solutions disagreed with the filter beyond three of their "
            "combined sigmas from then to the end, and its outputs are flagged invalid while "
            "they do";
    }
    if (clues.start_speed && clues.start_speed->speed_m_s > moving_m_s) {
        text += "; the run started in motion (" +
                readable_number(std::round(clues.start_speed->speed_m_s * 10.0) / 10.0) +
                " m/s by GNSS receiver " + std::to_string(clues.start_speed->receiver) +
                "): a filter levelled on a moving vehicle's accelerations starts off";
    }
    return text;
}

}  // namespace runner
