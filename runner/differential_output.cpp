#include "runner/differential_output.h"

#include "zebdata/zeb_data.h"

namespace runner {

// Every build writes the geodetic position beside the ECEF one when it writes its solution;
// only the differential form writes the ECEF series alone.
bool holds_output_differences(const ZEB_Data& recording) {
    return !recording.filter_status.empty() && !recording.filter_ecef_pos.empty() &&
           recording.filter_position_llh.empty();
}

const char* const output_differences_note =
    "the filter output holds differences from the recorded device output (written with "
    "\"Enable Differential EKF Data To Output\"): ECEF position, ECEF and NED velocity and "
    "attitude, no positions; where the recorded device output was missing, the simulated "
    "value, flagged not valid";

const char* const no_difference_causes =
    "no valid device output in the recording it was made from, or no valid filter value";

}  // namespace runner
