#include "runner/filter_comeback.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/navigation/agreement_span.h"

namespace runner {

namespace {

using Vec = std::array<double, 3>;

constexpr double earth_radius_m = 6378137.0;
constexpr double deg = 3.14159265358979323846 / 180.0;
// A receiver solution is paired with the filter output within this time of it (outputs come
// every 0.01-0.2 s on the builds' step grid).
constexpr double pairing_s = 0.06;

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

using Residual = Navigation::AgreementResidual;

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
        const std::optional<Residual> p = pairing.position(t, r);
        const std::optional<Residual> v =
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
