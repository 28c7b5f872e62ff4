#pragma once

#include <string>

#include "zebdata/zeb_data.h"

namespace runner {

// Why a recording cannot be read as a simulation's filter output, or empty when it can. The
// programs that show results take the outputs from the filter status series (one status per
// output, with the filter state); a device's own recording, or a generated one holding a device
// filter's solution, may hold positions and attitudes without it, and "no filter output" would
// then tell its owner something untrue. `program` names the one that refuses it.
std::string missing_status_problem(const ZEB_Data& recording, const std::string& program);

}  // namespace runner
