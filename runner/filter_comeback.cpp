#include "runner/filter_comeback.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace runner {

namespace {

using Vec = std::array<double, 3>;

constexpr double earth_radius_m = 6378137.0;
constexpr double deg = 3.14159265358979323846 / 180.0;
// A receiver solution is paired with the filter output within this time of it (outputs come
// every 0.01-0.2 s on the builds' step grid).
constexpr double pairing_s = 0.06;
constexpr double sigmas = 3.0;

// The output sample at or nearest `t`, when it is valid and within pairing_s.
template <class T>
const std::pair<double, T>* output_near(const Timeseries<T>& series, double t) {
    const auto& s = series.samples;
    const auto after = std::lower_bound(s.begin(), s.end(), t,
                                        [](const auto& x, double key) { return x.first < key; });
    const std::pair<double, T>* best = nullptr;
    if (after != s.end()) best = &*after;
    if (after != s.begin()) {
        const auto* before = &*(after - 1);
        if (best == nullptr || t - before->first < best->first - t) best = before;
    }
    if (best == nullptr || std::fabs(best->first - t) > pairing_s || best->second.valid_flags == 0)
        return nullptr;
    return best;
}

// The lever arm turned into north, east, down by an output's roll, pitch and yaw.
Vec arm_ned(const zeb::data_filter::EulerAngles& a, const Vec& arm) {
    const double cr = std::cos(a.roll), sr = std::sin(a.roll);
    const double cp = std::cos(a.pitch), sp = std::sin(a.pitch);
    const double cy = std::cos(a.yaw), sy = std::sin(a.yaw);
    const double m[3][3] = {{cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy},
                            {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy},
                            {-sp, sr * cp, cr * cp}};
    Vec v{};
    for (int i = 0; i < 3; ++i) v[i] = m[i][0] * arm[0] + m[i][1] * arm[1] + m[i][2] * arm[2];
    return v;
}

// One solution held against the filter: the residual (solution minus the filter's output moved
// to the antenna) and both sigmas, on north, east and down.
struct Residual {
    Vec value{}, filter_sigma{}, receiver_sigma{};

    bool within_combined_sigmas() const {
        for (int i = 0; i < 3; ++i) {
            const double c = std::hypot(filter_sigma[i], receiver_sigma[i]);
            if (!(std::fabs(value[i]) <= sigmas * c)) return false;
        }
        return true;
    }
};

// Whether the residuals' mean on each axis lies within three sigmas of that mean: the filter's
// own sigma, and the receiver's shrunk by the count. A filter off by several of its own sigmas
// can keep each solution within the receiver's wider ones; the mean of a span shows it.
bool mean_within_sigmas(const std::vector<Residual>& span) {
    const double n = static_cast<double>(span.size());
    for (int i = 0; i < 3; ++i) {
        double mean = 0.0, filter_variance = 0.0, receiver_variance = 0.0;
        for (const Residual& r : span) {
            mean += r.value[i] / n;
            filter_variance += r.filter_sigma[i] * r.filter_sigma[i] / n;
            receiver_variance += r.receiver_sigma[i] * r.receiver_sigma[i] / n;
        }
        if (!(std::fabs(mean) <= sigmas * std::sqrt(filter_variance + receiver_variance / n)))
            return false;
    }
    return true;
}

class Pairing {
  public:
    Pairing(const ZEB_Data& out, const ComebackJudge& judge) : out_(out), judge_(judge) {}

    // Whether the receiver's position solution at `t` agrees with the filter; nothing when it
    // cannot be judged (no valid solution or output there).
    std::optional<Residual> position(double t, const zeb::data_gnss::PosLlh& r) const {
        const auto* p = output_near(out_.filter_position_llh, t);
        const auto* sd = output_near(out_.filter_position_llh_uncertainty, t);
        const auto* a = output_near(out_.filter_euler_angles, t);
        if (p == nullptr || sd == nullptr || a == nullptr) return std::nullopt;
        const Vec arm = arm_ned(a->second, judge_.antenna_1_m);
        const double lat = p->second.latitude * deg;
        const Vec residual = {(r.latitude - p->second.latitude) * deg * earth_radius_m - arm[0],
                              std::remainder(r.longitude - p->second.longitude, 360.0) * deg *
                                      earth_radius_m * std::cos(lat) -
                                  arm[1],
                              (p->second.ellipsoid_height - r.ellipsoid_height) - arm[2]};
        const double k = judge_.position_uncertainty_sigmas;
        const Vec filter_sigma = {sd->second.north / k, sd->second.east / k, sd->second.down / k};
        const Vec receiver_sigma = {r.horizontal_accuracy, r.horizontal_accuracy,
                                    r.vertical_accuracy};
        return Residual{residual, filter_sigma, receiver_sigma};
    }

    std::optional<Residual> velocity(double t, const zeb::data_gnss::VelNed& r) const {
        const auto* v = output_near(out_.filter_velocity_ned, t);
        const auto* sd = output_near(out_.filter_velocity_ned_uncertainty, t);
        const auto* a = output_near(out_.filter_euler_angles, t);
        if (v == nullptr || sd == nullptr || a == nullptr) return std::nullopt;
        const Vec lever = lever_velocity(*a);
        const Vec residual = {r.v.x - v->second.north - lever[0], r.v.y - v->second.east - lever[1],
                              r.v.z - v->second.down - lever[2]};
        const Vec filter_sigma = {sd->second.north, sd->second.east, sd->second.down};
        const Vec receiver_sigma = {r.speed_accuracy, r.speed_accuracy, r.speed_accuracy};
        return Residual{residual, filter_sigma, receiver_sigma};
    }

  private:
    // The antenna's velocity about the IMU: the change of the turned lever arm between the
    // outputs on either side of `a`.
    Vec lever_velocity(const std::pair<double, zeb::data_filter::EulerAngles>& a) const {
        const auto& s = out_.filter_euler_angles.samples;
        const auto it = std::lower_bound(s.begin(), s.end(), a.first,
                                         [](const auto& x, double key) { return x.first < key; });
        if (it == s.begin() || it == s.end() || it + 1 == s.end()) return {};
        const auto& before = *(it - 1);
        const auto& after = *(it + 1);
        const double dt = after.first - before.first;
        if (!(dt > 0.0) || dt > 4 * pairing_s) return {};
        const Vec p0 = arm_ned(before.second, judge_.antenna_1_m);
        const Vec p1 = arm_ned(after.second, judge_.antenna_1_m);
        return {(p1[0] - p0[0]) / dt, (p1[1] - p0[1]) / dt, (p1[2] - p0[2]) / dt};
    }

    const ZEB_Data& out_;
    const ComebackJudge& judge_;
};

}  // namespace

std::optional<double> filter_back_at(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                     const ComebackJudge& judge) {
    const Pairing pairing(out, judge);
    const auto& positions = in.gnss_pos_llh[0].samples;
    const auto& velocities = in.gnss_vel_ned[0].samples;
    using Flags = zeb::data_gnss::PosLlh::ValidFlags;
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    struct Epoch {
        double t;
        Residual position, velocity;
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
        const std::optional<Residual> p = pairing.position(t, r);
        const std::optional<Residual> v =
            velocity_there ? pairing.velocity(t, vi->second) : std::nullopt;
        // A solution the filter's outputs cannot be held against (none valid there) breaks the
        // span as a disagreement does: the filter must show itself back.
        if (!p || !v || !p->within_combined_sigmas() || !v->within_combined_sigmas()) {
            span.clear();
            continue;
        }
        span.push_back({t, *p, *v});
        while (t - span.front().t > comeback_span_s) span.erase(span.begin());
        if (t - span.front().t < comeback_span_s - 1e-6) continue;
        std::vector<Residual> positions_of_span, velocities_of_span;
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
