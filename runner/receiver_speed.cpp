/*
 * Takes a vehicle's motion at a given time from the recorded velocities of its receivers. The
 * receivers are tried in index order, and the first with a usable velocity in the window gives the
 * whole answer: speed, acceleration and course are never mixed between receivers. The searches
 * rely on each receiver's samples being in time order.
 */
#include "runner/receiver_speed.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

using Samples = std::vector<std::pair<double, zeb::data_gnss::VelNed>>;

constexpr double degrees_per_radian = 180.0 / 3.14159265358979323846;

// Below this speed a course over the ground is the receivers' noise.
constexpr double least_speed_with_a_course_m_s = 0.5;

double speed_of(const zeb::data_gnss::VelNed& v) {
    return std::sqrt(double(v.v.x) * v.v.x + double(v.v.y) * v.v.y + double(v.v.z) * v.v.z);
}

// Needs `first` to point at a usable sample of `samples`. Unusable samples are passed over, so the
// pair may span up to 1.5 s.
std::optional<double> acceleration_after(const Samples& samples, Samples::const_iterator first) {
    const double speed = speed_of(first->second);
    for (auto it = first + 1; it != samples.end() && it->first <= first->first + 1.5; ++it) {
        if (it->first < first->first + 0.5 || !usable_receiver_velocity(it->second)) continue;
        const auto& a = first->second.v;
        const auto& b = it->second.v;
        const double dt = it->first - first->first;
        // Too slow for a direction to project on, and the division by `speed` below could be by
        // zero, so the change of speed stands in.
        if (speed < least_speed_with_a_course_m_s) return (speed_of(it->second) - speed) / dt;
        // The velocity change projected on the first velocity's direction: from 10 to 8 m/s north
        // in 1 s gives -20 / 10 = -2 m/s².
        const double along =
            (double(b.x - a.x) * a.x + double(b.y - a.y) * a.y + double(b.z - a.z) * a.z) / speed;
        return along / dt;
    }
    return std::nullopt;
}

}  // namespace

bool usable_receiver_velocity(const zeb::data_gnss::VelNed& v) {
    return (v.valid_flags & zeb::data_gnss::VelNed::ValidFlags::velocity) != 0 &&
           std::isfinite(v.v.x) && std::isfinite(v.v.y) && std::isfinite(v.v.z);
}

std::optional<ReceiverSpeed> receiver_speed_at(const ZEB_Data& in, double time_s) {
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        const Samples& samples = in.gnss_vel_ned[r].samples;
        auto it = std::lower_bound(samples.begin(), samples.end(), time_s,
                                   [](const auto& s, double t) { return s.first < t; });
        for (; it != samples.end() && it->first <= time_s + 1.0; ++it) {
            if (!usable_receiver_velocity(it->second)) continue;
            ReceiverSpeed seen{r + 1, speed_of(it->second), acceleration_after(samples, it), {}};
            if (seen.speed_m_s >= least_speed_with_a_course_m_s) {
                const double course =
                    std::atan2(double(it->second.v.y), double(it->second.v.x)) * degrees_per_radian;
                // atan2 gives -180 to 180, so due west, -90, becomes 270.
                seen.course_deg = course < 0.0 ? course + 360.0 : course;
            }
            return seen;
        }
    }
    return std::nullopt;
}

}  // namespace runner
