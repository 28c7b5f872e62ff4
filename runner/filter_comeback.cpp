#include "runner/filter_comeback.h"

#include "runner/antenna_residuals.h"
#include "sim/navigation/agreement_span.h"

namespace runner {

std::optional<double> filter_back_at(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                     const ComebackJudge& judge) {
    const FilterAtAntenna pairing(out, judge.antenna_1_m, judge.position_uncertainty_sigmas);
    const auto& positions = in.gnss_pos_llh[0].samples;
    const auto& velocities = in.gnss_vel_ned[0].samples;
    using Flags = zeb::data_gnss::PosLlh::ValidFlags;
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    Navigation::AgreementSpan span;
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
        if (!p || !v) {
            span.restart();
            continue;
        }
        if (span.add(t, *p, *v)) return t;
    }
    return std::nullopt;
}

}  // namespace runner
