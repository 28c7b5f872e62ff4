#pragma once
// Where a run that records its run files put them: the calibration makes its folder under the
// working folder as "AntLeverCal/AntLeverCal <date>/<run>/" (a second run started in the same
// second gets "<run>_2", and so on) and does not tell its caller which one it made. The caller
// lists the run folders before and after the run; the one that appeared is this run's.

#include <set>
#include <string>

namespace antcal_caller {

// Every "AntLeverCal/AntLeverCal <date>/<run>/" under `working_folder`, as written relative to
// it; none when there is no such folder.
std::set<std::string> list_run_folders(const std::string& working_folder);

// The one folder in `after` that is not in `before`; empty when no folder or more than one
// appeared (another run in the same working folder at the same time).
std::string new_run_folder(const std::set<std::string>& before, const std::set<std::string>& after);

}  // namespace antcal_caller
