/*
 * Counts, per receiver, the solutions in a time span that claim validity yet hold impossible
 * values. One template walks each of a receiver's four series and picks the finite and usable
 * overloads by solution type. Those overloads must be declared above the template, since
 * argument-dependent lookup searches only the solution types' own namespace. The input is only
 * read.
 */
#include "runner/gnss_solution_screen.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

// Also false for NaN, since a comparison with NaN fails.
bool finite_within(double value, double bound) { return std::fabs(value) <= bound; }

bool finite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

bool finite(const zeb::data_gnss::PosLlh& p) {
    return finite(p.latitude, p.longitude, p.ellipsoid_height);
}
bool finite(const zeb::data_gnss::PosEcef& p) { return finite(p.x.x, p.x.y, p.x.z); }
template <class Velocity>
bool finite_velocity(const Velocity& v) {
    return finite(v.v.x, v.v.y, v.v.z);
}
bool finite(const zeb::data_gnss::VelNed& v) { return finite_velocity(v); }
bool finite(const zeb::data_gnss::VelEcef& v) { return finite_velocity(v); }

bool usable(const zeb::data_gnss::PosLlh& p) {
    return finite_within(p.latitude, 90.0) && finite_within(p.longitude, 360.0) &&
           finite_within(p.ellipsoid_height, largest_height_m);
}

bool usable(const zeb::data_gnss::PosEcef& p) {
    // An all-zero position gives radius 0 and fails the lower bound; finite coordinates whose
    // squares overflow give infinity and fail the upper one.
    const double r = std::sqrt(p.x.x * p.x.x + p.x.y * p.x.y + p.x.z * p.x.z);
    return r >= smallest_position_radius_m && r <= largest_position_radius_m;
}

template <class Velocity>
bool usable_velocity(const Velocity& v) {
    return finite_within(v.v.x, largest_velocity_m_s) &&
           finite_within(v.v.y, largest_velocity_m_s) && finite_within(v.v.z, largest_velocity_m_s);
}
bool usable(const zeb::data_gnss::VelNed& v) { return usable_velocity(v); }
bool usable(const zeb::data_gnss::VelEcef& v) { return usable_velocity(v); }

// References into the result's arrays, so a const Counts still adds to the totals.
struct Counts {
    std::uint64_t& solutions;
    std::uint64_t& not_finite;
    std::uint64_t& beyond_range;
};

// Counts the solutions of the span whose flags claim a value (`claimed` bits), and of these
// the ones that no receiver can give, by kind.
template <class T>
void screen(const Timeseries<T>& series, std::uint16_t claimed, double from_s, double to_s,
            const Counts& counts) {
    const auto& samples = series.samples;
    // Needs samples in ascending time; a sample exactly at from_s or to_s is included.
    auto it = std::lower_bound(samples.begin(), samples.end(), from_s,
                               [](const auto& sample, double t) { return sample.first < t; });
    for (; it != samples.end() && it->first <= to_s; ++it) {
        // Any one of the claimed bits is enough.
        if ((it->second.valid_flags & claimed) == 0) continue;
        ++counts.solutions;
        // Finiteness goes first, as an infinite value would also fail the bounds: each solution
        // lands in at most one of the two kinds.
        if (!finite(it->second)) {
            ++counts.not_finite;
        } else if (!usable(it->second)) {
            ++counts.beyond_range;
        }
    }
}

}  // namespace

GnssSolutionScreen screen_gnss_solutions(const ZEB_Data& in, double from_s, double to_s) {
    using namespace zeb::data_gnss;
    GnssSolutionScreen result;
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        // All four series share these counters, so an epoch reported in each of them adds four
        // solutions.
        const Counts counts{result.solutions[r], result.not_finite[r], result.beyond_range[r]};
        screen(in.gnss_pos_llh[r],
               PosLlh::ValidFlags::lat_lon | PosLlh::ValidFlags::ellipsoid_height, from_s, to_s,
               counts);
        screen(in.gnss_pos_ecef[r], PosEcef::ValidFlags::position, from_s, to_s, counts);
        screen(in.gnss_vel_ned[r], VelNed::ValidFlags::velocity, from_s, to_s, counts);
        screen(in.gnss_vel_ecef[r], VelEcef::ValidFlags::velocity, from_s, to_s, counts);
    }
    return result;
}

}  // namespace runner
