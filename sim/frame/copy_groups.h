#pragma once

// Before a simulation fills its output store it copies the chosen groups of input series into it,
// so that the output recording carries the recorded sensor, GNSS, filter or aiding data beside
// the simulated filter output.

#include "zebdata/timeseries.h"
#include "zebdata/zeb_data.h"

// Makes `output` equal to `input` (samples and times, list samples with all their records).
template <class T>
void copy_series(const Timeseries<T>& input, Timeseries<T>& output) {
    // Copying a series onto itself would first empty it.
    if (&input == &output) return;
    output.clear();
    for (const auto& [time, value] : input.samples) output.add_entry(time, value);
}

// Copies each chosen group of series from `input` to `output`. Other series, the counters and the
// strings of `output` are left alone; the reference timestamp, the compensated Euler angles, the
// temperature, the system set and the command and reply packets belong to no group.
void copy_groups(const ZEB_Data& input, ZEB_Data& output, bool sensor, bool gnss, bool filter,
                 bool aiding);
