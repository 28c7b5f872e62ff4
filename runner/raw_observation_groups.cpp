#include "runner/raw_observation_groups.h"

#include "runner/filter_keys.h"

namespace runner {

Resting resting_on_raw_observations(const RunnerSettings& settings, const std::string& build_name) {
    if (build_name.rfind("sarnex", 0) != 0) return {};
    const bool loose = switch_on(settings, "GNSS Coupling Loose", false);
    const bool hybrid = switch_on(settings, "GNSS Coupling Hybrid", false);
    const bool tight = switch_on(settings, "GNSS Coupling Tight", true);
    const bool on_raw = !loose && (tight || hybrid);
    return {on_raw, on_raw};
}

}  // namespace runner
