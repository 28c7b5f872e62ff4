#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/receiver_speed.h"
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

// The "Initial Heading" (degrees) the filter starts from, when the settings give it one: a
// "Heading Alignment Method" other than 0 with the heading.
std::optional<double> initial_heading_taken_deg(const RunnerSettings& settings);

// What a run started inside the recording, where the user did not ask (after a gap or a fault of
// the device's clock), does with a given "Initial Heading" (`heading_deg`): the filter starts from
// it there, though it was meant for the recording's start. `motion` gives the receivers' course
// at that start, where the vehicle moves.
std::string given_heading_at_moved_start(double heading_deg,
                                         const std::optional<ReceiverSpeed>& motion);

}  // namespace runner
