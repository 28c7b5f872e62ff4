/*
 * Computes what is left of a receiver's position or velocity once the filter's output, moved to
 * that receiver's antenna, is taken from it. The settings give the lever arm, which the paired
 * output's roll, pitch and yaw turn into north, east, down. The output is chosen by time in one of
 * three pairings, and for a position it is carried over the time offset at the filter's velocity.
 * An output lacking a needed partner yields no residual rather than a guessed one. The lookups are
 * binary searches, so the series must be sorted by time.
 */
#include "runner/antenna_residuals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace runner {

namespace {

constexpr double earth_radius_m = 6378137.0;
constexpr double deg = 3.14159265358979323846 / 180.0;

// The output sample at or nearest `t`, when it is valid and within the pairing time.
template <class T>
const std::pair<double, T>* output_near(const Timeseries<T>& series, double t) {
    const auto& s = series.samples;
    const auto after = std::lower_bound(s.begin(), s.end(), t,
                                        [](const auto& x, double key) { return x.first < key; });
    const std::pair<double, T>* best = nullptr;
    if (after != s.end()) best = &*after;
    if (after != s.begin()) {
        const auto* before = &*(after - 1);
        // The strict comparison gives a tie to the later sample. For t = 10.04 between outputs at
        // 10.00 and 10.10, the earlier one wins, 0.04 s against 0.06 s.
        if (best == nullptr || t - before->first < best->first - t) best = before;
    }
    // Validity is tested on the nearest sample alone: where it has no flag set, the other
    // neighbour is not tried.
    if (best == nullptr || std::fabs(best->first - t) > FilterAtAntenna::pairing_s ||
        best->second.valid_flags == 0)
        return nullptr;
    return best;
}

// The last output sample before `t`, at most FilterAtAntenna::before_s before it; valid, unless
// `flagged_too`.
template <class T>
const std::pair<double, T>* output_before(const Timeseries<T>& series, double t,
                                          bool flagged_too = false) {
    const auto& s = series.samples;
    // The microsecond taken off keeps an output stamped at `t` itself from counting as before it.
    // velocity_at relies on this when it passes an output's own time to get the one preceding it.
    const auto after = std::lower_bound(s.begin(), s.end(), t - 1e-6,
                                        [](const auto& x, double key) { return x.first < key; });
    if (after == s.begin()) return nullptr;
    const auto* before = &*(after - 1);
    if (t - before->first > FilterAtAntenna::before_s ||
        (before->second.valid_flags == 0 && !flagged_too))
        return nullptr;
    return before;
}

// The lever arm turned into north, east, down by an output's roll, pitch and yaw.
NedVector arm_ned(const zeb::data_filter::EulerAngles& a, const NedVector& arm) {
    const double cr = std::cos(a.roll), sr = std::sin(a.roll);
    const double cp = std::cos(a.pitch), sp = std::sin(a.pitch);
    const double cy = std::cos(a.yaw), sy = std::sin(a.yaw);
    // The turn is yaw, then pitch, then roll, with the angles in radians. At a yaw of 90 deg,
    // level, an arm 1 m forward comes out 1 m east; a level arm keeps its third number, so -1.40
    // stays 1.40 m above the IMU.
    const double m[3][3] = {{cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy},
                            {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy},
                            {-sp, sr * cp, cr * cp}};
    NedVector v{};
    for (int i = 0; i < 3; ++i) v[i] = m[i][0] * arm[0] + m[i][1] * arm[1] + m[i][2] * arm[2];
    return v;
}

}  // namespace

NedVector antenna_arm_m(const nlohmann::json& simulation_settings, int receiver) {
    NedVector arm{};
    if (!simulation_settings.is_object()) return arm;
    const auto sensor = simulation_settings.find("Sensor Configuration");
    if (sensor == simulation_settings.end() || !sensor->is_object()) return arm;
    const auto given = sensor->find("GNSS Antenna " + std::to_string(receiver));
    if (given == sensor->end() || !given->is_array() || given->size() != 3) return arm;
    // An entry that is not a number leaves just its own axis at zero. A missing section or a list
    // of another length leaves the whole arm at zero, which arm_given reads as not placed.
    for (std::size_t i = 0; i < 3; ++i)
        if ((*given)[i].is_number()) arm[i] = (*given)[i].get<double>();
    return arm;
}

bool arm_given(const NedVector& arm) { return arm[0] != 0.0 || arm[1] != 0.0 || arm[2] != 0.0; }

std::string arm_metres(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f m", value);
    return text;
}

template <class T>
const std::pair<double, T>* FilterAtAntenna::paired(const Timeseries<T>& series, double t) const {
    if (pairing_ == Pairing::nearest) return output_near(series, t);
    return output_before(series, t, pairing_ == Pairing::before_flagged_too);
}

// The filter's velocity carried to `t` from the output paired with it, by the change over the
// output before that where the pairing looks back (its outputs lie up to 0.15 s before).
NedVector FilterAtAntenna::velocity_at(double t) const {
    const auto* v = paired(out_.filter_velocity_ned, t);
    // The zero returned here cannot be told from a vehicle at rest, so both callers look for a
    // velocity at the solution's time before they use this one.
    if (v == nullptr) return {};
    NedVector at = {v->second.north, v->second.east, v->second.down};
    if (pairing_ == Pairing::nearest) return at;
    const auto* earlier = output_before(out_.filter_velocity_ned, v->first,
                                        pairing_ == Pairing::before_flagged_too);
    if (earlier == nullptr || !(v->first > earlier->first)) return at;
    // Extrapolates in a straight line. With 20.8 m/s at 9.90 s and 20.0 m/s at 10.00 s, asking for
    // 10.05 s gives a share of 0.5 and 19.6 m/s. The test above keeps the divisor above zero.
    const double share = (t - v->first) / (v->first - earlier->first);
    at[0] += share * (v->second.north - earlier->second.north);
    at[1] += share * (v->second.east - earlier->second.east);
    at[2] += share * (v->second.down - earlier->second.down);
    return at;
}

std::optional<AntennaResidual> FilterAtAntenna::position(double t,
                                                         const zeb::data_gnss::PosLlh& r) const {
    // Position, uncertainty and attitude are looked up separately, and lacking one of them ends
    // the comparison. Velocity is optional: without it the output is compared where it stands,
    // uncarried.
    const auto* p = paired(out_.filter_position_llh, t);
    const auto* sd = paired(out_.filter_position_llh_uncertainty, t);
    const auto* a = paired(out_.filter_euler_angles, t);
    if (p == nullptr || sd == nullptr || a == nullptr) return std::nullopt;
    NedVector moved{};
    if (paired(out_.filter_velocity_ned, t) != nullptr) {
        // Carried at the velocity halfway between the output and the solution: an output up to
        // 0.15 s before it, of a vehicle braking hard, is a few centimetres off otherwise.
        const double dt = t - p->first;
        // Under steady braking the velocity at mid-interval is the mean over it: 19.6 m/s over 0.1
        // s moves the position 1.96 m, where the output's own 20.0 m/s would give 2.00 m. With the
        // nearest output dt may be negative, which carries the position back.
        const NedVector v = velocity_at(pairing_ != Pairing::nearest ? p->first + dt / 2 : t);
        moved = {v[0] * dt, v[1] * dt, v[2] * dt};
    }
    const NedVector arm = arm_ned(a->second, antenna_m_);
    const double lat = p->second.latitude * deg;
    // The remainder brings a longitude difference across the 180 deg meridian back to a small one:
    // -179.9999 less 179.9999 becomes 0.0002 deg. Heights grow upward, so the third line takes the
    // receiver's from the filter's to get down: 100.0 less 101.4 m is -1.4 m, which an arm of -1.4
    // m cancels.
    const NedVector residual = {
        (r.latitude - p->second.latitude) * deg * earth_radius_m - arm[0] - moved[0],
        std::remainder(r.longitude - p->second.longitude, 360.0) * deg * earth_radius_m *
                std::cos(lat) -
            arm[1] - moved[1],
        (p->second.ellipsoid_height - r.ellipsoid_height) - arm[2] - moved[2]};
    // Brings the position uncertainty to one sigma, so 0.6 m output at two sigmas becomes 0.3 m.
    // It must not be zero. The velocity uncertainty below is used as output, undivided.
    const double k = position_sigmas_;
    const NedVector filter_sigma = {sd->second.north / k, sd->second.east / k, sd->second.down / k};
    const NedVector receiver_sigma = {r.horizontal_accuracy, r.horizontal_accuracy,
                                      r.vertical_accuracy};
    return AntennaResidual{residual, filter_sigma, receiver_sigma};
}

std::optional<AntennaResidual> FilterAtAntenna::velocity(double t,
                                                         const zeb::data_gnss::VelNed& r) const {
    const auto* v = paired(out_.filter_velocity_ned, t);
    const auto* sd = paired(out_.filter_velocity_ned_uncertainty, t);
    const auto* a = paired(out_.filter_euler_angles, t);
    if (v == nullptr || sd == nullptr || a == nullptr) return std::nullopt;
    const NedVector lever = lever_velocity(*a);
    const NedVector filter = velocity_at(t);
    // A turning vehicle's antenna moves about the IMU, so that motion is taken off along with the
    // filter's velocity; otherwise turns would show up as residuals.
    const NedVector residual = {r.v.x - filter[0] - lever[0], r.v.y - filter[1] - lever[1],
                                r.v.z - filter[2] - lever[2]};
    const NedVector filter_sigma = {sd->second.north, sd->second.east, sd->second.down};
    const NedVector receiver_sigma = {r.speed_accuracy, r.speed_accuracy, r.speed_accuracy};
    return AntennaResidual{residual, filter_sigma, receiver_sigma};
}

// The antenna's velocity about the IMU: the change of the turned lever arm between the outputs
// on either side of `a`.
NedVector FilterAtAntenna::lever_velocity(
    const std::pair<double, zeb::data_filter::EulerAngles>& a) const {
    const auto& s = out_.filter_euler_angles.samples;
    const auto it = std::lower_bound(s.begin(), s.end(), a.first,
                                     [](const auto& x, double key) { return x.first < key; });
    // The first and last outputs lack a neighbour on one side, so no lever velocity is taken off
    // there.
    if (it == s.begin() || it == s.end() || it + 1 == s.end()) return {};
    const auto& before = *(it - 1);
    const auto& after = *(it + 1);
    const double dt = after.first - before.first;
    // The limit is 0.24 s: outputs 0.1 s apart span 0.2 s and pass, while one dropped output makes
    // it 0.3 s and gives zero, since the turn across such a gap is poorly known.
    if (!(dt > 0.0) || dt > 4 * pairing_s) return {};
    // Differencing the turned arm needs no gyro rates. An arm 2 m forward on a vehicle yawing at
    // 0.5 rad/s gives about 1 m/s to the right.
    const NedVector p0 = arm_ned(before.second, antenna_m_);
    const NedVector p1 = arm_ned(after.second, antenna_m_);
    return {(p1[0] - p0[0]) / dt, (p1[1] - p0[1]) / dt, (p1[2] - p0[2]) / dt};
}

}  // namespace runner
