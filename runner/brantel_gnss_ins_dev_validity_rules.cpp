/*
 * Lists in words the grounds on which this build's outputs are held invalid, and what has to
 * happen before they are valid again. The rows go from the filter's own state through the checks
 * of receivers, heading and levelling to the drift through a loss of fixes. They depend on one
 * another: the state row yields where a monitor holds the alignment, and the levelling row leaves
 * confirming the heading to the heading check. Rewording one may therefore call for a change in
 * another. The limits are plain text, so they do not follow a change in the monitors.
 */
#include "runner/build_validity_rules.h"

namespace runner {

// Recovery differs by row: some end after a span of agreement, others only at a new heading or
// alignment, so the fourth field matters as much as the third. For the levelling, a vehicle at 10
// m/s turning at 1 deg/s feels 0.17 m/s2 sideways, which leans the apparent vertical by about 1
// deg, over the 0.5 deg limit. For the lean term in the last row, an uncorrected 0.5 deg displaces
// the position by about 4.3 m in 10 s, growing with the square of time, while the earth-rate term
// beside it grows with the cube.
std::vector<ValidityRule> brantel_gnss_ins_dev_validity_rules() {
    return followed_by_runner_passes({
        {"device_state", "the filter state",
         "position, velocity and attitude outside full navigation (filter state 4), where no "
         "monitor below holds the alignment",
         "in full navigation", "sim/brantel_gnss_ins/adapter/"},
        {"gnss_disagreement",
         "the GNSS position and velocity residuals over the last 5 s, on average beyond three "
         "combined sigmas and steadily so; while receiver 1 (the one it aids with) has had no "
         "fix for 2.5 s, receiver 2's position residuals at antenna 2",
         "position, velocity, attitude, biases (state 1)",
         "after 5 s of solutions all within three combined sigmas; receiver 2's judgement once "
         "receiver 1's fixes have judged the filter for 5 s",
         "sim/monitors/gnss_disagreement.*, sim/monitors/standing_in_receiver.h"},
        {"heading_check",
         "the receivers' velocity changes against the IMU's specific force turned by the "
         "filter's attitude; with the dual antenna applied, the heading error its phase "
         "differences show, pooled over 1 s, against that fit's sigma and the yaw sigma",
         "a heading from the course (or a start heading carried across a levelling's wait) until "
         "10 s of velocities judged it; a heading they contradict; a course taken after the "
         "vehicle drove off backing (the IMU's forward force against the receivers' speed since "
         "the last rest); the new alignment it calls for; position, velocity, attitude, biases "
         "where two pools in a row put the heading beyond three combined sigmas and 1 deg",
         "within 1 deg while the motion keeps judging it; one put over 10 deg off never, until a "
         "new alignment; a course taken while backing calls for one once the vehicle drives "
         "forward; the antennas' contradiction after 5 s of pools within",
         "sim/monitors/heading_check.*, sim/monitors/antenna_heading_check.h"},
        {"levelling_wait",
         "a turn about the apparent vertical at the receivers' last vouched speed, or their speed "
         "changing over 3 s or over the last second, that would lean the levelling over 0.5 deg; "
         "the first receiver speed (up to 2 s; on a new alignment in motion until it comes); "
         "outside full navigation, and on into it while their verdict stands, the "
         "accelerometers' vertical (their own force, the filter's bias estimate left out) "
         "wherever the vehicle holds steady for 1 s",
         "the levelling (the confirmation of the heading after such a wait is the heading "
         "check's); attitude off that vertical by over 0.5 deg and three tilt sigmas",
         "where the turn eases and the speed settles; at the next steady second that agrees",
         "sim/monitors/levelling_lean.h, sim/monitors/tilt_at_rest_check.h"},
        {"course_check",
         "the receivers' course at the IMU less the heading over the last 4 s at 3 m/s or more, "
         "driving forward: with the GNSS velocity updates off, wherever; with a heading from the "
         "course, on straights (turning under 2 deg/s) within 10 deg of the heading",
         "position, velocity, attitude, biases once it lies beyond 0.5 deg and three combined "
         "sigmas; with a heading from the course, while it lies beyond 0.1 deg and three "
         "combined sigmas",
         "at a new heading only; with a heading from the course, at the next judgement within",
         "sim/monitors/course_check.*"},
        {"contradicted_fix",
         "the position corrections taken while the solutions stand out of the filter, summed",
         "position, velocity, attitude, biases while the sum lies beyond three sigmas",
         "once a later disagreement takes the filter back to within three of the receiver's "
         "sigmas or a fifth of what it took",
         "sim/monitors/contradicted_fix.h"},
        {"uncovered_earth_rate",
         "g * earth rate * cos(latitude) * t^3 / 6 since the last receiver position, and g * "
         "lean * t^2 / 2 of the lean its tilt corrections stood behind beyond the tilt sigma, "
         "against two one-sigma horizontal uncertainties; through a loss, the filter's velocity "
         "across the vehicle's body (sideways, through the roof) beyond three of its sigmas and "
         "0.1 m/s; receivers on or off, the yaw the solution turned since the vehicle came to "
         "stand (the receivers under 0.1 m/s), read over IMU spans of a second turning under "
         "2e-3 rad/s about down, against three one-sigma yaw uncertainties less the one it had "
         "there",
         "position, velocity, attitude, biases (the yaw turned at a stand: the attitude alone)",
         "at the next position applied; after a loss that left it beyond six sigmas, a new "
         "alignment on the receivers (its heading from them, not from a start heading given), "
         "valid once it is done; the yaw turned at a stand once the IMU shows the vehicle move "
         "or the receivers see it drive over 1 m/s, and 10 s after that",
         "sim/monitors/uncovered_earth_rate.h, sim/monitors/velocity_across_vehicle.h, "
         "sim/monitors/standing_drift.h"},
    });
}

}  // namespace runner
