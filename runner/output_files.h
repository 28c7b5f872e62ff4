#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"

namespace runner {

// The residual log as the residual file holds it: one entry per log key in key order, null
// for an empty log.
nlohmann::json residuals_json(const brantel_gnss_ins::ResidualLog& log);

// Both writers write the whole file at `path` (the runner's road hands them a temporary file
// beside the target and puts it in place). False when the file cannot be opened or written to
// the end, errno then holding the system's reason; the road reports it.
bool write_residuals_json(const BrantelSimulation& simulation, const std::string& path);
bool write_debug_csv(const BrantelSimulation& simulation, const std::string& path);

// One debug row as a CSV line (without the line end): the two time columns in seconds with
// every digit needed to give back the stored value, the four channels in the stream's default
// six significant digits.
std::string debug_csv_row(const BrantelSimulation::DebugRow& row);

inline constexpr const char* debug_csv_header =
    "Internal Time (ns),External Time (ns),Channel 0,Channel 1,Channel 2,Channel 3";

}  // namespace runner
