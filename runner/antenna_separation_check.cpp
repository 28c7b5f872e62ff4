/*
 * Measures how far apart the two receivers' solutions stand along and across the vehicle, and
 * turns that into a warning when the settings leave both lever arms at zero. Epochs that both
 * receivers solved at speed are projected on receiver 1's course and averaged, with a sigma from
 * their scatter. The judgement then asks for enough epochs, enough length and enough sigmas
 * together. The warning text rests on that same judgement, so the two cannot disagree.
 */
#include "runner/antenna_separation_check.h"

#include <algorithm>
#include <cmath>

#include "runner/antenna_residuals.h"
#include "runner/motion_time_check.h"

namespace runner {

namespace {

constexpr double degrees = 0.017453292519943295;
// A sphere of the equatorial radius: a few parts in a thousand of metres apart.
constexpr double earth_radius_m = 6378137.0;

bool lat_lon_valid(const zeb::data_gnss::PosLlh& p) {
    return (p.valid_flags & zeb::data_gnss::PosLlh::ValidFlags::lat_lon) != 0;
}

bool velocity_valid(const zeb::data_gnss::VelNed& v) {
    return (v.valid_flags & zeb::data_gnss::VelNed::ValidFlags::velocity) != 0;
}

// The sample of `series` at `t` (the same epoch of the other receiver), or none.
template <class T>
const T* at_epoch(const Timeseries<T>& series, double t) {
    constexpr double same_epoch_s = 1e-3;
    const auto& s = series.samples;
    // Starting a millisecond early lets stamps that differ slightly still match: 5.0004 is found
    // for 5.0000, while 5.1 is not.
    const auto it = std::lower_bound(s.begin(), s.end(), t - same_epoch_s,
                                     [](const auto& x, double key) { return x.first < key; });
    return it != s.end() && it->first <= t + same_epoch_s ? &it->second : nullptr;
}

}  // namespace

// Horizontal only, so antennas mounted one above the other count as together.
double AntennaSeparation::length_m() const { return std::hypot(forward_m, right_m); }

AntennaSeparation antenna_separation(const ZEB_Data& in, double start_s, double stop_s) {
    double sum_f = 0, sum_r = 0, square_f = 0, square_r = 0;
    AntennaSeparation s;
    for (const auto& [t, first] : in.gnss_pos_llh[0].samples) {
        if (t < start_s || t > stop_s || !lat_lon_valid(first)) continue;
        const auto* second = at_epoch(in.gnss_pos_llh[1], t);
        const auto* velocity = at_epoch(in.gnss_vel_ned[0], t);
        if (second == nullptr || !lat_lon_valid(*second) || velocity == nullptr ||
            !velocity_valid(*velocity))
            continue;
        const double north_v = velocity->v[0], east_v = velocity->v[1];
        const double speed = std::hypot(north_v, east_v);
        // Written as a negation so that a NaN speed is skipped too. The limit also keeps the
        // divisions by speed below away from zero.
        if (!(speed >= least_speed_m_s)) continue;
        const double north = (first.latitude - second->latitude) * degrees * earth_radius_m;
        const double east = (first.longitude - second->longitude) * degrees * earth_radius_m *
                            std::cos(first.latitude * degrees);
        // The dot and cross products with the course give forward and right. Driving east with
        // receiver 1 standing 1 m south of receiver 2, f is 0 and r is +1 m.
        const double f = (north * north_v + east * east_v) / speed;
        const double r = (east * north_v - north * east_v) / speed;
        // A single NaN or infinity added to the running sums would spoil the means of the whole
        // span.
        if (!std::isfinite(f) || !std::isfinite(r)) continue;
        sum_f += f, sum_r += r, square_f += f * f, square_r += r * r;
        ++s.epochs;
    }
    // With one epoch there is no scatter and n - 1 is zero; the lengths then stay at zero although
    // `epochs` says 1.
    if (s.epochs < 2) return s;
    const double n = static_cast<double>(s.epochs);
    s.forward_m = sum_f / n;
    s.right_m = sum_r / n;
    const double variance =
        std::max(square_f / n - s.forward_m * s.forward_m, square_r / n - s.right_m * s.right_m);
    // The wider axis serves for both. Dividing by n - 1 makes this the sigma of the mean: a
    // variance of 0.04 m2 over 101 epochs gives 0.02 m. Rounding can push a tiny variance below
    // zero, hence the clamp before the root.
    s.sigma_m = std::sqrt(std::max(variance, 0.0) / (n - 1.0));
    return s;
}

bool arms_left_at_zero_by_separation(const AntennaSeparation& separation,
                                     const nlohmann::json& simulation_settings) {
    // One placed antenna is enough to show that the settings were filled in, so this check then
    // stays silent.
    if (arm_given(antenna_arm_m(simulation_settings, 1)) ||
        arm_given(antenna_arm_m(simulation_settings, 2)))
        return false;
    const double length = separation.length_m();
    // At 1.2 m apart, a sigma of 0.02 m asks for 0.1 m and the separation is told; a sigma of 0.3
    // m asks for 1.5 m and it is not.
    return separation.epochs >= least_separation_epochs && length > least_separation_m &&
           length > separation_sigmas_told * separation.sigma_m;
}

std::optional<std::string> arms_left_at_zero_warning(const AntennaSeparation& separation,
                                                     const nlohmann::json& simulation_settings) {
    if (!arms_left_at_zero_by_separation(separation, simulation_settings)) return std::nullopt;
    // The two components keep their signs, so a negative length "ahead" means that antenna 1 is
    // behind antenna 2.
    return "the antennas' lever arms are left at zero in the settings, but GNSS receivers 1 and "
           "2 stand " +
           arm_metres(separation.length_m()) + " apart (antenna 1 " +
           arm_metres(separation.forward_m) + " ahead of antenna 2 and " +
           arm_metres(separation.right_m) + " to its right, over " +
           std::to_string(separation.epochs) +
           " epochs at speed): two antennas cannot sit at one point, and every build puts its "
           "positions at the antennas, off by their arms: the position, velocity and attitude "
           "outputs are flagged invalid for the whole run; set the antennas' lever arms "
           "(\"Sensor Configuration\", \"GNSS Antenna 1\" and \"GNSS Antenna 2\", forward, "
           "right, down, m)";
}

}  // namespace runner
