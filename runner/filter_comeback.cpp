#include "runner/filter_comeback.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/antenna_residuals.h"

namespace runner {

namespace {

constexpr double sigmas = 3.0;

// Whether the residuals' mean on each axis lies within three sigmas of that mean: the filter's
// own sigma, and the receiver's shrunk by the count. A filter off by several of its own sigmas
// can keep each solution within the receiver's wider ones; the mean of a span shows it.
bool mean_within_sigmas(const std::vector<AntennaResidual>& span) {
    const double n = static_cast<double>(span.size());
    for (int i = 0; i < 3; ++i) {
        double mean = 0.0, filter_variance = 0.0, receiver_variance = 0.0;
        for (const AntennaResidual& r : span) {
            mean += r.value[i] / n;
            filter_variance += r.filter_sigma[i] * r.filter_sigma[i] / n;
            receiver_variance += r.receiver_sigma[i] * r.receiver_sigma[i] / n;
        }
        if (!(std::fabs(mean) <= sigmas * std::sqrt(filter_variance + receiver_variance / n)))
            return false;
    }
    return true;
}

}  // namespace

std::optional<double> filter_back_at(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                     const ComebackJudge& judge) {
    const FilterAtAntenna pairing(out, judge.antenna_1_m, judge.position_uncertainty_sigmas);
    const auto& positions = in.gnss_pos_llh[0].samples;
    const auto& velocities = in.gnss_vel_ned[0].samples;
    using Flags = zeb::data_gnss::PosLlh::ValidFlags;
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    struct Epoch {
        double t;
        AntennaResidual position, velocity;
    };
    std::vector<Epoch> span;
    auto vi = velocities.begin();
    for (const auto& [t, r] : positions) {
        if (t <= from_s) continue;
        if ((r.valid_flags & (Flags::lat_lon | Flags::ellipsoid_height)) !=
            (Flags::lat_lon | Flags::ellipsoid_height))
            continue;
        while (vi != velocities.end() && vi->first < t) ++vi;
        const bool velocity_there = vi != velocities.end() && vi->first == t &&
                                    (vi->second.valid_flags & VelFlags::velocity) != 0;
        const std::optional<AntennaResidual> p = pairing.position(t, r);
        const std::optional<AntennaResidual> v =
            velocity_there ? pairing.velocity(t, vi->second) : std::nullopt;
        // A solution the filter's outputs cannot be held against (none valid there) breaks the
        // span as a disagreement does: the filter must show itself back.
        if (!p || !v || !p->within_combined_sigmas(sigmas) || !v->within_combined_sigmas(sigmas)) {
            span.clear();
            continue;
        }
        span.push_back({t, *p, *v});
        while (t - span.front().t > comeback_span_s) span.erase(span.begin());
        if (t - span.front().t < comeback_span_s - 1e-6) continue;
        std::vector<AntennaResidual> positions_of_span, velocities_of_span;
        for (const Epoch& e : span) {
            positions_of_span.push_back(e.position);
            velocities_of_span.push_back(e.velocity);
        }
        if (mean_within_sigmas(positions_of_span) && mean_within_sigmas(velocities_of_span))
            return t;
    }
    return std::nullopt;
}

}  // namespace runner
