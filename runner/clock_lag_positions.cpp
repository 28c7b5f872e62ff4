/*
 * Finds the stretches of a run in which a clock lag has probably carried the position beyond its
 * stated sigma while receiver 1 gave no position. For each gap between valid positions it takes
 * the largest acceleration just before the gap, multiplies it by the lag to get a drift speed, and
 * looks for the first output whose sigma that drift has outgrown. The span runs from there until
 * some time after the positions return. Samples must be in time order, as the binary searches rely
 * on it.
 */
#include "runner/clock_lag_positions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace runner {

namespace {

std::vector<double> receiver_1_position_times(const ZEB_Data& in) {
    std::vector<double> times;
    // An epoch without a valid latitude and longitude is left out, so it widens a gap just as a
    // missing one does.
    for (const auto& [t, p] : in.gnss_pos_llh[0].samples)
        if (p.valid_flags & zeb::data_gnss::PosLlh::ValidFlags::lat_lon) times.push_back(t);
    return times;
}

// Receiver 1's largest horizontal acceleration over [from_s, to_s].
double largest_acceleration_m_s2(const ZEB_Data& in, double from_s, double to_s) {
    const auto& v = in.gnss_vel_ned[0].samples;
    const std::uint16_t flag = zeb::data_gnss::VelNed::ValidFlags::velocity;
    auto k = std::lower_bound(v.begin(), v.end(), from_s,
                              [](const auto& s, double key) { return s.first < key; });
    double largest = 0.0;
    for (; k != v.end() && k->first <= to_s; ++k) {
        if (!(k->second.valid_flags & flag)) continue;
        // Each epoch is paired with the first one at least 1 s later, so dt is never zero. A
        // velocity going from (10, 0) to (6, 3) m/s in 1 s gives hypot(4, 3) / 1 = 5 m/s².
        auto later = k;
        while (later != v.end() && later->first - k->first < least_acceleration_span_s) ++later;
        // Later starts would only reach further past the window, so the search can end. With no
        // usable pair the result is 0, which means no drift and no span.
        if (later == v.end() || later->first > to_s) break;
        if (!(later->second.valid_flags & flag)) continue;
        const double dt = later->first - k->first;
        const double dn = later->second.v[0] - k->second.v[0];
        const double de = later->second.v[1] - k->second.v[1];
        largest = std::max(largest, std::hypot(dn, de) / dt);
    }
    return largest;
}

// The first output in (last_s, back_s] whose horizontal sigma the drift exceeds.
double first_beyond(const ZEB_Data& out, double last_s, double back_s, double drift_m_s,
                    double position_sigmas) {
    const auto& sigmas = out.filter_position_llh_uncertainty.samples;
    auto k = std::upper_bound(sigmas.begin(), sigmas.end(), last_s,
                              [](double key, const auto& s) { return key < s.first; });
    for (; k != sigmas.end() && k->first <= back_s; ++k) {
        // Dividing brings the output back to one sigma. With 0.6 m reported at 3 sigma, that is
        // 0.2 m, which a drift of 0.4 m/s exceeds once more than 0.5 s have passed.
        const double sigma_m = std::max(k->second.north, k->second.east) / position_sigmas;
        if (drift_m_s * (k->first - last_s) > sigma_m) return k->first;
    }
    return std::numeric_limits<double>::infinity();
}

}  // namespace

std::vector<HeldSpan> positions_carried_by_lag(const ZEB_Data& in, const ZEB_Data& out,
                                               double lag_s, double position_sigmas) {
    std::vector<HeldSpan> spans;
    const std::vector<double> times = receiver_1_position_times(in);
    const double run_end_s = out.filter_position_llh_uncertainty.samples.empty()
                                 ? 0.0
                                 : out.filter_position_llh_uncertainty.samples.back().first;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double last_s = times[k];
        // Positions that do not come back leave the filter on the IMU to the run's end.
        const double back_s = k + 1 < times.size() ? times[k + 1] : run_end_s;
        // Positions exactly 1 s apart do not count as a gap, so 1 Hz epochs alone open no span.
        if (back_s - last_s <= least_position_gap_s) continue;
        const double drift_m_s =
            std::fabs(lag_s) *
            largest_acceleration_m_s2(in, last_s - lag_acceleration_window_s, last_s);
        const double from_s = first_beyond(out, last_s, back_s, drift_m_s, position_sigmas);
        // Infinity means the drift stayed within the sigmas. Otherwise, with positions back at 120
        // s and the first excess at 103 s, the span is 103 to 130 s.
        if (std::isfinite(from_s)) spans.push_back({from_s, back_s + settling_after_return_s});
    }
    return spans;
}

// Both ends belong to a span. Spans may overlap after closely spaced gaps, which does no harm
// here.
bool within(const std::vector<HeldSpan>& spans, double t_s) {
    return std::any_of(spans.begin(), spans.end(),
                       [t_s](const HeldSpan& s) { return t_s >= s.from_s && t_s <= s.to_s; });
}

}  // namespace runner
