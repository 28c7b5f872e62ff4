#pragma once
// The line the caller shows while a run goes: the phase, a bar of the phase's progress, the
// percentage, the status text and the driving guidance.

#include <string>

#include "antcal/engine/record_access.h"

namespace antcal_caller {

// The progress as the bar shows it: within 0 to 1. The record's value comes from the run's
// data; one that is not a finite number (a recording of NaN values) shows as 0 rather than
// reaching an integer conversion, where it would be undefined.
float shown_progress(float progress);

std::string progress_line(const AntCal::record::Snapshot& snapshot);

}  // namespace antcal_caller
