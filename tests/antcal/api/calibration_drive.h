#pragma once
// Generated calibration drives for the API tests: half a minute at rest, a straight stretch to
// find the heading, then figure-8 loops; both antennas with known lever arms and 2.5-Hz solutions,
// the device filter's output at 10 Hz. Written once per test program into a temporary folder.

#include <string>

#include "antcal/api/antcal_api.h"
#include "tools/drivegen/scenario.h"

namespace antcal_test {

struct CalibrationDrive {
    std::string path;  // the recording
    drivegen::Scenario scenario;
};

// The drive with `loops` figure-8 segments of 24 s each; receivers stop sending after
// `gnss_end_s` seconds of drive when positive; the one IMU sample at `imu_glitch_at_s` seconds of
// drive, when positive, carries an absurd but finite delta velocity (a device glitch that, unlike
// a value that is not a number, the recorded source cannot tell from data).
const CalibrationDrive& calibration_drive(int loops, double gnss_end_s = 0.0,
                                          double imu_glitch_at_s = 0.0);

// A record with priors 20 to 30 cm off the drive's lever arms and the heading given.
AntCal::AntLeverCal::Settings settings_near_the_drive();

}  // namespace antcal_test
