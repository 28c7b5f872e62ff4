#include "runner/outgrown_claims.h"

#include <algorithm>
#include <cmath>

#include "runner/filter_error_seen.h"

namespace runner {

namespace {

constexpr double gravity_m_s2 = 9.80665;

template <class T>
const T* at_or_before(const Timeseries<T>& series, double t) {
    const auto& s = series.samples;
    const auto it = std::upper_bound(s.begin(), s.end(), t,
                                     [](double key, const auto& x) { return key < x.first; });
    return it == s.begin() ? nullptr : &std::prev(it)->second;
}

bool positive(double x) { return x > 0.0 && std::isfinite(x); }

// The sigmas the error present at the outage's start has grown to `elapsed_s` on: a position
// drifts on the velocity's error and on the tilt's through the velocity, and across the track by
// the yaw's; a velocity drifts on the tilt's.
FilterSigmas carried(const FilterSigmas& s, double elapsed_s) {
    const double dt = elapsed_s;
    const double tilt_velocity = gravity_m_s2 * s.tilt_rad * dt;
    const double tilt_position = gravity_m_s2 * s.tilt_rad * dt * dt / 2;
    const double yaw_position = s.speed_m_s * s.yaw_rad * dt;
    FilterSigmas c = s;
    for (int i = 0; i < 3; ++i) {
        const bool level = i < 2;
        c.position_m[i] =
            s.position_m[i] + s.velocity_m_s[i] * dt + (level ? tilt_position + yaw_position : 0.0);
        c.velocity_m_s[i] = s.velocity_m_s[i] + (level ? tilt_velocity : 0.0);
    }
    return c;
}

}  // namespace

std::optional<FilterSigmas> filter_sigmas_at(const ZEB_Data& out, double t,
                                             double position_sigmas) {
    const auto* p = at_or_before(out.filter_position_llh_uncertainty, t);
    const auto* v = at_or_before(out.filter_velocity_ned_uncertainty, t);
    const auto* a = at_or_before(out.filter_euler_angles_uncertainty, t);
    const auto* speed = at_or_before(out.filter_velocity_ned, t);
    if (p == nullptr || v == nullptr || a == nullptr || speed == nullptr) return std::nullopt;
    FilterSigmas s;
    s.position_m = {p->north / position_sigmas, p->east / position_sigmas,
                    p->down / position_sigmas};
    s.velocity_m_s = {v->north, v->east, v->down};
    s.tilt_rad = std::max(a->roll, a->pitch);
    s.yaw_rad = a->yaw;
    s.speed_m_s = std::hypot(speed->north, speed->east);
    for (int i = 0; i < 3; ++i)
        if (!positive(s.position_m[i]) || !positive(s.velocity_m_s[i])) return std::nullopt;
    if (!positive(s.tilt_rad) || !std::isfinite(s.yaw_rad) || !std::isfinite(s.speed_m_s))
        return std::nullopt;
    return s;
}

bool outgrows_claims(const FilterSigmas& start, const FilterSigmas& now, double elapsed_s,
                     double claims_ratio, bool positions) {
    // The carried error at claims_ratio of the carried sigma c, and the rest honest
    // (now² - c²), within the limit L of now: now² >= (R² - 1) / (L² - 1) c².
    const double limit = filter_error_ratio_limit;
    const double factor = std::max(0.0, claims_ratio * claims_ratio - 1.0) / (limit * limit - 1.0);
    const FilterSigmas c = carried(start, elapsed_s);
    const NedVector& carried_sigma = positions ? c.position_m : c.velocity_m_s;
    const NedVector& sigma = positions ? now.position_m : now.velocity_m_s;
    for (int i = 0; i < 3; ++i)
        if (!(sigma[i] * sigma[i] >= factor * carried_sigma[i] * carried_sigma[i])) return false;
    return true;
}

}  // namespace runner
