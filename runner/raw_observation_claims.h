#pragma once

// The receivers' raw observations against the accuracies they claim with each of them. A build
// that weighs ranges and range rates by those claims keeps honest sigmas behind receivers whose
// solutions claim better than they give, as long as the observations themselves hold to their
// claims. That is told from the recording alone, without the satellites' orbits: from one epoch
// to the next a satellite's code range less its carrier range changes by the code's noise only
// (the carrier's is a hundredth of it, the ionosphere's drift a few millimetres), and the mean
// Doppler of two epochs matches the carrier's change over them but for both noises.

#include <array>

#include "runner/receiver_claims.h"
#include "zebdata/zeb_data.h"

namespace runner {

// Receiver 1 or 2: how its ranges and range rates scatter in the accuracies they claim, about 1
// for a receiver that claims what it gives.
struct RawObservationClaims {
    int receiver = 0;
    ClaimedScatter ranges, range_rates;
};

// Pairs of a satellite's observations at most this far apart are compared; pairs nearer than the
// shortest are skipped for a later epoch, so that a fast receiver's carrier noise over a
// twentieth of a second does not hide its Doppler's.
inline constexpr double shortest_raw_pair_s = 0.5;
inline constexpr double longest_raw_pair_s = 1.5;

std::array<RawObservationClaims, 2> raw_observation_claims(const ZEB_Data& in, double start_s,
                                                           double stop_s);

// Whether the raw observations hold to their claims: some receiver's judged, and none scattering
// overclaimed_ratio or more times what it claims.
bool raw_observations_honest(const std::array<RawObservationClaims, 2>& claims);

// Whether one receiver's raw observations hold to their claims: judged, and neither its ranges
// nor its range rates scattering overclaimed_ratio or more times what they claim.
bool raw_observations_hold(const RawObservationClaims& claims);

}  // namespace runner
