#pragma once

// The filter section's keys as the builds read them, for the runner's reviews and flag passes.

#include <nlohmann/json.hpp>

#include "runner/runner_settings.h"

namespace runner {

// A key of the filter section as given, or nothing when it is not.
const nlohmann::json* filter_key(const RunnerSettings& settings, const char* key);

// A switch as the builds read it: a boolean, or a number other than 0 (the SARNEX byte keys).
bool switch_on(const RunnerSettings& settings, const char* key, bool by_default);

}  // namespace runner
