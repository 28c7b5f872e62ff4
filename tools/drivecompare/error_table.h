#pragma once
// Every output of a simulated recording against the truth of its generated drive, one CSV row
// per output, for a plot: the errors and the sigmas of position, velocity and attitude written
// whatever their valid flags, with the flags beside them, the status words, and the track
// (the output's and the truth's latitude and longitude). What a filter did while its outputs
// were flagged invalid shows as plainly as what it claimed.

#include <cstddef>
#include <ostream>

#include "tools/drivecompare/drive_comparison.h"

class ZEB_Data;

namespace drivecompare {

// Writes the header and a row for each output inside the stretch that has a truth row. Position
// sigmas are written as one-sigma values (the recorded ones over `options`' multiple); a cell
// is empty where the recording holds no sample of that quantity at the output. Returns the rows.
std::size_t write_error_table(const ZEB_Data& out, const drivegen::TruthFile& truth,
                              const Stretch& stretch, const ComparisonOptions& options,
                              std::ostream& csv);

}  // namespace drivecompare
