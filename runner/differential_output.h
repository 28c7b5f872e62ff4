#pragma once
// A recording written with "Enable Differential EKF Data To Output" holds, in place of the
// filter's solution, its differences from the device output recorded in the input: ECEF
// position, ECEF and NED velocity and attitude (plus the status and time stamp as simulated),
// and no geodetic position or uncertainty at all. Where the input held no device output, an output
// holds the simulated value, flagged not valid. The programs that read results tell such a
// recording apart, so that a difference is never read as a position.

class ZEB_Data;

namespace runner {

// True when the recording holds filter output in the differential form.
bool holds_output_differences(const ZEB_Data& recording);

// One sentence for a person who looks at such a recording.
extern const char* const output_differences_note;

// Why an output of such a recording holds no valid difference.
extern const char* const no_difference_causes;

}  // namespace runner
