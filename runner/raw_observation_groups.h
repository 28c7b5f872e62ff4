#pragma once

// Which of a build's state groups its filter weighs by the raw observations' own claims rather
// than by the receivers' solutions, under the run's settings.

#include <string>

#include "runner/filter_error_seen.h"
#include "runner/raw_observation_claims.h"
#include "runner/runner_settings.h"

namespace runner {

// SARNEX coupled tightly (or hybrid) takes range rates in place of the receivers' velocities, so
// its velocities rest on them, and ranges in place of their positions after its first 20 epochs,
// which take the solutions' positions at their claims: what those leave in its position lasts
// for minutes, so its positions rest on the ranges only where that has worn off
// (filter_error_seen.h).
// The BRANTEL builds take their velocities from the solutions: nothing.
Resting resting_on_raw_observations(const RunnerSettings& settings, const std::string& build_name);

// The groups of `weighed` that rest on the raw observations as `raw` reads them: every one where
// the two receivers' hold to their claims (raw_observations_honest); else, at the epochs a
// receiver solves alone, those of each receiver whose own hold.
Resting resting_on(const Resting& weighed, const std::array<RawObservationClaims, 2>& raw);

}  // namespace runner
