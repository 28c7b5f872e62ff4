#pragma once

// Where a differential output has no device filter output to take its differences from, or only
// one the device flagged not valid: the outputs there are flagged not valid, and a user must know
// which stretches of the run they are. Judged by the same rule the build takes its recorded samples
// by (sim/frame/recorded_sample_near.h).

#include <string>
#include <vector>

class ZEB_Data;

namespace runner {

// Nothing when `out` holds no differences. Otherwise one warning for the compared quantities
// (attitude, ECEF position, ...) that `in` holds no device output of at all (all of them when it
// holds none); one for each stretch of consecutive outputs at which `in` lacks the same ones of
// the others; and one for each stretch at which the device flagged them not valid. A long list
// of stretches names the first few, with a count of the rest. Places as every message of a run
// gives them.
std::vector<std::string> missing_device_output_warnings(const ZEB_Data& in, const ZEB_Data& out,
                                                        double recording_start_s);

}  // namespace runner
