#include "runner/filter_comeback.h"

#include <algorithm>
#include <cmath>

#include "runner/antenna_residuals.h"
#include "runner/receiver_claims.h"
#include "runner/receiver_speed.h"
#include "runner/successive_scatter.h"
#include "runner/time_words.h"
#include "sim/monitors/agreement_span.h"

namespace runner {

namespace {

using Flags = zeb::data_gnss::PosLlh::ValidFlags;
using VelFlags = zeb::data_gnss::VelNed::ValidFlags;

bool position_there(const zeb::data_gnss::PosLlh& r) {
    return (r.valid_flags & (Flags::lat_lon | Flags::ellipsoid_height)) ==
           (Flags::lat_lon | Flags::ellipsoid_height);
}

// The first and last times after `from_s`, up to `to_s`, at which receiver 1 gave a position and
// a velocity solution: what the filter's outputs are held against.
struct SolutionCover {
    std::optional<double> first_s;
    double last_s = 0.0;
};

SolutionCover receiver_1_solutions(const ZEB_Data& in, double from_s, double to_s) {
    SolutionCover cover;
    const auto& velocities = in.gnss_vel_ned[0].samples;
    auto vi = velocities.begin();
    for (const auto& [t, r] : in.gnss_pos_llh[0].samples) {
        if (t <= from_s || !position_there(r)) continue;
        if (t > to_s) break;
        while (vi != velocities.end() && vi->first < t) ++vi;
        if (vi == velocities.end() || vi->first != t ||
            (vi->second.valid_flags & VelFlags::velocity) == 0)
            continue;
        if (!cover.first_s) cover.first_s = t;
        cover.last_s = t;
    }
    return cover;
}

// Whether the filter flagged any output valid before `t_s`.
bool navigated_before(const ZEB_Data& out, double t_s) {
    for (const auto& [t, p] : out.filter_position_llh.samples) {
        if (t >= t_s) return false;
        if (p.valid_flags != 0) return true;
    }
    return false;
}

// A solution's place in metres north, east and down of the receiver's first: what its scatter
// is read from.
std::array<double, 3> receiver_position_m(const zeb::data_gnss::PosLlh& r,
                                          const zeb::data_gnss::PosLlh& first) {
    constexpr double earth_radius_m = 6378137.0;
    constexpr double rad_per_deg = 3.14159265358979323846 / 180.0;
    return {(r.latitude - first.latitude) * rad_per_deg * earth_radius_m,
            std::remainder(r.longitude - first.longitude, 360.0) * rad_per_deg * earth_radius_m *
                std::cos(first.latitude * rad_per_deg),
            first.ellipsoid_height - r.ellipsoid_height};
}

// A receiver that shows more than overclaimed_ratio times the accuracy it claims is held at
// what it shows. Under that ratio it keeps its claim: the second differences of its velocities
// carry the vehicle's jerk in town (some 0.08 m/s at 2 m/s³ and 5 Hz), and a claim held up by
// them released velocities beyond three of their sigmas after gaps. Whether it was.
bool held_at_the_scatter_shown(AntennaResidual& r, const SuccessiveScatter& scatter) {
    const std::optional<std::array<double, 3>> shown = scatter.sigma();
    if (!shown) return false;
    bool held = false;
    for (int i = 0; i < 3; ++i) {
        if ((*shown)[i] > overclaimed_ratio * r.receiver_sigma[i]) {
            r.receiver_sigma[i] = (*shown)[i];
            held = true;
        }
    }
    return held;
}

// Whether a solution breaks the span on its own. Under a span that asks for the residuals'
// spread none does, but where a receiver is held at the scatter it shows: that scatter was read
// from the same solutions, so their spread against it says little of the filter (2-Hz receivers
// 2.5 times noisier than they claim let a filter ten of its sigmas off pass it), and each
// residual is still asked to lie within its combined sigmas.
bool breaks_the_span(const AntennaResidual& p, const AntennaResidual& v, bool held_at_scatter) {
    return held_at_scatter && (!p.within_combined_sigmas() || !v.within_combined_sigmas());
}

}  // namespace

bool filter_starts_after_the_gap(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                 double to_s) {
    if (navigated_before(out, from_s)) return false;
    const std::optional<ReceiverSpeed> after = receiver_speed_at(in, to_s);
    if (!after || after->speed_m_s >= standing_speed_m_s) return false;
    const std::optional<ReceiverSpeed> before = receiver_speed_at(in, from_s - 1.0);
    return !before || before->speed_m_s < standing_speed_m_s;
}

std::string why_not_back(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                         double recording_start_s) {
    const std::string span = gap_seconds(comeback_span_s) + " s";
    const double end_s =
        out.filter_status.samples.empty() ? from_s : out.filter_status.samples.back().first;
    const SolutionCover cover = receiver_1_solutions(in, from_s, end_s);
    if (!cover.first_s) {
        return "GNSS receiver 1 gave no position and velocity solution after it to hold the "
               "filter's outputs against";
    }
    if (end_s - from_s < comeback_span_s) {
        return "the run ended " + gap_seconds(end_s - from_s) +
               " s after it, too soon for GNSS receiver 1's solutions to lie within three "
               "combined sigmas of the filter's for " +
               span;
    }
    if (cover.last_s - *cover.first_s < comeback_span_s) {
        return "GNSS receiver 1's solutions after it cover only " +
               gap_seconds(cover.last_s - *cover.first_s) + " s (" +
               between_places(*cover.first_s, cover.last_s, recording_start_s) +
               "), short of the " + span +
               " they must lie within three combined sigmas of the "
               "filter's";
    }
    return "GNSS receiver 1's solutions never lay within three combined sigmas of the filter's "
           "for " +
           span + " after it";
}

std::optional<double> filter_back_at(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                     const ComebackJudge& judge) {
    const FilterAtAntenna pairing(out, judge.antenna_1_m, judge.position_uncertainty_sigmas);
    const auto& positions = in.gnss_pos_llh[0].samples;
    const auto& velocities = in.gnss_vel_ned[0].samples;
    Navigation::AgreementSpan span(judge.span_asks);
    SuccessiveScatter position_scatter, velocity_scatter;
    auto vi = velocities.begin();
    for (const auto& [t, r] : positions) {
        if (t <= from_s) continue;
        if (!position_there(r)) continue;
        while (vi != velocities.end() && vi->first < t) ++vi;
        const bool velocity_there = vi != velocities.end() && vi->first == t &&
                                    (vi->second.valid_flags & VelFlags::velocity) != 0;
        std::optional<AntennaResidual> p = pairing.position(t, r);
        std::optional<AntennaResidual> v =
            velocity_there ? pairing.velocity(t, vi->second) : std::nullopt;
        // A solution the filter's outputs cannot be held against (none valid there) breaks the
        // span as a disagreement does: the filter must show itself back.
        if (!p || !v) {
            span.restart();
            position_scatter.restart();
            velocity_scatter.restart();
            continue;
        }
        position_scatter.add(t, receiver_position_m(r, positions.front().second));
        velocity_scatter.add(t, {vi->second.v.x, vi->second.v.y, vi->second.v.z});
        bool held_at_scatter = false;
        if (!judge.receivers_held_to_their_claims) {
            held_at_scatter = held_at_the_scatter_shown(*p, position_scatter);
            held_at_scatter = held_at_the_scatter_shown(*v, velocity_scatter) || held_at_scatter;
        }
        if (breaks_the_span(*p, *v, held_at_scatter)) {
            span.restart();
            continue;
        }
        if (span.add(t, *p, *v)) return t;
    }
    return std::nullopt;
}

}  // namespace runner
