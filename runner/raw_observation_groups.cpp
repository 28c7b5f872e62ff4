/*
 * Decides whether a build's positions and velocities rest on raw observations, and narrows that to
 * single receivers when the observations of both together do not hold to their claims.
 */
#include "runner/raw_observation_groups.h"

#include "runner/filter_keys.h"

namespace runner {

Resting resting_on_raw_observations(const RunnerSettings& settings, const std::string& build_name) {
    if (build_name.rfind("sarnex", 0) != 0) return {};
    const bool loose = switch_on(settings, "GNSS Coupling Loose", false);
    const bool hybrid = switch_on(settings, "GNSS Coupling Hybrid", false);
    const bool tight = switch_on(settings, "GNSS Coupling Tight", true);
    // Loose coupling overrides the other two switches; with none set, tight defaults to on and the
    // answer is yes.
    const bool on_raw = !loose && (tight || hybrid);
    return {on_raw, on_raw};
}

Resting resting_on(const Resting& weighed, const std::array<RawObservationClaims, 2>& raw) {
    if (raw_observations_honest(raw)) return weighed;
    Resting resting;
    for (std::size_t r = 0; r < 2; ++r)
        if (raw_observations_hold(raw[r]))
            resting.alone[r] = {weighed.positions_on_raw, weighed.velocities_on_raw};
    return resting;
}

}  // namespace runner
