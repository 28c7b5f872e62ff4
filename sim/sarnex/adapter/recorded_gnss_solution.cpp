/*
 * Fills each receiver's loose GNSS set from the recorded Earth-fixed solutions, looking up
 * position and velocity separately by time. Both records are cleared first, so a receiver without
 * a usable solution does not keep the previous epoch's.
 */
#include "sim/sarnex/adapter/recorded_gnss_solution.h"

#include <algorithm>

#include "zebdata/zeb_data.h"

namespace sarnex {
namespace {

constexpr double kMaximumAge_s = 1.0;
constexpr std::uint8_t kThreeDimensionalFix = 2;

template <class Series>
const typename Series::value_type* newest_at(const Series& samples, double t) {
    // Needs samples in time order. The search finds the first one strictly later than t, so the
    // one before it may lie exactly at t: with 9.2, 9.8 and 10.4 at t = 10, it is 9.8. An age of
    // exactly one second is already too old.
    const auto after = std::upper_bound(samples.begin(), samples.end(), t,
                                        [](double key, const auto& s) { return key < s.first; });
    if (after == samples.begin()) return nullptr;
    const auto& newest = *std::prev(after);
    return t - newest.first < kMaximumAge_s ? &newest : nullptr;
}

}  // namespace

void fill_recorded_gnss_solution(ZEB_Data& in, double t, std::array<GnssMeasurementSet, 2>& sets) {
    for (int r = 0; r < 2; ++r) {
        GnssMeasurementSet& set = sets[static_cast<std::size_t>(r)];
        set.position = {};
        set.velocity = {};
        const auto& positions = in.gnss_pos_ecef[static_cast<std::size_t>(r)].samples;
        // When the newest sample is flagged invalid, no older valid one is tried.
        if (const auto* p = newest_at(positions, t);
            p != nullptr &&
            (p->second.valid_flags & zeb::data_gnss::PosEcef::ValidFlags::position)) {
            // A zero, negative or NaN accuracy falls back to 1.0; the one figure serves all three
            // axes.
            const double sigma = p->second.x_accuracy > 0.0f ? p->second.x_accuracy : 1.0;
            set.position.time = p->first;
            set.position.value = {p->second.x.x, p->second.x.y, p->second.x.z};
            set.position.sigma = {sigma, sigma, sigma};
            set.position.kind = kThreeDimensionalFix;
        }
        const auto& velocities = in.gnss_vel_ecef[static_cast<std::size_t>(r)].samples;
        // Independent of the position: a set may hold either alone, or both with different times.
        if (const auto* v = newest_at(velocities, t);
            v != nullptr &&
            (v->second.valid_flags & zeb::data_gnss::VelEcef::ValidFlags::velocity)) {
            const double sigma = v->second.v_accuracy > 0.0f ? v->second.v_accuracy : 0.1;
            set.velocity.time = v->first;
            set.velocity.value = {v->second.v.x, v->second.v.y, v->second.v.z};
            set.velocity.sigma = {sigma, sigma, sigma};
            set.velocity.valid = 1;
        }
    }
}

}  // namespace sarnex
