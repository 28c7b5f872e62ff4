#pragma once
// A recording's filter output as CSV, one row per output, so that it can be plotted with common
// tools: the time key (GPS seconds), the status words, then position, velocity and attitude with
// their sigmas (degrees for angles). A cell is empty where the recording holds no valid sample
// of that quantity at that output. A recording that holds differences (differential_output.h)
// gets their columns instead: ECEF position, ECEF velocity, NED velocity and attitude.

#include <cstddef>
#include <ostream>

class ZEB_Data;

namespace runner {

// Writes the header and one row per filter status sample; returns the number of rows.
std::size_t write_filter_output_csv(const ZEB_Data& recording, std::ostream& out);

}  // namespace runner
