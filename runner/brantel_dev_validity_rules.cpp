#include "runner/build_validity_rules.h"

namespace runner {

std::vector<ValidityRule> brantel_dev_validity_rules() {
    return followed_by_runner_passes({
        {"device_state", "the filter state",
         "position, velocity and attitude outside full "
         "navigation (filter state 4)",
         "in full navigation", "sim/brantel_dev/adapter/"},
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
         "as brantel_gnss_ins_dev; the new alignment after a course taken backing only at a "
         "steady speed outside a tight turn, since this build levels at once",
         "sim/monitors/heading_check.*"},
        {"contradicted_fix",
         "the filter following receiver positions its inertial solution contradicted",
         "position, velocity, attitude, biases",
         "once the filter is back within the receiver's "
         "sigmas",
         "sim/monitors/contradicted_fix.h"},
        {"uncovered_earth_rate",
         "g * earth rate * cos(latitude) * t^3 / 6 since the last receiver position, against two "
         "one-sigma horizontal uncertainties; while driving, the vertical Coriolis acceleration "
         "(2 * earth rate * cos(latitude) * east velocity) over the east distance since that "
         "position and its integral in time, against two one-sigma down velocity and down "
         "position uncertainties",
         "position, velocity, attitude, biases",
         "at the next position applied, once the down sigma shows it taken where the height had "
         "drifted beyond two; after a loss that left it beyond six sigmas (horizontal or down), "
         "once the receivers agree with the filter for 20 s",
         "sim/monitors/uncovered_earth_rate.h"},
    });
}

}  // namespace runner
