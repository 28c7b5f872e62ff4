#pragma once
// How a finished run ends the caller: its exit code and what the caller can add on standard
// error to the run's own status text, which names the state but not always the cause.

#include <string>
#include <vector>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/record_access.h"

namespace antcal_caller {

enum ExitCode : int {
    exit_complete = 0,
    exit_usage_or_input = 1,      // command line, options file or plug-in; nothing was run
    exit_no_engine = 2,           // run state -1
    exit_stream_not_ready = 3,    // run state -2: the recording or a file beside it
    exit_init_failed = 4,         // run state -3, not on request
    exit_calibration_failed = 5,  // run state -4
    exit_stopped = 6,             // stopped on request (Ctrl-C) before the data ended
};

struct RunEnd {
    AntCal::record::Snapshot snapshot;  // the record once `finished` was set
    bool stop_sent = false;             // the caller set the record's stop flag
    bool record_run_files = false;
    std::string working_folder;
};

int exit_code(const RunEnd& end);

// Lines for standard error (without the program's name), empty when the status text says it
// all.
std::vector<std::string> explanation(const RunEnd& end);

// What the calibration made of its epochs: how many were due, updated and closed without an
// update, and when the last update came; empty before the calibration phase.
std::string update_summary(const AntCal::record::Snapshot& snapshot);

}  // namespace antcal_caller
