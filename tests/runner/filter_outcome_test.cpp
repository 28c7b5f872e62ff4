// The warnings at the end of a run against what the run itself found: each names the cause the
// run found (a heading given for the recording's start applied at a start inside it, a start in
// motion, positions this program flagged), and where it found none it says what it saw.
#include "runner/filter_outcome.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using runner::FilterOutcome;
using runner::ReceiverSpeed;
using runner::RunFindings;

// The status word of a BRANTEL build whose receivers disagree with it: the degraded condition
// with the heading, position, velocity and mounting warnings.
constexpr std::uint16_t disagreement_word = 0x2 | 0x08 | 0x10 | 0x20 | 0x200;

FilterOutcome initialising_to_the_end(bool reached_full_navigation) {
    FilterOutcome outcome;
    outcome.final_state = 1;
    outcome.final_status_flags = disagreement_word;
    outcome.outputs = 750;
    outcome.reached_full_navigation = reached_full_navigation;
    if (reached_full_navigation) {
        outcome.full_navigation_outputs = 40;
        outcome.full_navigation_from_s = 1391342934.2;
        outcome.full_navigation_left_s = 1391342938.2;
    }
    return outcome;
}

FilterOutcome full_navigation_without_a_valid_position() {
    FilterOutcome outcome;
    outcome.final_state = 4;
    outcome.outputs = 2950;
    outcome.reached_full_navigation = true;
    outcome.full_navigation_outputs = 2286;
    outcome.full_navigation_position_warnings = 2286;
    return outcome;
}

RunFindings found(std::optional<ReceiverSpeed> start_motion) {
    RunFindings findings;
    findings.start_motion = start_motion;
    findings.build_marks_disagreement = true;
    return findings;
}

enum class Warning { never_navigated, left_navigation, no_valid_position };

struct FindingsCase {
    const char* name;
    Warning warning;
    FilterOutcome outcome;
    RunFindings findings;
    std::string expected;
};

void PrintTo(const FindingsCase& c, std::ostream* os) { *os << c.name; }

// The demo's heading settings: method 1 with "Initial Heading" 0.
runner::RunnerSettings demo_heading_settings() {
    runner::RunnerSettings settings;
    settings.simulation_settings = nlohmann::json::parse(
        R"({"Quenby Filter Configuration": {"Heading Alignment Method": 1, "Initial Heading": 0}})");
    return settings;
}

std::string warning_of(const FindingsCase& c) {
    switch (c.warning) {
        case Warning::never_navigated:
            return runner::never_navigated_warning(c.outcome, "brantel_gnss_ins_dev",
                                                   demo_heading_settings(), c.findings);
        case Warning::left_navigation:
            return runner::left_navigation_warning(c.outcome, c.findings);
        case Warning::no_valid_position:
            return runner::no_valid_position_warning(c.outcome, c.findings);
    }
    return {};
}

class EndOfRunWarning : public ::testing::TestWithParam<FindingsCase> {};

TEST_P(EndOfRunWarning, NamesTheCauseTheRunFound) {
    EXPECT_EQ(warning_of(GetParam()), GetParam().expected);
}

const std::string disagreed =
    "the receivers' solutions disagreed with the filter, and its outputs are flagged invalid "
    "while they do; ";

// A run that left full navigation at rest, its last output withheld by the build's `rule`, whose
// warning ends with `held`.
FindingsCase held_to_the_end_by(const char* name, const char* rule, const std::string& held) {
    RunFindings findings = found(ReceiverSpeed{1, 0.0, 0.0, {}});
    findings.build_rule_at_end = rule;
    return FindingsCase{name, Warning::left_navigation, initialising_to_the_end(true), findings,
                        "the filter reached full navigation at GPS 1391342934.2 s but left it at "
                        "GPS 1391342938.2 s and did not come back (full navigation in 40 of 750 "
                        "outputs, final state 1, initialising): " + held};
}

INSTANTIATE_TEST_SUITE_P(
    Findings, EndOfRunWarning,
    ::testing::Values(
        // Braking at walking pace: the speed alone would not show the start in motion.
        FindingsCase{
            "start_while_braking_names_the_start_in_motion", Warning::never_navigated,
            initialising_to_the_end(false), found(ReceiverSpeed{1, 0.8, -1.3, 190.0}),
            "the filter never reached full navigation (final state 1, initialising): " + disagreed +
                "the run started in motion (0.8 m/s and braking at 1.3 m/s² by GNSS "
                "receiver 1): a filter levelled on a moving vehicle's accelerations "
                "starts off; start it where the vehicle stands (\"Start Time\")"},
        // Nothing found at the start: what the status word says, with the causes it can have.
        FindingsCase{"start_at_rest_lists_what_the_status_word_says", Warning::never_navigated,
                     initialising_to_the_end(false), found(ReceiverSpeed{1, 0.02, 0.01, {}}),
                     "the filter never reached full navigation (final state 1, initialising): "
                     "the receivers' solutions disagreed with the filter, or the vehicle's "
                     "accelerations contradicted its heading from the GNSS course, and its "
                     "outputs are flagged invalid while they do (an IMU turned in the vehicle: "
                     "give the heading and the lever arms in its axes, docs/simrunner.md, \"IMU "
                     "mounting\"; or a course taken while the vehicle backed, which the filter "
                     "aligns anew from once it drives forward)"},
        // A vehicle that backed out of a bay: named, where before the status word's list put it
        // down to a turned IMU.
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 0.02, 0.01, {}});
            findings.backing_epochs = 5;
            return FindingsCase{
                "vehicle_that_backed_is_named_not_a_turned_imu", Warning::never_navigated,
                initialising_to_the_end(false), findings,
                "the filter never reached full navigation (final state 1, initialising): " +
                    disagreed +
                    "the vehicle backed (5 pairs of GNSS receiver 1's epochs a second apart show "
                    "its accelerations half a turn from the other pairs'): a heading from the "
                    "GNSS course taken while it backs points half a turn off, and the filter "
                    "aligns anew once the vehicle drives forward"};
        }(),
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 13.9, 0.0, 345.0});
            findings.heading_given_at_moved_start_deg = 0.0;
            return FindingsCase{
                "heading_given_for_the_recording_applied_after_a_gap", Warning::left_navigation,
                initialising_to_the_end(true), findings,
                "the filter reached full navigation at GPS 1391342934.2 s but left it at GPS "
                "1391342938.2 s and did not come back (full navigation in 40 of 750 outputs, "
                "final state 1, initialising): the receivers' solutions disagreed with the "
                "filter beyond three of their combined sigmas from then to the end, and its "
                "outputs are flagged invalid while they do; the run started inside the "
                "recording, after a gap or a fault of the device's clock, and \"Initial "
                "Heading\" 0° is applied at this start, though it was meant for the recording's "
                "(the vehicle's course there is 345° by GNSS receiver 1): leave it out of such a "
                "run and take the heading from a source (\"Heading Alignment Selector\"), or give "
                "the heading at this start"};
        }(),
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 0.0, 0.0, {}});
            findings.position_flag_causes = {
                "the device's time stamps run 0.199 s ahead of GPS time"};
            findings.positions_valid_before_flags = 5901;
            return FindingsCase{
                "positions_flagged_for_the_device_clock", Warning::no_valid_position,
                full_navigation_without_a_valid_position(), findings,
                "no output of the run holds a valid position: the filter flagged 5901 valid, and "
                "this program flagged them invalid (said above): the device's time stamps run "
                "0.199 s ahead of GPS time"};
        }(),
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 0.0, 0.0, {}});
            findings.position_flag_causes = {
                "GNSS receiver 1's positions scatter 4.2 times the accuracy it claims",
                "GNSS receiver 2's positions scatter 4.2 times the accuracy it claims"};
            findings.positions_valid_before_flags = 5899;
            return FindingsCase{
                "positions_flagged_for_receivers_noisier_than_they_claim",
                Warning::no_valid_position, full_navigation_without_a_valid_position(), findings,
                "no output of the run holds a valid position: the filter flagged 5899 valid, and "
                "this program flagged them invalid (said above): GNSS receiver 1's positions "
                "scatter 4.2 times the accuracy it claims; GNSS receiver 2's positions scatter "
                "4.2 times the accuracy it claims"};
        }(),
        // The filter names the rule that held its last output, and the status word (the same
        // whichever of its monitors held it) no longer stands for the receivers' disagreement:
        // an outage's Earth-rate drift held to the end, with no solution to disagree with.
        held_to_the_end_by(
            "earth_rate_drift_held_to_the_end_is_named", "uncovered_earth_rate",
            "the drift the Earth rate it leaves out puts into its position without receiver "
            "positions lay beyond two of its horizontal sigmas, or its velocity across the "
            "vehicle beyond three of its sigmas, and its outputs stay flagged "
            "invalid until the next receiver position it takes, or the new alignment a loss that "
            "far calls for, ends"),
        held_to_the_end_by(
            "heading_contradicted_to_the_end_is_named", "heading_check",
            "the vehicle's accelerations contradicted its heading, or had not yet confirmed a "
            "heading from the GNSS course, and its outputs stay flagged invalid until they do, or "
            "the new alignment a contradicted heading calls for, ends"),
        // A new alignment whose levelling waits to the end: its wait, not a disagreement.
        held_to_the_end_by(
            "levelling_wait_held_to_the_end_is_named", "levelling_wait",
            "its levelling waited from then to the end for a turn to ease or the receivers' speed "
            "to settle or come, either of which would lean it by over 0.5°, or found its attitude "
            "off the accelerometers' vertical where the vehicle held steady, and its outputs stay "
            "flagged invalid until it levels"),
        // brantel_dev parked with no receiver in sight: its solution's drift while it stands.
        held_to_the_end_by("standing_drift_held_to_the_end_is_named", "standing_drift",
                           "its position drifted beyond its sigmas from where the receivers last "
                           "saw the vehicle stand, or its yaw beyond its sigma, while the IMU "
                           "showed it standing from then to the end, and its outputs stay flagged "
                           "invalid until the vehicle moves or the receivers see it again"),
        held_to_the_end_by("disagreement_named_by_the_filter", "gnss_disagreement",
                           "the receivers' solutions disagreed with the filter beyond three of "
                           "their combined sigmas from then to the end, and its outputs are "
                           "flagged invalid while they do"),
        // Receiver 1 silent from 1391342936.5 s on, receiver 2 fixing: its positions judged
        // from 2.5 s later, and the disagreement at the end is theirs.
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 0.0, 0.0, {}});
            findings.receiver_2_judging = runner::ReceiverStandingIn{1391342936.5, 1391342939.0};
            return FindingsCase{
                "receiver_2_judging_after_receiver_1_fell_silent", Warning::left_navigation,
                initialising_to_the_end(true), findings,
                "the filter reached full navigation at GPS 1391342934.2 s but left it at GPS "
                "1391342938.2 s and did not come back (full navigation in 40 of 750 outputs, "
                "final state 1, initialising): the receivers' solutions disagreed with the "
                "filter beyond three of their combined sigmas from then to the end, and its "
                "outputs are flagged invalid while they do; GNSS receiver 2's positions judged "
                "the filter from GPS 1391342939 s to the end, as GNSS receiver 1, the one whose "
                "solutions aid it, gave no fix after GPS 1391342936.5 s"};
        }(),
        // Receiver 1 never fixed: receiver 2 judged from the run's start, before the causes the
        // run found.
        [] {
            RunFindings findings = found(ReceiverSpeed{2, 0.8, -1.3, 190.0});
            findings.receiver_2_judging = runner::ReceiverStandingIn{std::nullopt, 1391342902.5};
            return FindingsCase{
                "receiver_2_judging_where_receiver_1_never_fixed", Warning::never_navigated,
                initialising_to_the_end(false), findings,
                "the filter never reached full navigation (final state 1, initialising): the "
                "receivers' solutions disagreed with the filter, and its outputs are flagged "
                "invalid while they do; GNSS receiver 2's positions judged the filter from GPS "
                "1391342902.5 s to the end, as GNSS receiver 1, the one whose solutions aid it, "
                "gave no fix in the run; the run started in motion (0.8 m/s and braking at 1.3 "
                "m/s² by GNSS receiver 2): a filter levelled on a moving vehicle's accelerations "
                "starts off; start it where the vehicle stands (\"Start Time\")"};
        }(),
        // The advice to start where the vehicle stands, only where that start would have
        // navigated sooner: a levelling that waited for a turn to ease and then navigated, before
        // the vehicle ever stood, was right, and a run started later navigates later.
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 10.0, 0.0, 95.0});
            findings.build_rule_at_end = "gnss_disagreement";
            return FindingsCase{
                "levelling_waited_then_navigated_before_any_stand_is_not_advised",
                Warning::left_navigation, initialising_to_the_end(true), findings,
                "the filter reached full navigation at GPS 1391342934.2 s but left it at GPS "
                "1391342938.2 s and did not come back (full navigation in 40 of 750 outputs, "
                "final state 1, initialising): the receivers' solutions disagreed with the "
                "filter beyond three of their combined sigmas from then to the end, and its "
                "outputs are flagged invalid while they do"};
        }(),
        // The vehicle stood for the levelling to take at rest, and the filter still did not
        // navigate: the start in motion is not what held it.
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 10.0, 0.0, 95.0});
            findings.build_rule_at_end = "device_state";
            findings.vehicle_stands_from_s = 1391342930.0;
            return FindingsCase{
                "vehicle_that_stood_in_the_run_is_not_advised", Warning::never_navigated,
                initialising_to_the_end(false), findings,
                "the filter never reached full navigation (final state 1, initialising): its own "
                "alignment had not yet brought it to full navigation with a position, velocity "
                "and attitude (the status word shows its monitors' marks all the same), and its "
                "outputs stay flagged invalid until it does"};
        }(),
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 10.0, 0.0, 95.0});
            findings.build_rule_at_end = "levelling_wait";
            return FindingsCase{
                "levelling_waiting_on_the_start_to_the_end_is_advised", Warning::never_navigated,
                initialising_to_the_end(false), findings,
                "the filter never reached full navigation (final state 1, initialising): its "
                "levelling waited to the end for a turn to ease or the receivers' speed to settle "
                "or come, either of which would lean it by over 0.5°, or found its attitude off "
                "the accelerometers' vertical where the vehicle held steady, and its outputs "
                "stay flagged invalid until it levels; the run started in motion (10 m/s by GNSS "
                "receiver 1): a filter levelled on a moving vehicle's accelerations starts off; "
                "start it where the vehicle stands (\"Start Time\")"};
        }(),
        // Held by the heading check, which a start at rest waits on as well.
        [] {
            RunFindings findings = found(ReceiverSpeed{2, 13.0, -1.9, 20.0});
            findings.build_rule_at_end = "heading_check";
            return FindingsCase{
                "heading_check_to_the_end_is_not_advised", Warning::never_navigated,
                initialising_to_the_end(false), findings,
                "the filter never reached full navigation (final state 1, initialising): the "
                "vehicle's accelerations contradicted its heading, or had not yet confirmed a "
                "heading from the GNSS course, and its outputs stay flagged invalid until they "
                "do, or the new alignment a contradicted heading calls for, ends"};
        }(),
        // A vehicle that backed at the start: the backing is the cause, named as such.
        [] {
            RunFindings findings = found(ReceiverSpeed{1, 3.0, 0.0, 185.0});
            findings.backing_epochs = 6;
            return FindingsCase{
                "start_while_backing_names_the_backing_alone", Warning::never_navigated,
                initialising_to_the_end(false), findings,
                "the filter never reached full navigation (final state 1, initialising): " +
                    disagreed +
                    "the vehicle backed (6 pairs of GNSS receiver 1's epochs a second apart show "
                    "its accelerations half a turn from the other pairs'): a heading from the "
                    "GNSS course taken while it backs points half a turn off, and the filter "
                    "aligns anew once the vehicle drives forward"};
        }(),
        FindingsCase{"positions_the_filter_withheld_itself", Warning::no_valid_position,
                     full_navigation_without_a_valid_position(),
                     found(ReceiverSpeed{1, 0.0, 0.0, {}}),
                     "no output of the run holds a valid position; the filter's \"full "
                     "navigation\" stands on no position: the filter flagged none valid, its "
                     "status word carrying the position warning (0x10) in 2286 of its 2286 "
                     "outputs in full navigation"}),
    [](const ::testing::TestParamInfo<FindingsCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
