#pragma once

#include <string>
#include <vector>

#include "runner/runner_settings.h"
#include "runner/time_span.h"
#include "zebdata/zeb_data.h"

namespace runner {

// What a run's settings leave the filter to navigate on, against what its build needs: a run
// that ends in "full navigation" on the IMU alone, or loosely coupled where tight coupling was
// asked for, looks like any other unless the program says what was missing. Each is a warning
// naming the key and what to set; `build_name` is the runner's name of the build (nothing is
// said of a build it does not know), `span` the simulated span of `in`.
std::vector<std::string> review_aiding(const RunnerSettings& settings,
                                       const std::string& build_name, const ZEB_Data& in,
                                       const SettledSpan& span);

// Why a BRANTEL run stays in vertical-gyro mode when its settings show it: no heading source, or
// a "Heading Alignment Method" without the "Initial Heading" it takes. Empty otherwise, and for
// the other builds.
std::string missing_heading_cause(const RunnerSettings& settings, const std::string& build_name);

}  // namespace runner
