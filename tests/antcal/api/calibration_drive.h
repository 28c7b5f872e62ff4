#pragma once

#include <array>
// Generated calibration drives for the API tests: half a minute at rest, a straight stretch to
// find the heading, then figure-8 loops; both antennas with known lever arms and 2.5-Hz solutions,
// the device filter's output at 10 Hz. Written once per test program into a temporary folder.

#include <string>
#include <tuple>

#include "antcal/api/antcal_api.h"
#include "tools/drivegen/scenario.h"

namespace antcal_test {

struct CalibrationDrive {
    std::string path;  // the recording
    drivegen::Scenario scenario;
};

// What can go wrong on a drive; times in seconds of drive, each fault off at zero.
struct DriveFaults {
    double gnss_end_s = 0.0;  // receivers stop sending
    // The one IMU sample there carries an absurd but finite delta velocity (a device glitch
    // that, unlike a value that is not a number, the recorded source cannot tell from data).
    double imu_glitch_at_s = 0.0;
    // Both receivers report no fix for `outage_s` from there (drivegen's outages).
    double outage_at_s = 0.0, outage_s = 0.0;
    // Receiver 1's first solution at or after it has a position that is not a number.
    double nan_gnss1_at_s = 0.0;
    // Every solution of both receivers from there on has a position that is not a number.
    double nan_gnss_from_s = 0.0;
    // Receiver 2's first solution at or after it is lost.
    double lost_gnss2_at_s = 0.0;
    // Every record from there on is stamped `time_jump_s` later (negative: back in time).
    double time_jump_at_s = 0.0, time_jump_s = 0.0;
    // Every packet of `drop_s` from there is lost (a link or logger pause): IMU, receivers and
    // the device filter's output alike.
    double drop_at_s = 0.0, drop_s = 0.0;
    // Every solution of both receivers before then reports an ECEF velocity of 3e38 m/s (a
    // damaged field: finite, still a float, but no receiver's value).
    double absurd_gnss_until_s = 0.0;
    // Antennas at (-2, 1, -2) and `wide_arm2` m, with receivers of 2 cm (position) and 1 cm/s
    // (velocity) noise, instead of the drive's own; off when wide_arm2 is all zero.
    double wide_arm2[3] = {0.0, 0.0, 0.0};
    // The IMU sits turned in the vehicle by these roll, pitch and yaw (degrees): the sensor
    // set's vectors are the vehicle's, given in the IMU's axes.
    double imu_mount_deg[3] = {0.0, 0.0, 0.0};

    auto key() const {
        return std::make_tuple(gnss_end_s, imu_glitch_at_s, outage_at_s, outage_s, nan_gnss1_at_s,
                               nan_gnss_from_s, lost_gnss2_at_s, time_jump_at_s, time_jump_s,
                               drop_at_s, drop_s, absurd_gnss_until_s, wide_arm2[0], wide_arm2[1],
                               wide_arm2[2], imu_mount_deg[0], imu_mount_deg[1], imu_mount_deg[2]);
    }
};

// The loops of the drive the whole-run tests calibrate on: 136 s of drive, 40 s at rest and
// straight, then 96 s of figure-8 at 5 m/s.
constexpr int kLoops = 4;
constexpr double kLoopSpeed = 5.0;  // m/s in the loops

// The drive with `loops` figure-8 segments of 24 s each, with `faults`.
const CalibrationDrive& calibration_drive(int loops, const DriveFaults& faults);
// The drive with receivers that stop sending after `gnss_end_s` and an IMU glitch at
// `imu_glitch_at_s` (see DriveFaults).
const CalibrationDrive& calibration_drive(int loops, double gnss_end_s = 0.0,
                                          double imu_glitch_at_s = 0.0);

// A vector of the vehicle's axes in the axes of an IMU turned by `mount_deg` (roll, pitch,
// yaw) in the vehicle.
std::array<double, 3> in_imu_axes(const double (&mount_deg)[3], const double* vehicle);

// A record with priors 20 to 30 cm off the drive's lever arms and the heading given.
AntCal::AntLeverCal::Settings settings_near_the_drive();

}  // namespace antcal_test
