#include "runner/gap_yaw_jump.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/wrapped_angle.h"

namespace runner {

namespace {

constexpr double pi = 3.14159265358979323846;

// The gyros' yaw, summed from the first rotation sample on: z rotations, the IMU taken as level
// (a lean of a few degrees in a turn changes the sum by a fraction of a percent).
class GyroYaw {
  public:
    GyroYaw(const ZEB_Data& in, double from_s, double to_s) {
        double sum = 0.0;
        for (const auto& [t, s] : in.delta_theta.samples) {
            if (t < from_s) continue;
            if (t > to_s) break;
            sum += s.delta_theta.z;
            times_.push_back(t);
            sums_.push_back(sum);
        }
    }
    bool empty() const { return times_.empty(); }
    // The sum at `t`, between the samples either side of it (a sample holds the turn up to its
    // time: in a turn of 19 deg/s a sample's 10 ms are 0.19 deg), and the rate there.
    double at(double t) const {
        const std::size_t i = index(t);
        if (i + 1 >= times_.size() || times_[i] >= t) return sums_[i];
        const double f = (t - times_[i]) / (times_[i + 1] - times_[i]);
        return sums_[i] + f * (sums_[i + 1] - sums_[i]);
    }
    double rate(double t) const {
        const std::size_t i = index(t);
        if (i == 0) return 0.0;
        return (sums_[i] - sums_[i - 1]) / (times_[i] - times_[i - 1]);
    }

  private:
    std::size_t index(double t) const {
        const auto it = std::upper_bound(times_.begin(), times_.end(), t);
        return it == times_.begin() ? 0 : static_cast<std::size_t>(it - times_.begin() - 1);
    }
    std::vector<double> times_, sums_;
};

// Receiver 1's course at the IMU less the gyros' yaw, over one side of the gap.
struct SideMean {
    double mean_rad = 0.0;
    double sigma_rad = 0.0;
    int epochs = 0;
};

SideMean side_mean(const ZEB_Data& in, const GyroYaw& gyro, double from_s, double to_s,
                   const std::array<double, 3>& antenna_m) {
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    std::vector<double> values, variances;
    for (const auto& [t, v] : in.gnss_vel_ned[0].samples) {
        if (t < from_s || (v.valid_flags & VelFlags::velocity) == 0) continue;
        if (t > to_s) break;
        const double course = std::atan2(v.v.y, v.v.x);
        // The antenna's velocity about the IMU in the turn, its arm turned by the course.
        const double rate = gyro.rate(t);
        const double c = std::cos(course), s = std::sin(course);
        const double arm_n = c * antenna_m[0] - s * antenna_m[1];
        const double arm_e = s * antenna_m[0] + c * antenna_m[1];
        const double north = v.v.x + rate * arm_e, east = v.v.y - rate * arm_n;
        const double speed = std::hypot(north, east);
        if (!(speed >= course_speed_m_s)) continue;
        const double accuracy =
            v.speed_accuracy > 0.0f ? v.speed_accuracy : unclaimed_speed_accuracy_m_s;
        values.push_back(std::atan2(east, north) - gyro.at(t));
        variances.push_back((accuracy / speed) * (accuracy / speed));
    }
    SideMean side;
    side.epochs = static_cast<int>(values.size());
    if (values.empty()) return side;
    const double n = static_cast<double>(values.size());
    double mean = 0.0, variance = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        mean += wrapped_rad(values[i] - values.front()) / n;
        variance += variances[i] / n;
    }
    side.mean_rad = values.front() + mean;
    side.sigma_rad = std::sqrt(variance / n);
    return side;
}

// The first velocity solution of receiver 1 at speed after `t_s`: where the receivers are back,
// at once or after a stretch without them.
std::optional<double> first_course_after(const ZEB_Data& in, double t_s) {
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    for (const auto& [t, v] : in.gnss_vel_ned[0].samples) {
        if (t <= t_s || (v.valid_flags & VelFlags::velocity) == 0) continue;
        if (std::hypot(v.v.x, v.v.y) >= course_speed_m_s) return t;
    }
    return std::nullopt;
}

}  // namespace

std::optional<GapYawJump> gap_yaw_jump(const ZEB_Data& in, const SensorGap& gap,
                                       const std::array<double, 3>& antenna_m) {
    const std::optional<double> back_s = first_course_after(in, gap.to_s);
    if (!back_s) return std::nullopt;
    const double from_s = gap.from_s - course_span_each_side_s;
    const double to_s = *back_s + course_span_each_side_s;
    const GyroYaw gyro(in, from_s - 1.0, to_s);
    if (gyro.empty()) return std::nullopt;
    const SideMean before = side_mean(in, gyro, from_s, gap.from_s, antenna_m);
    const SideMean after = side_mean(in, gyro, *back_s, to_s, antenna_m);
    if (before.epochs < course_epochs_each_side || after.epochs < course_epochs_each_side)
        return std::nullopt;
    return GapYawJump{wrapped_rad(after.mean_rad - before.mean_rad),
                      std::hypot(before.sigma_rad, after.sigma_rad)};
}

std::optional<double> yaw_sigma_after(const ZEB_Data& out, double t_s) {
    const auto& s = out.filter_euler_angles_uncertainty.samples;
    const auto it = std::lower_bound(s.begin(), s.end(), t_s,
                                     [](const auto& x, double key) { return x.first < key; });
    if (it == s.end()) return std::nullopt;
    return static_cast<double>(it->second.yaw);
}

bool yaw_left_off(const GapYawJump& jump, double filter_yaw_sigma_rad) {
    constexpr double sigmas = 3.0;
    return std::fabs(jump.jump_rad) > least_yaw_left_off_rad &&
           std::fabs(jump.jump_rad) > sigmas * std::hypot(jump.sigma_rad, filter_yaw_sigma_rad);
}

}  // namespace runner
