#include "runner/imu_mounting_check.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "runner/receiver_speed.h"

namespace runner {

namespace {

constexpr double gravity_m_s2 = 9.80665;
constexpr double least_judged_speed_m_s = 3.0;
constexpr double least_judged_acceleration_m_s2 = 0.5;

struct Horizontal {
    double x = 0.0, y = 0.0;
};

// The IMU's mean horizontal specific force over [t0_s, t1_s] (m/s²), nothing without samples.
class ImuForces {
  public:
    // From the scaled accelerations (g), or from the velocity increments (g·s) over the time
    // since the sample before where a recording holds only those.
    ImuForces(const ZEB_Data& in, double from_s, double to_s) {
        for (const auto& [t, a] : in.scaled_accel.samples) {
            if (t >= from_s && t <= to_s) add(t, a.scaled_accel[0], a.scaled_accel[1]);
        }
        if (!time_.empty()) return;
        const auto& increments = in.delta_velocity.samples;
        for (std::size_t i = 1; i < increments.size(); ++i) {
            const auto& [t, d] = increments[i];
            const double dt = t - increments[i - 1].first;
            if (t < from_s || t > to_s || !(dt > 0.0)) continue;
            add(t, d.delta_velocity[0] / dt, d.delta_velocity[1] / dt);
        }
    }
    std::optional<Horizontal> mean(double t0_s, double t1_s) const {
        const auto first = std::lower_bound(time_.begin(), time_.end(), t0_s);
        const auto last = std::upper_bound(time_.begin(), time_.end(), t1_s);
        if (last - first < 2) return std::nullopt;
        const std::size_t i = static_cast<std::size_t>(first - time_.begin());
        const std::size_t j = static_cast<std::size_t>(last - time_.begin()) - 1;
        const double n = static_cast<double>(j - i + 1);
        const double before_x = i == 0 ? 0.0 : sum_x_[i - 1];
        const double before_y = i == 0 ? 0.0 : sum_y_[i - 1];
        return Horizontal{(sum_x_[j] - before_x) / n * gravity_m_s2,
                          (sum_y_[j] - before_y) / n * gravity_m_s2};
    }

  private:
    std::vector<double> time_, sum_x_, sum_y_;

    void add(double t, double x_g, double y_g) {
        if (!std::isfinite(x_g) || !std::isfinite(y_g)) return;
        time_.push_back(t);
        sum_x_.push_back((sum_x_.empty() ? 0.0 : sum_x_.back()) + x_g);
        sum_y_.push_back((sum_y_.empty() ? 0.0 : sum_y_.back()) + y_g);
    }
};

// The vehicle's acceleration between two velocities, along its track and across it (right).
Horizontal along_and_across(const zeb::data_gnss::VelNed& a, const zeb::data_gnss::VelNed& b,
                            double dt_s) {
    const double course = std::atan2(double(a.v[1]) + b.v[1], double(a.v[0]) + b.v[0]);
    const double north = (double(b.v[0]) - a.v[0]) / dt_s;
    const double east = (double(b.v[1]) - a.v[1]) / dt_s;
    return {north * std::cos(course) + east * std::sin(course),
            -north * std::sin(course) + east * std::cos(course)};
}

// A vehicle backs slowly: whether a pair lies half a turn from the others needs no tenth of a
// degree, and its course keeps within 3 deg at 1 m/s and its change within 15 deg at 0.3 m/s^2.
constexpr double least_backing_speed_m_s = 1.0;
constexpr double least_backing_acceleration_m_s2 = 0.3;

bool usable_at_speed(const zeb::data_gnss::VelNed& v, double least_m_s) {
    return usable_receiver_velocity(v) && std::hypot(v.v[0], v.v[1]) >= least_m_s;
}

// One pair of epochs: the vehicle's acceleration along and across its track and the IMU's mean
// horizontal specific force between them.
struct AcceleratingPair {
    Horizontal vehicle, imu;
    double angle_rad() const {
        return std::atan2(vehicle.x * imu.y - vehicle.y * imu.x,
                          vehicle.x * imu.x + vehicle.y * imu.y);
    }
};

std::vector<AcceleratingPair> accelerating_pairs(const ZEB_Data& in, double start_s, double stop_s,
                                                 double least_m_s, double least_m_s2) {
    const ImuForces forces(in, start_s, stop_s);
    const auto& samples = in.gnss_vel_ned[0].samples;
    std::vector<AcceleratingPair> pairs;
    std::size_t k = 0;
    for (std::size_t i = 0; i < samples.size(); i = std::max(i + 1, k)) {
        const auto& [t0, a] = samples[i];
        if (t0 < start_s || !usable_at_speed(a, least_m_s)) continue;
        k = i + 1;
        while (k < samples.size() && samples[k].first < t0 + 0.95) ++k;
        if (k >= samples.size() || samples[k].first > std::min(t0 + 1.05, stop_s)) continue;
        const auto& [t1, b] = samples[k];
        if (!usable_at_speed(b, least_m_s)) continue;
        const Horizontal v = along_and_across(a, b, t1 - t0);
        if (std::hypot(v.x, v.y) < least_m_s2) continue;
        if (const std::optional<Horizontal> f = forces.mean(t0, t1)) pairs.push_back({v, *f});
    }
    return pairs;
}

// The forward axis most pairs show (the angle from the vehicle's accelerations to the IMU's,
// rad) and how many pairs lie half a turn from it: the axis's doubled angle is the weighted mean
// of the pairs' doubled angles.
struct ForwardAxis {
    double angle_rad = 0.0;
    std::size_t against = 0;
};

ForwardAxis forward_axis(const std::vector<AcceleratingPair>& pairs) {
    double c2 = 0.0, s2 = 0.0;
    for (const AcceleratingPair& p : pairs) {
        const double w = std::hypot(p.vehicle.x, p.vehicle.y) * std::hypot(p.imu.x, p.imu.y);
        c2 += w * std::cos(2.0 * p.angle_rad());
        s2 += w * std::sin(2.0 * p.angle_rad());
    }
    ForwardAxis axis{0.5 * std::atan2(s2, c2), 0};
    for (const AcceleratingPair& p : pairs)
        if (std::cos(p.angle_rad() - axis.angle_rad) < 0.0) ++axis.against;
    if (2 * axis.against > pairs.size()) {
        axis.angle_rad += std::numbers::pi;
        axis.against = pairs.size() - axis.against;
    }
    return axis;
}

}  // namespace

ImuYawInVehicle imu_yaw_in_vehicle(const ZEB_Data& in, double start_s, double stop_s) {
    const ForwardAxis axis = forward_axis(accelerating_pairs(
        in, start_s, stop_s, least_backing_speed_m_s, least_backing_acceleration_m_s2));
    const bool backing = axis.against >= least_backing_epochs;
    const std::vector<AcceleratingPair> pairs = accelerating_pairs(
        in, start_s, stop_s, least_judged_speed_m_s, least_judged_acceleration_m_s2);
    ImuYawInVehicle found;
    found.epochs = pairs.size();
    found.backing_epochs = backing ? axis.against : 0;
    double dot = 0.0, cross = 0.0, vehicle = 0.0, imu = 0.0;
    for (const AcceleratingPair& p : pairs) {
        // The backing vehicle's track points against its forward axis.
        const bool backs = backing && std::cos(p.angle_rad() - axis.angle_rad) < 0.0;
        const double sign = backs ? -1.0 : 1.0;
        const Horizontal v{sign * p.vehicle.x, sign * p.vehicle.y};
        dot += v.x * p.imu.x + v.y * p.imu.y;
        cross += v.x * p.imu.y - v.y * p.imu.x;
        vehicle += v.x * v.x + v.y * v.y;
        imu += p.imu.x * p.imu.x + p.imu.y * p.imu.y;
    }
    if (found.epochs < least_accelerating_epochs || !(vehicle > 0.0 && imu > 0.0)) return found;
    found.judged = std::hypot(dot, cross) / std::sqrt(vehicle * imu) >= least_explained_share;
    // The forces are the vehicle's turned back by the IMU's yaw.
    found.yaw_deg = -std::atan2(cross, dot) * 180.0 / std::numbers::pi;
    if (found.yaw_deg <= -180.0) found.yaw_deg += 360.0;
    return found;
}

}  // namespace runner
