#pragma once

// What a build that weighs the receivers' raw observations by their own claims kept on them,
// said after the run for each group flagged for the receivers' claims: the positions and
// velocities it kept valid on them, or, where the raw observations could not be held to their
// claims, that none stood on them and why.

#include <array>
#include <string>

#include "runner/filter_error_seen.h"
#include "runner/raw_observation_claims.h"
#include "runner/receiver_claims.h"

namespace runner {

// `weighed`: the groups the build weighs by the raw observations under the run's settings;
// `resting`: those the run judged by them (where the raw observations were not honest, only at
// the epochs a receiver whose own hold solves alone);
// `flagged`: the groups flagged for the receivers' claims; `kept`: the outputs the raw
// observations kept valid. Empty where the build weighs no group it flagged on them.
std::string raw_observations_line(const std::array<RawObservationClaims, 2>& raw,
                                  const std::string& build_name, Resting weighed, Resting resting,
                                  const Overclaimed& flagged, const KeptOnRaw& kept);

}  // namespace runner
