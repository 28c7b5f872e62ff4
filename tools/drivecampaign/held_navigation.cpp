/*
 * Puts what a filter held back into a run's recorded output, so that withheld values can be judged
 * against the truth. Each attributed record is matched to a status sample by time, and that
 * sample's own key then finds the position and velocity pairs to fill. The store is changed in
 * place.
 */
#include "tools/drivecampaign/held_navigation.h"

#include "tools/drivecompare/sample_at.h"
#include "zebdata/zeb_data.h"

namespace drivecampaign {
namespace {

// The value and its sigma at `t` take the held ones where the value is flagged invalid.
template <typename Value, typename Sigma>
bool show_withheld(Timeseries<Value>& values, Timeseries<Sigma>& sigmas, double t,
                   const Value& held, const Sigma& held_sigma) {
    Value* value = drivecompare::sample_at(values, t);
    Sigma* sigma = drivecompare::sample_at(sigmas, t);
    // A value without its sigma, or the reverse, leaves both as they were, so a pair never mixes
    // recorded and held numbers.
    if (value == nullptr || sigma == nullptr || value->valid_flags != 0) return false;
    *value = held;
    *sigma = held_sigma;
    return true;
}

// Both groups of the output keyed `t` in the store.
bool show_at(ZEB_Data& out, double t, const HeldNavigation& h) {
    // Both calls run before the results are combined: joining them directly with || would skip the
    // velocity whenever a position was shown.
    const bool position =
        show_withheld(out.filter_position_llh, out.filter_position_llh_uncertainty, t, h.position,
                      h.position_sigma);
    const bool velocity =
        show_withheld(out.filter_velocity_ned, out.filter_velocity_ned_uncertainty, t, h.velocity,
                      h.velocity_sigma);
    return position || velocity;
}

}  // namespace

std::size_t show_held_navigation(ZEB_Data& out, const std::vector<AttributedOutput>& attributed) {
    std::size_t shown = 0;
    for (const AttributedOutput& a : attributed) {
        if (!a.held) continue;
        const auto* status = output_named(out.filter_status.samples, a.gps_time_s,
                                          [](const auto& sample) { return sample.first; });
        if (status != nullptr && show_at(out, status->first, *a.held)) ++shown;
    }
    return shown;
}

}  // namespace drivecampaign
