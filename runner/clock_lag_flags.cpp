/*
 * Decides which outputs a lag between the IMU's stamps and GPS time leaves with sigmas too small,
 * and words that for the user. The lag's cause comes first: none spoils nothing, misplaced lever
 * arms spoil every kind of output, and otherwise the build and the size of the lag decide about
 * the positions. The resulting Overclaimed is then passed, with the same lag, to
 * clock_lag_flags_line, which reads the build's kind of status word back from its bits.
 */
#include "runner/clock_lag_flags.h"

#include <cmath>
#include <cstdio>

#include "runner/clock_lag_positions.h"
#include "zeb/data_filter.h"

namespace runner {

namespace {

using Flags = zeb::data_filter::FilterStatusFlags;

// brantel_dev's status word has an attitude warning of its own and no bit for the device's
// time; the others' (SARNEX's layout) have roll/pitch and heading warnings and a time
// synchronisation warning.
bool sarnex_style_word(const std::string& build_name) { return build_name != "brantel_dev"; }

// Searching backwards from index 0 can match only at the very start, so this is a prefix test: it
// holds for "brantel_dev" and "brantel_gnss_ins_dev".
bool brantel(const std::string& build_name) { return build_name.rfind("brantel", 0) == 0; }

// "0.199 s ahead of", "0.1 s behind"
std::string lag_words(const ImuTurnLag& lag) {
    char text[64];
    const double lag_s = clock_lag_s(lag);
    // The sign goes into the words and the number is printed without it, to three decimals: a lag
    // of -0.1 reads "0.100 s behind".
    std::snprintf(text, sizeof text, "%.3f s %s", std::fabs(lag_s),
                  lag_s > 0 ? "ahead of" : "behind");
    return text;
}

// "the antennas' lever arms left at zero in the settings"
std::string arms_words(const ImuTurnLag& lag) {
    return lag.arms_left_at_zero ? "the antennas' lever arms left at zero in the settings"
                                 : "the antennas' lever arms off where the settings put them";
}

}  // namespace

// Takes no lag, since misplaced arms spoil the positions at any size of it. For brantel_dev the
// warning bits keep their default, and the cause bits are left alone for every build because the
// clock is not at fault.
Overclaimed spoiled_by_misplaced_arms(const std::string& build_name) {
    Overclaimed spoiled;
    spoiled.positions = spoiled.velocities = spoiled.attitude = true;
    if (sarnex_style_word(build_name))
        spoiled.attitude_warning_bits =
            Flags::sarnex_roll_pitch_warning | Flags::sarnex_heading_warning;
    return spoiled;
}

Overclaimed spoiled_by_clock_lag(const ImuTurnLag& lag, const std::string& build_name) {
    Overclaimed spoiled;
    const TurnLagCause cause = turn_lag_cause(lag);
    if (cause == TurnLagCause::none) return spoiled;
    if (cause == TurnLagCause::lever_arms) return spoiled_by_misplaced_arms(build_name);
    // The size of the lag counts, not its sign. At 0.1 s a brantel build keeps its positions, at
    // 0.15 s or more it loses them; any other build loses them at once.
    spoiled.velocities = spoiled.attitude = true;
    // Antennas elsewhere than the settings put them move every build's positions by the
    // difference, metres where the sigmas claim decimetres.
    spoiled.positions = cause == TurnLagCause::lever_arms || !brantel(build_name) ||
                        std::fabs(clock_lag_s(lag)) >= brantel_positions_kept_below_lag_s;
    if (sarnex_style_word(build_name)) {
        spoiled.attitude_warning_bits =
            Flags::sarnex_roll_pitch_warning | Flags::sarnex_heading_warning;
        if (cause == TurnLagCause::device_clock)
            spoiled.cause_bits = Flags::sarnex_time_sync_warning;
    }
    return spoiled;
}

std::string clock_lag_cause(const ImuTurnLag& lag) {
    if (turn_lag_cause(lag) == TurnLagCause::lever_arms) return arms_words(lag);
    return "the device's time stamps run " + lag_words(lag) + " GPS time";
}

std::string clock_lag_flags_line(const ImuTurnLag& lag, const Overclaimed& spoiled,
                                 std::size_t carried_gaps) {
    if (!spoiled.velocities && !spoiled.attitude && !spoiled.positions) return "";
    const bool arms = turn_lag_cause(lag) == TurnLagCause::lever_arms;
    // No build name is passed in, so bits that differ from the default stand for the SARNEX
    // layout. This relies on `spoiled` coming from the functions above.
    const bool sarnex_word = spoiled.attitude_warning_bits != Overclaimed{}.attitude_warning_bits;
    const std::string kinds =
        spoiled.positions ? "position, velocity and attitude" : "velocity and attitude";
    std::string bits = spoiled.positions ? "position, velocity and " : "velocity and ";
    bits += !sarnex_word ? "attitude warnings"
            : arms       ? "roll/pitch and heading warnings"
                         : "roll/pitch and heading warnings and the time synchronisation warning";
    const std::string cause =
        arms ? arms_words(lag) : "the device's time stamps " + lag_words(lag) + " GPS time";
    // Says what became of the positions only when they are not flagged for the whole run. The cast
    // prints the settling time as "10" where std::to_string of a double would give "10.000000".
    const std::string positions =
        spoiled.positions ? ""
        : carried_gaps == 0
            ? " (the positions stay within their sigmas at a lag this short)"
            : " (the positions, which the receivers' positions hold at a lag this short, are "
              "flagged with the position warning from where the lag's velocity error carried "
              "them beyond their sigmas in " +
                  std::to_string(carried_gaps) + " gap" + (carried_gaps == 1 ? "" : "s") +
                  " of the receivers' positions, to " +
                  std::to_string(static_cast<int>(settling_after_return_s)) +
                  " s after they came back)";
    return "with " + cause + ", the filter's " + kinds + " outputs lie beyond their sigmas " +
           (arms ? "(the positions throughout, the rest in the turns)" : "in the turns") +
           "; they are flagged invalid for the "
           "whole run, with the " +
           bits + " in the status word" + positions;
}

}  // namespace runner
