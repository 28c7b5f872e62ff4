#pragma once

// How the IMU sits in the vehicle, as its accelerations show it against the receivers'. A build
// told nothing of the mounting takes the IMU's axes for the vehicle's: an IMU turned in the
// vehicle then gives a filter that the receivers contradict from the first drive on, and the
// run's end should name the mounting rather than guess. The vehicle's acceleration along and
// across its track, from the receivers' velocities a second apart, turns into the IMU's
// horizontal specific force by the IMU's yaw in the vehicle; the best such turn is its yaw. A
// vehicle backing has its track against its forward axis: those pairs lie half a turn from the
// rest, and the yaw is the one most pairs show.

#include <cstddef>

#include "zebdata/zeb_data.h"

namespace runner {

struct ImuYawInVehicle {
    bool judged = false;     // enough acceleration at speed, and the turn explains it
    double yaw_deg = 0.0;    // the IMU's x axis from the vehicle's forward axis, -180 to 180
    std::size_t epochs = 0;  // pairs of receiver epochs compared
    // Pairs (at 1 m/s and 0.3 m/s² or more) whose accelerations lie half a turn from those of
    // most pairs: the vehicle backing, whose track points against its forward axis (a turned
    // IMU turns every pair alike, so only a run that drives both ways holds both).
    std::size_t backing_epochs = 0;
};

// Fewest pairs half a turn off the rest that tell a vehicle backing from noise.
inline constexpr std::size_t least_backing_epochs = 3;

// Judged from this many pairs of receiver 1's epochs a second apart at 3 m/s or more whose
// acceleration is 0.5 m/s² or more (the receivers' velocity noise over a second, and a climb's
// tilt, stay well below), where the one turn explains 0.7 of the IMU's forces (a turned IMU
// gives 0.9 and more on the drives of the tests).
inline constexpr std::size_t least_accelerating_epochs = 20;
inline constexpr double least_explained_share = 0.7;
// An IMU turned this far is not the vehicle: a few degrees off is a build's own business.
inline constexpr double turned_imu_deg = 30.0;

// From receiver 1's NED velocities and the IMU's scaled accelerations over [start_s, stop_s].
ImuYawInVehicle imu_yaw_in_vehicle(const ZEB_Data& in, double start_s, double stop_s);

}  // namespace runner
