#include "runner/filter_outcome.h"

#include <cmath>

#include "runner/aiding_review.h"
#include "runner/differential_output.h"
#include "runner/possible_values.h"
#include "runner/time_span.h"
#include "sim/monitors/rule_keys.h"

namespace runner {

namespace {

// The status word of the BRANTEL builds while the receivers' solutions disagree with the filter:
// the degraded condition with the heading, position, velocity and mounting warnings, which their
// filters never raise together of their own (sim/monitors/gnss_disagreement.h).
bool marks_disagreement(std::uint16_t flags) {
    constexpr std::uint16_t condition = 0x3;
    constexpr std::uint16_t warnings = 0x08 | 0x10 | 0x20 | 0x200;
    return (flags & condition) == 0x2 && (flags & warnings) == warnings;
}

// A speed above walking pace is motion that levelling takes for a tilt; so is an acceleration
// of a few hundredths of g (0.3 m/s^2 tilts a levelling by 1.8 deg).
constexpr double moving_m_s = 1.0;
constexpr double accelerating_m_s2 = 0.3;

constexpr std::uint16_t position_warning = 0x10;

// A start in motion, where the receivers show one: speed above walking pace, or an acceleration
// a levelling takes for a tilt.
std::string start_in_motion(const std::optional<ReceiverSpeed>& motion) {
    if (!motion) return {};
    const double acceleration = motion->acceleration_m_s2.value_or(0.0);
    const bool accelerating = std::fabs(acceleration) >= accelerating_m_s2;
    if (!(motion->speed_m_s > moving_m_s) && !accelerating) return {};
    std::string how = readable_number(std::round(motion->speed_m_s * 10.0) / 10.0) + " m/s";
    if (accelerating) {
        how += std::string(acceleration < 0.0 ? " and braking" : " and speeding up") + " at " +
               readable_number(std::round(std::fabs(acceleration) * 10.0) / 10.0) + " m/s²";
    }
    return "the run started in motion (" + how + " by GNSS receiver " +
           std::to_string(motion->receiver) +
           "): a filter levelled on a moving vehicle's accelerations starts off; start it where "
           "the vehicle stands (\"Start Time\")";
}

// A turned IMU the run found, as the cause of receivers that contradict the filter; empty when
// it found none.
std::string turned_imu(const RunFindings& findings) {
    if (!findings.imu_turned_deg) return {};
    return "the IMU's accelerations lie " +
           readable_number(std::round(std::fabs(*findings.imu_turned_deg))) +
           "° off the vehicle's by GNSS receiver 1's velocities (" +
           std::to_string(findings.imu_turn_epochs) +
           " pairs of epochs a second apart): an IMU turned in the vehicle, which the settings do "
           "not give the build; " +
           (findings.build_takes_mounting
                ? "set \"Sensor2Vehicle Sim\" to the mounting (docs/sarnex.md)"
                : "give the heading and the lever arms in its axes (docs/simrunner.md, \"IMU "
                  "mounting\")");
}

// A vehicle that backed, as the cause of a heading from the course that the receivers
// contradict; empty when the run shows none.
std::string backing(const RunFindings& findings) {
    if (findings.backing_epochs == 0) return {};
    return "the vehicle backed (" + std::to_string(findings.backing_epochs) +
           " pairs of GNSS receiver 1's epochs a second apart show its accelerations half a turn "
           "from the other pairs'): a heading from the GNSS course taken while it backs points "
           "half a turn off, and the filter aligns anew once the vehicle drives forward";
}

// What the run found of the vehicle and its IMU: a turned IMU, a vehicle that backed.
std::string mounting_and_backing(const RunFindings& findings) {
    const std::string turned = turned_imu(findings);
    const std::string backed = backing(findings);
    if (turned.empty() || backed.empty()) return turned + backed;
    return turned + "; " + backed;
}

// Receiver 2 judging the filter at the run's end, receiver 1 silent: a disagreement said of "the
// receivers" is then receiver 2's alone, and receiver 1's silence is what left it to judge.
std::string judging_receiver(const RunFindings& findings) {
    if (!findings.receiver_2_judging) return {};
    const ReceiverStandingIn& judging = *findings.receiver_2_judging;
    const std::string silence =
        judging.receiver_1_last_fix_s
            ? "gave no fix after GPS " + readable_number(*judging.receiver_1_last_fix_s) + " s"
            : "gave no fix in the run";
    return "GNSS receiver 2's positions judged the filter from GPS " +
           readable_number(judging.judging_from_s) +
           " s to the end, as GNSS receiver 1, the one whose solutions aid it, " + silence;
}

// `text` with `clause` after a semicolon; `text` alone for an empty clause.
std::string with_clause(const std::string& text, const std::string& clause) {
    return clause.empty() ? text : text + "; " + clause;
}

// Whether the start in motion is what kept the filter from full navigation, so that a start
// where the vehicle stands would help: the run never navigated, held to the end by the levelling's
// wait or its own alignment, and the vehicle never stood in it where it could have levelled at
// rest. Not where the run found another cause (a turned IMU, a vehicle that backed, a heading
// meant for another start), nor where the filter navigated: its levelling waited for the motion to
// settle, rightly, and a run started where the vehicle stands navigates no sooner, since the
// heading waits for the vehicle to drive off; a loss of full navigation later has a cause of its
// own.
bool start_in_motion_held(const FilterOutcome& outcome, const RunFindings& findings) {
    if (findings.imu_turned_deg || findings.backing_epochs > 0 ||
        findings.heading_given_at_moved_start_deg)
        return false;
    if (outcome.reached_full_navigation || findings.vehicle_stands_from_s) return false;
    namespace key = Navigation::rule_key;
    const std::string& rule = findings.build_rule_at_end;
    return rule.empty() || rule == key::levelling_wait || rule == key::device_state;
}

// The causes of a troubled start that the run found: a heading meant for the recording's start
// applied inside it, a start in motion that held the filter; empty when it found neither.
std::string start_cause(const FilterOutcome& outcome, const RunFindings& findings) {
    const std::string motion =
        start_in_motion_held(outcome, findings) ? start_in_motion(findings.start_motion) : "";
    if (!findings.heading_given_at_moved_start_deg) return motion;
    return "the run started inside the recording, after a gap or a fault of the device's clock, "
           "and " +
           given_heading_at_moved_start(*findings.heading_given_at_moved_start_deg,
                                        findings.start_motion);
}

// What outputs over a second apart leave out of "never reached full navigation".
std::string not_at_sparse_outputs(const FilterOutcome& outcome, double rate_hz) {
    const bool one = outcome.outputs == 1;
    return "the filter was not in full navigation at " +
           std::string(one ? "its 1 output"
                           : "any of its " + std::to_string(outcome.outputs) + " outputs") +
           " (final state " + std::to_string(outcome.final_state) + ", " +
           filter_mode_name(outcome.final_state) + "), which come" + (one ? "s" : "") +
           " one every " + readable_number(1.0 / rate_hz) + " s (\"Output Data Rate Hz\" " +
           readable_number(rate_hz) +
           "): what the filter reached between outputs is not in the output; at 1 Hz or more the "
           "run shows it";
}

// What a BRANTEL build's own rule, named for its last withheld output, held its outputs by to
// the run's end, where the status word (the same whichever of its monitors held them) would put
// it down to the receivers' disagreement; empty for the disagreement itself and for a rule it
// has no words for. `since` says from when: " from then" for a run that left full navigation.
std::string held_by_named_rule(const std::string& rule, const std::string& since) {
    namespace key = Navigation::rule_key;
    if (rule == key::uncovered_earth_rate)
        return "the drift the Earth rate it leaves out puts into its position without receiver "
               "positions lay beyond two of its horizontal sigmas, or its velocity across the "
               "vehicle beyond three of its sigmas, and its outputs stay flagged "
               "invalid until the next receiver position it takes, or the new alignment a loss "
               "that far calls for, ends";
    if (rule == key::heading_check)
        return "the vehicle's accelerations contradicted its heading, or had not yet confirmed a "
               "heading from the GNSS course, and its outputs stay flagged invalid until they "
               "do, or the new alignment a contradicted heading calls for, ends";
    if (rule == key::contradicted_fix)
        return "the position corrections it took from fixes that stood out of it lay beyond "
               "three sigmas" +
               since + " to the end, and its outputs are flagged invalid while they do";
    if (rule == key::levelling_wait)
        return "its levelling waited" + since +
               " to the end for a turn to ease or the receivers' speed to settle or come, "
               "either of which would lean it by over 0.5°, or found its attitude off the "
               "accelerometers' vertical where the vehicle held steady, and its outputs stay "
               "flagged invalid until it levels";
    if (rule == key::course_check)
        return "the receivers' course contradicted its heading" + since +
               " to the end, and its outputs stay flagged invalid until a new heading (a heading "
               "from the course: until the course on a straight agrees with it again)";
    if (rule == key::unfed_correction)
        return "the part of its corrections it had not yet fed into its outputs after a receiver "
               "position that came over 30 s after the one before lay beyond three sigmas" +
               since + " to the end, and its outputs are flagged invalid while it does";
    if (rule == key::standing_drift)
        return "its position drifted beyond its sigmas from where the receivers last saw the "
               "vehicle stand, or its yaw beyond its sigma, while the IMU showed it standing" +
               since +
               " to the end, and its outputs stay flagged invalid until the vehicle moves or the "
               "receivers see it again";
    if (rule == key::device_state)
        return "its own alignment had not yet brought it to full navigation with a position, "
               "velocity and attitude (the status word shows its monitors' marks all the same), "
               "and its outputs stay flagged invalid until it does";
    return {};
}

// The receivers' disagreement the status word shows, with the receiver that judged it.
std::string disagreement(const std::string& since, const RunFindings& findings) {
    return with_clause("the receivers' solutions disagreed with the filter" + since +
                           ", and its outputs are flagged invalid while they do",
                       judging_receiver(findings));
}

// Why a BRANTEL build that never reached full navigation held its outputs to the end: the rule it
// names for its last withheld output, else the disagreement its status word shows; with what the
// run found of the vehicle, its IMU and its start. Where neither the build nor the run names a
// cause, what the status word may stand for.
std::string never_held_by(const FilterOutcome& outcome, const RunFindings& findings) {
    const std::string& rule = findings.build_rule_at_end;
    const bool marked = marks_disagreement(outcome.final_status_flags);
    // The device's own state with no monitor's mark is what the warning already says.
    if (!marked && (rule.empty() || rule == Navigation::rule_key::device_state)) return {};
    const std::string named = held_by_named_rule(rule, "");
    if (named.empty() && !marked) return {};
    std::string found = mounting_and_backing(findings);
    const std::string start = start_cause(outcome, findings);
    if (!start.empty()) found += (found.empty() ? "" : "; ") + start;
    const std::string held = named.empty() ? disagreement("", findings) : named;
    if (!rule.empty() || !found.empty()) return ": " + held + (found.empty() ? "" : "; " + found);
    return ": " + with_clause(
                      "the receivers' solutions disagreed with the filter, or the vehicle's "
                      "accelerations contradicted its heading from the GNSS course, and its "
                      "outputs are flagged invalid while they do (an IMU turned in the vehicle: "
                      "give the heading and the lever arms in its axes, docs/simrunner.md, \"IMU "
                      "mounting\"; or a course taken while the vehicle backed, which the filter "
                      "aligns anew from once it drives forward)",
                      judging_receiver(findings));
}

// Why a BRANTEL build held its outputs invalid from leaving full navigation to the end: the rule it
// names for its last withheld output, else the disagreement its status word shows (the
// disagreement itself, or the filter's own state after the new alignment a disagreement calls
// for).
std::string left_held_by(const RunFindings& findings) {
    const std::string named = held_by_named_rule(findings.build_rule_at_end, " from then");
    if (!named.empty() && findings.build_rule_at_end != Navigation::rule_key::device_state)
        return ": " + named;
    return ": " +
           disagreement(" beyond three of their combined sigmas from then to the end", findings);
}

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
        if (full && (s.status_flags & position_warning) != 0)
            ++outcome.full_navigation_position_warnings;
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

std::string no_valid_position_warning(const FilterOutcome& outcome, const RunFindings& findings) {
    if (outcome.holds_differences || outcome.valid_positions > 0) return {};
    if (!outcome.reached_full_navigation && outcome.impossible_positions == 0) return {};
    std::string text = "no output of the run holds a valid position";
    if (outcome.impossible_positions > 0) {
        text += ": the " + std::to_string(outcome.impossible_positions) +
                " flagged valid hold values no position can have (not finite, or beyond the "
                "pole or 1e8 m)";
    }
    if (!outcome.reached_full_navigation) return text;
    if (!findings.position_flag_causes.empty() && findings.positions_valid_before_flags > 0) {
        text += ": the filter flagged " + std::to_string(findings.positions_valid_before_flags) +
                " valid, and this program flagged them invalid (said above): ";
        for (std::size_t i = 0; i < findings.position_flag_causes.size(); ++i)
            text += (i == 0 ? "" : "; ") + findings.position_flag_causes[i];
        return text;
    }
    text += "; the filter's \"full navigation\" stands on no position";
    if (outcome.full_navigation_position_warnings > 0) {
        text +=
            ": the filter flagged none valid, its status word carrying the position warning "
            "(0x10) in " +
            std::to_string(outcome.full_navigation_position_warnings) + " of its " +
            std::to_string(outcome.full_navigation_outputs) + " outputs in full navigation";
    }
    const std::string turned = turned_imu(findings);
    if (!turned.empty()) text += "; " + turned;
    const std::string start = start_cause(outcome, findings);
    return text + (start.empty() ? "" : "; " + start);
}

std::string final_state_line(const FilterOutcome& outcome) {
    return "Final filter state: " + std::to_string(outcome.final_state) + " (" +
           filter_mode_name(outcome.final_state) + ")";
}

std::string never_navigated_warning(const FilterOutcome& outcome, const std::string& build_name,
                                    const RunnerSettings& settings, const RunFindings& findings) {
    if (outcome.reached_full_navigation) return {};
    std::string text = "the filter never reached full navigation (final state " +
                       std::to_string(outcome.final_state) + ", " +
                       filter_mode_name(outcome.final_state) + ")";
    if (findings.sparse_output_rate_hz) {
        text = not_at_sparse_outputs(outcome, *findings.sparse_output_rate_hz);
    }
    if (outcome.final_state == kVerticalGyro) {
        const std::string cause = missing_heading_cause(settings, build_name);
        if (!cause.empty()) text += ": " + cause;
    }
    if (outcome.final_state == 1 && build_name.rfind("brantel", 0) == 0)
        text += never_held_by(outcome, findings);
    return text;
}

std::string left_navigation_warning(const FilterOutcome& outcome, const RunFindings& findings) {
    if (!outcome.reached_full_navigation || outcome.final_state == kFullNavigation) return {};
    std::string text = "the filter reached full navigation at GPS " +
                       readable_number(outcome.full_navigation_from_s) + " s but left it at GPS " +
                       readable_number(outcome.full_navigation_left_s) +
                       " s and did not come back (full navigation in " +
                       std::to_string(outcome.full_navigation_outputs) + " of " +
                       std::to_string(outcome.outputs) + " outputs, final state " +
                       std::to_string(outcome.final_state) + ", " +
                       filter_mode_name(outcome.final_state) + ")";
    if (findings.build_marks_disagreement && outcome.final_state == 1 &&
        marks_disagreement(outcome.final_status_flags))
        text += left_held_by(findings);
    const std::string turned = mounting_and_backing(findings);
    if (!turned.empty()) text += "; " + turned;
    const std::string start = start_cause(outcome, findings);
    if (!start.empty()) text += "; " + start;
    return text;
}

}  // namespace runner
