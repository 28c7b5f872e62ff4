/*
 * Describes in words when one build's navigation outputs are held invalid and when they count
 * again. The code only builds a table of text: each entry gives a rule's name, what is watched,
 * which outputs it affects, what ends it, and the sources that carry it out. No check runs here,
 * and the thresholds stand only inside the sentences. A limit changed in one of the named sources
 * therefore has to be changed here by hand, or the description no longer matches what the build
 * does.
 */
#include "runner/build_validity_rules.h"

namespace runner {

// Builds the table afresh on each call and returns whatever followed_by_runner_passes makes of it,
// so a caller's list need not be just the entries below. Each entry is five strings in a fixed
// order, and neighbouring literals without a comma join into one. A comma lost between two fields
// would merge them and leave the entry a field short, while a missing space at the end of a broken
// line would run two words together.
std::vector<ValidityRule> sarnex_validity_rules() {
    // Several entries turn on how long the receivers have been silent: 2 s for levelling_wait, 1.5
    // s for the last three. Of those three, velocity_across_vehicle speaks of full navigation and
    // vertical_gyro_lean of vertical-gyro operation, so the two texts cover different modes.
    // Limits in sigmas scale with the uncertainty: under unshown_correction, a one-sigma of 0.5 m
    // on an axis puts the limit at 1.5 m, so 1.6 m still to be fed in affects the position and 1.4
    // m does not.
    return followed_by_runner_passes({
        {"device_condition",
         "the filter condition and mode, the navigator's solution, and the EKF's own roll/pitch, "
         "position and velocity warnings; the heading warning bit while the heading is not known",
         "what the condition does not navigate or a warning holds; the heading while the bit is "
         "set (in the status word only)",
         "as the condition navigates; an output without the bit claims its heading",
         "sim/sarnex/adapter/"},
        {"unshown_correction",
         "the part of an epoch's correction the navigator has not yet fed into its outputs",
         "position or velocity while it lies beyond three sigma on any axis; the attitude while "
         "the roll or pitch it turns does",
         "once fed in", "sim/sarnex/adapter/unshown_correction.*"},
        {"gate_refusals",
         "the filter's gate refusing the receivers' velocity; after a heading from the course, an "
         "epoch turning the heading beyond three of its sigmas and a degree; after a sustained "
         "run of refusals, the receivers' position solutions against the navigation",
         "the attitude",
         "once the gate takes them again; after a sustained run, once the solutions' mean over "
         "those 10 s also lies within three combined sigmas or 3 m",
         "sim/sarnex/adapter/gnss_gate_refusals.*, sim/sarnex/adapter/receiver_innovations.*"},
        {"contradicted_fix",
         "the navigation following receiver positions its gate had found far off",
         "position, velocity, attitude; the attitude once it has followed them",
         "once its innovations show it back over a span (sim/monitors/agreement_span.h)",
         "sim/monitors/contradicted_fix.h"},
        {"disagreeing_pull",
         "the corrections of epochs whose receivers the gate weighs down, summed",
         "position, velocity, attitude", "once its innovations show it back over a span",
         "sim/monitors/disagreeing_pull.h"},
        {"levelling_wait",
         "a turn or a change of speed that would lean the levelling, or, standing, one ended "
         "that its records still hold (braking to a stop); with nothing from the "
         "receivers for 2 s, the accelerometers' vertical wherever the vehicle stands (the force "
         "steady for 20 s, or 1 s where the receivers last saw it standing)",
         "the levelling (the filter starts afresh there); everything while roll or pitch lies "
         "off that vertical by over 0.5 deg and three of the larger of their sigmas",
         "where it eases; at the next steady stretch that agrees, or once the receivers return, "
         "after the gate has passed their velocity for 10 s",
         "sim/monitors/levelling_lean.h, sim/sarnex/navigator/alignment.cpp, "
         "sim/monitors/tilt_at_rest_check.h, "
         "sim/sarnex/adapter/tilt_at_rest_feed.*"},
        {"standing_drift",
         "the solution's move from where the receivers last saw the vehicle stand, by the speed "
         "they delivered (or, silent before it stood, where the solution came to stand within "
         "three velocity sigmas of the rest speed, the IMU steady), while the IMU shows it "
         "standing there since and the receivers have been silent for 1.5 s, against three "
         "one-sigmas on each axis less those the receivers left, and the solution's velocity "
         "there against three of its one-sigmas, while the device flags the position valid",
         "position, velocity, attitude, biases, with the position and velocity warnings",
         "once the IMU shows the vehicle move, or the receivers see it again; a velocity beyond "
         "its sigmas as the vehicle drove off, once the receivers are heard again",
         "sim/monitors/standing_drift.h, sim/sarnex/adapter/standing_drift_feed.*"},
        {"velocity_across_vehicle",
         "with nothing from the receivers for 1.5 s, in full navigation, the velocity across the "
         "vehicle's body (sideways and through the roof) against three of its sigmas (the "
         "velocity's and what the attitude's turn of it) and 0.1 m/s",
         "position, velocity, attitude, biases, with the position and velocity warnings",
         "once a receiver is heard again",
         "sim/monitors/velocity_across_vehicle.h, sim/sarnex/adapter/velocity_across_body_feed.*"},
        {"vertical_gyro_lean",
         "with nothing from the receivers for 1.5 s, in vertical-gyro operation, the down axis "
         "the gyros carry on from where the judging began against the navigator's, beyond three "
         "of the larger tilt sigma and what the Earth's turn and the gyro biases (the estimate "
         "and three sigmas as the judging began) give over the time",
         "everything", "once a receiver is heard again, after the gate has passed their velocity "
         "for 10 s",
         "sim/sarnex/adapter/vertical_gyro_lean_feed.*"},
    });
}

}  // namespace runner
