#pragma once
// What the caller prints once a run has finished: the final state, the quality fields and, for
// a completed run, the estimates. IMU biases are small numbers in SI units (a gyro bias of
// 1e-5 rad/s is a usual one), so they are shown in milli-g and degrees per hour, where they
// read as a few units instead of "0.0000".

#include <cstdint>
#include <string>
#include <vector>

#include "antcal/engine/record_access.h"

namespace antcal_caller {

// The receiver's fix type as a word: the calibration reports the fix type of the newest
// solution of a receiver in use (0 a 3D fix, 5 and 6 RTK), 4 when that solution carried no
// valid flags, and 3 for a receiver that is not in use.
std::string fix_type_text(std::uint8_t fix_type);

// The hole in the IMU data that ended a run, as every line that names it gives it: "0.06 s after
// 59.98 s", the time between the samples on either side of it (0.06 s: five samples of a
// 100-Hz IMU missing) and the recording time of the last sample before it, to the hundredth
// that a sample period needs.
std::string imu_gap_text(const AntCal::record::Snapshot& snapshot);

// The lines for standard output, without line ends: first the final state and the quality
// fields, then the estimates (or that there are none) and `run_folder` when given (empty when
// the run wrote no run files or it is not known).
std::vector<std::string> quality_lines(const AntCal::record::Snapshot& snapshot);
std::vector<std::string> estimate_lines(const AntCal::record::Snapshot& snapshot,
                                        const std::string& run_folder);

}  // namespace antcal_caller
