/*
 * Finds the spans in which the filter's yaw follows the vehicle's course rather than the heading
 * of an IMU mounted turned in the vehicle. Each valid velocity of the first receiver at sufficient
 * speed gives a course, which is compared with the filter's yaw at the nearest output. The
 * verdicts open and close spans in the order of the samples.
 */
#include "runner/turned_imu_flags.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "runner/filter_mode.h"
#include "runner/wrapped_angle.h"

namespace runner {

namespace {

// The sample of `series` nearest `t`, within half a receiver period.
template <class T>
const T* nearest(const Timeseries<T>& series, double t) {
    // The binary search needs the samples in ascending time.
    const auto& s = series.samples;
    const auto after = std::lower_bound(s.begin(), s.end(), t,
                                        [](const auto& x, double key) { return x.first < key; });
    const std::pair<double, T>* best = nullptr;
    if (after != s.end()) best = &*after;
    // The last sample before t wins only when strictly nearer; on a tie the later one stays.
    if (after != s.begin() && (best == nullptr || t - (after - 1)->first < best->first - t))
        best = &*(after - 1);
    constexpr double nearest_s = 0.25;
    if (best == nullptr || std::fabs(best->first - t) > nearest_s) return nullptr;
    return &best->second;
}

// The filter's yaw at the output nearest `t`, where it navigates on a heading (full navigation;
// before, its yaw is no heading it holds).
std::optional<double> heading_near(const ZEB_Data& out, double t) {
    // Yaw and status are separate series, so each is looked up by itself and either may be missing
    // near t.
    const auto* yaw = nearest(out.filter_euler_angles, t);
    const auto* status = nearest(out.filter_status, t);
    if (yaw == nullptr || yaw->valid_flags == 0 || status == nullptr ||
        status->filter_state != kFullNavigation)
        return std::nullopt;
    return static_cast<double>(yaw->yaw);
}

}  // namespace

std::vector<TimeSpanS> yaw_on_the_vehicles_heading(const ZEB_Data& in, const ZEB_Data& out,
                                                   double imu_yaw_in_vehicle_deg) {
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    const double turn_rad = imu_yaw_in_vehicle_deg * std::numbers::pi / 180.0;
    std::vector<TimeSpanS> spans;
    // A finite mark for "no span open": minus infinity is taken, as it is a real start when the
    // first valid epoch already opens a span.
    constexpr double none = -std::numeric_limits<double>::max();
    double open_from = none;  // where the open span starts, if one is open
    double previous_epoch_s = -std::numeric_limits<double>::infinity();
    for (const auto& [t, v] : in.gnss_vel_ned[0].samples) {
        if ((v.valid_flags & VelFlags::velocity) == 0) continue;
        const double epoch_before_s = previous_epoch_s;
        // Moved on before the speed and heading checks, so an epoch skipped by those can still be
        // the start of a span.
        previous_epoch_s = t;
        if (std::hypot(v.v.x, v.v.y) < course_speed_for_turned_imu_m_s) continue;
        const std::optional<double> yaw = heading_near(out, t);
        // Without a heading there is no verdict, and an open span stays open.
        if (!yaw) continue;
        const double course = std::atan2(v.v.y, v.v.x);
        const double off_vehicle = std::fabs(wrapped_rad(*yaw - course));
        const double off_imu = std::fabs(wrapped_rad(*yaw - course - turn_rad));
        // With the IMU turned 180 degrees, a course of 10 and a yaw of 12, the yaw is 2 off the
        // vehicle and 178 off the IMU, so it counts as on the vehicle. With no turn both are equal
        // and no span opens.
        const bool on_vehicle = off_vehicle < off_imu;
        if (on_vehicle && open_from == none) open_from = epoch_before_s;
        if (!on_vehicle && open_from != none) {
            // For epochs at 10, 11 and 12 s with only 11 on the vehicle's heading, the span is 10
            // to 12.
            spans.push_back({open_from, t});
            open_from = none;
        }
    }
    // Never seen back on the IMU's heading, so the span has no end.
    if (open_from != none) spans.push_back({open_from, std::numeric_limits<double>::infinity()});
    return spans;
}

}  // namespace runner
