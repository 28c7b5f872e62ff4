/*
 * Describes in words when this build's outputs are flagged invalid and when they count again. A
 * row runs from the rule's name through what it judges and what it flags to what restores it, and
 * ends with the place of the code that decides. Nothing is measured here: the limits are written
 * out as text, not taken from the monitors' constants, so a changed limit has to be changed in
 * these words as well. The finished list passes through followed_by_runner_passes before it is
 * returned.
 */
#include "runner/build_validity_rules.h"

namespace runner {

std::vector<ValidityRule> brantel_dev_validity_rules() {
    return followed_by_runner_passes({
        {"device_state", "the filter's own validity of position, velocity and attitude",
         "what the filter holds invalid", "as the filter holds it valid",
         "sim/brantel_dev/adapter/"},
        {"gnss_disagreement",
         "the GNSS position and velocity residuals over the last 5 s, on average beyond three "
         "combined sigmas and steadily so",
         "position, velocity, attitude, biases",
         "after 5 s of solutions all within three "
         "combined sigmas",
         "sim/monitors/gnss_disagreement.*"},
        {"heading_check",
         "the receivers' velocity changes against the IMU's specific force turned by the "
         "filter's attitude",
         "a heading from the course until the velocities judged it, and meanwhile the outputs "
         "while the IMU shows the vehicle, moving at 1 m/s or more, brake or speed up; a heading "
         "they contradict",
         "as brantel_gnss_ins_dev, and a heading once contradicted as one never contradicted "
         "after 30 s judged within 1 deg (the turns, and the course on straights between them), "
         "the IMU's changes matching the receivers'; the new alignment after a course taken "
         "backing only at a steady speed outside a tight turn, since this build levels at once",
         "sim/monitors/heading_check.*"},
        {"unfed_correction",
         "after a receiver position more than 30 s after the one before it, the part of the "
         "epoch corrections the device has not yet fed into its outputs",
         "position, velocity, attitude, biases while any position or velocity component of it "
         "lies beyond three sigmas",
         "1 s or more after that position, once none does",
         "sim/brantel_dev/filter/unfed_correction.*"},
        {"uncovered_earth_rate",
         "g * earth rate * cos(latitude) * t^3 / 6 since the last receiver position, against two "
         "one-sigma horizontal uncertainties; while driving, the vertical Coriolis acceleration "
         "(2 * earth rate * cos(latitude) * east velocity) over the east distance since that "
         "position and its integral in time, against two one-sigma down velocity and down "
         "position uncertainties",
         "position, velocity, attitude, biases",
         "at the next position applied, once the down sigma shows it taken where the height had "
         "drifted beyond two; after a loss that left it beyond six sigmas (horizontal or down), "
         "at the new alignment on the receivers once the vehicle drives steady enough to level "
         "(its outputs then judged as after a start), or before it once the receivers agree "
         "with the filter for 20 s",
         "sim/monitors/uncovered_earth_rate.h"},
        {"standing_drift",
         "the solution's move from where the receivers last saw the vehicle stand (or, silent "
         "before it stood, where the solution came to stand within three velocity sigmas of the "
         "rest speed, the IMU steady), while the IMU "
         "shows it standing there since, against three one-sigmas on each axis less those the "
         "receivers left; receivers on or off, earth rate * |sin(latitude)| times the share the "
         "gyro-bias estimate has not taken up (its down variance now over the one before "
         "aiding) times the time stood, against two one-sigma yaw uncertainties; without "
         "receivers, where they saw the stand or the solution braked into it, the solution's "
         "velocity (its error at rest) against three one-sigmas on each axis",
         "position, velocity, attitude, biases (the yaw's drift: the attitude alone)",
         "once the IMU shows the vehicle move, or the receivers see it again; the yaw's "
         "drift once the receivers see the vehicle drive over 1 m/s, and 10 s after that where "
         "it had drifted; the velocity once an IMU span of the stand judges it within, or, the "
         "vehicle driven off with it beyond, at the receivers' next position",
         "sim/monitors/standing_drift.h"},
    });
}

}  // namespace runner
