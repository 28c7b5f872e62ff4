#pragma once

#include "zebdata/zeb_data.h"

namespace brantel_gnss_ins {

// Copies whole groups of series from the input recording into the output store before a run
// fills the rest: for each chosen group every series of the output is emptied and refilled
// from the input. Series outside the groups and the output's counters stay as they are.
void copy_input_groups(const ZEB_Data& in, ZEB_Data& out, bool sensor, bool gnss, bool filter,
                       bool aiding);

}  // namespace brantel_gnss_ins
