#pragma once

// What a run's own checks found, before and after the simulation, that the warnings at its end
// consult before they name a cause: a filter that never navigated, left it, or holds no valid
// position is said with the cause the run found (a heading meant for another start, a start in
// motion, outputs this program flagged), and with what the run saw where it found none.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/receiver_speed.h"
#include "runner/receiver_standing_in.h"

namespace runner {

struct RunFindings {
    // The receivers' motion at the run's start, and where the vehicle first stood in the run
    // (GPS s; vehicle_stand.h): a start in motion is a cause only where the filter never
    // navigated and never had the vehicle standing to level on.
    std::optional<ReceiverSpeed> start_motion;
    std::optional<double> vehicle_stands_from_s;
    // "Initial Heading" (degrees), applied at a start the run took inside the recording without
    // being asked (after a gap, or after a fault of the device's clock).
    std::optional<double> heading_given_at_moved_start_deg;
    // The IMU's yaw in the vehicle (degrees), by its accelerations against the receivers', where
    // it is turned so far that it is not the vehicle and the settings give the build no mounting;
    // with the pairs of receiver epochs it was judged from, and whether the build takes a mounting
    // ("Sensor2Vehicle Sim") or must be given everything in the IMU's axes.
    std::optional<double> imu_turned_deg;
    std::size_t imu_turn_epochs = 0;
    bool build_takes_mounting = false;
    // Pairs of receiver epochs whose accelerations show the vehicle backing (its track against
    // the forward axis the other pairs show); 0 where the run shows none.
    std::size_t backing_epochs = 0;
    // Whether the build marks outputs whose receivers disagree with it as initialising (the
    // BRANTEL builds).
    bool build_marks_disagreement = false;
    // The rule of its own filter that the build names for the last output it withheld
    // (SimWithheldBy); "" where it names none. The status word of a withheld output is the same
    // whichever of its monitors held it, so the end of a run cannot tell them apart from it.
    std::string build_rule_at_end;
    // Why this program flagged the outputs' positions invalid, a clause each ("the device's time
    // stamps run 0.199 s ahead of GPS time"), and how many positions the filter had flagged valid
    // before it did.
    std::vector<std::string> position_flag_causes;
    std::size_t positions_valid_before_flags = 0;
    // "Output Data Rate Hz" where it leaves more than a second between outputs.
    std::optional<double> sparse_output_rate_hz;
    // Receiver 2 judging the filter at the run's end, receiver 1 silent, where the build judges
    // by it then.
    std::optional<ReceiverStandingIn> receiver_2_judging;
};

}  // namespace runner
