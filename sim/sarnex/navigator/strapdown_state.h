#pragma once

#include <array>
#include <cstdint>

#include "sim/monitors/levelling_lean.h"
#include "sim/sarnex/records/history_record.h"
#include "sim/sarnex/records/inertial_data_bus.h"
#include "sim/sarnex/records/navigator_feedback.h"

namespace sarnex {

// The strapdown navigator's persistent block inside the simulation object; reset zeroes it and
// then calls strapdown_initialize.
struct StrapdownState {
    SensorErrorRecord estimate_in_use;    // corrects this step's increments; lags latest by a step
    SensorErrorRecord estimate_latest;    // taken over with the last applied correction
    HistoryRecord held_solution;          // output record held at the last half-second boundary
    std::array<double, 3> held_baseline;  // antenna 1 minus antenna 2, ECEF, m
    double held_heading_change;           // rad, over the half second that ended there
    HistoryRecord current_record;
    // [0] time of the latest step, [7..9] low-passed corrected velocity increments, [13] elapsed
    // time since the first step; the other slots keep the first step's values.
    InertialDataBus sensor_summary;
    // The corrected angular rate (rad/s) low-passed as the summary's velocity increments are: the
    // turn over the records a levelling takes.
    std::array<double, 3> turn_rate_summary;
    // The corrected velocity increments low-passed ten times faster than the summary's (a tenth
    // of a second): the force now, against which the summary shows what it still remembers.
    std::array<double, 3> recent_force;
    std::array<double, 3> position_correction;
    std::array<double, 3> velocity_correction;
    std::array<double, 3> attitude_correction;       // ECEF side, rad
    std::array<double, 3> body_rotation_correction;  // body side, rad
    std::array<double, 3> angle_sum;
    std::array<double, 3> angle_sum_previous;
    std::array<double, 3> velocity_sum;
    std::array<double, 3> velocity_sum_previous;
    std::array<double, 3> angle_vibration_level;
    std::array<double, 3> velocity_vibration_level;
    double last_correction_time;
    double steps_since_correction;
    double steps_between_corrections;
    double heading_change_sum;
    double heading_change_count;
    double vibration_time;
    std::uint8_t bus_copied;
    std::uint8_t output_initialised;
    std::uint8_t vibration_initialised;
    // Set once an alignment aid has carried a position: from then on an epoch without a fix
    // (every other one with 1-Hz receivers) keeps the aligning navigator where it was.
    std::uint8_t aid_position_seen;
    // Set once the levelling has waited for a turn to ease: the vehicle was turning, and rolling
    // into or out of the turn, over the records it levels on.
    std::uint8_t levelling_waited_for_turn;
    // Set once the levelling has waited for the force to settle: the summary still held a change
    // of force the vehicle had ended (braking to a stop).
    std::uint8_t levelling_waited_for_settling;
    // Set by a levelling on a hull that rocks, which does not wait: its records lag the tilt.
    std::uint8_t levelled_while_rocking;
    // The receivers' velocities the levelling watches for the vehicle speeding up or slowing
    // down (it sets `levelling_waited_for_turn` too when it waits for them).
    Navigation::ReceiverAccelerationWatch receiver_acceleration;
    // The body's turn since the first sample, up to the heading's alignment (maps present body
    // axes into the first sample's, column-major): a heading given for the first sample is
    // carried with it across the levelling's wait. Identity from strapdown_initialize.
    std::array<double, 9> turned_since_first_sample;
};

}  // namespace sarnex
