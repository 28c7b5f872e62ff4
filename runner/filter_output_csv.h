#pragma once
// A recording's filter output as CSV, one row per output, so that it can be plotted with common
// tools: the time key (GPS seconds; empty where the output's time stamp is flagged as not GPS
// time, before the filter's clock knows it), the status words, then position, velocity and attitude
// with their sigmas (degrees for angles). A cell is empty where the recording holds no valid sample
// of that quantity at that output, and where a sample flagged valid holds values it cannot hold
// (possible_values.h): those are counted. A recording that holds differences
// (differential_output.h) gets their columns instead: ECEF position, ECEF velocity, NED velocity
// and attitude. Every number is written whole, in the fewest digits that read back as the value
// (a float's value as a float): a value of 1e60 is not cut into another number.

#include <cstddef>
#include <ostream>

class ZEB_Data;

namespace runner {

struct CsvWritten {
    std::size_t rows = 0;
    // Samples flagged valid whose values they cannot hold, left out of their cells.
    std::size_t impossible_samples = 0;
};

// Which values the cells hold: only those of samples flagged valid (and possible), or every
// value as recorded, flagged or not, with a column of each series' valid flags after its values
// (`position_valid_flags`, ...: 0 where the build flagged the sample invalid), so that a plot
// shows what a filter did while its outputs were withheld.
enum class CsvValues { valid_only, every_value };

// Writes the header and one row per filter status sample.
CsvWritten write_filter_output_csv(const ZEB_Data& recording, std::ostream& out,
                                   CsvValues values = CsvValues::valid_only);

}  // namespace runner
