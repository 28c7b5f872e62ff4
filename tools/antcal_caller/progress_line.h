#pragma once
// The line the caller shows while a run goes: the phase, a bar of the phase's progress, the
// percentage, the status text and the driving guidance.

#include <string>
#include <vector>

#include "antcal/engine/record_access.h"

namespace antcal_caller {

// The progress as the bar shows it: within 0 to 1. The record's value comes from the run's
// data; one that is not a finite number (a recording of NaN values) shows as 0 rather than
// reaching an integer conversion, where it would be undefined.
float shown_progress(float progress);

std::string progress_line(const AntCal::record::Snapshot& snapshot);

// The phase a look at the record finds the run in: 1 loading, 2 initialising, 3 calibrating, 0
// before its first. A finished run holds its final code instead: one whose calibration phase
// took epochs reached calibrating, any other run is left at the phases seen while it went.
int phase_reached(const AntCal::record::Snapshot& snapshot);

// A recorded run goes through a phase in milliseconds, between two looks of the caller: the
// lines of the phases it went through unseen since the look that found `last_phase_seen`. A
// phase it left behind ended complete (a full bar); a calibrating phase it finished shows as
// the record holds it at the end.
std::vector<std::string> passed_phase_lines(int last_phase_seen,
                                            const AntCal::record::Snapshot& now);

}  // namespace antcal_caller
