#include "runner/imu_axis_integral.h"

#include <algorithm>
#include <cmath>

#include "sim/navigation/geodesy.h"

namespace runner {

namespace {

template <class Series, class Value>
std::vector<std::pair<double, double>> axis_samples(const Series& series, double from_s,
                                                    double to_s, const Value& value) {
    std::vector<std::pair<double, double>> samples;
    for (const auto& [t, s] : series.samples)
        if (t >= from_s && t <= to_s) samples.emplace_back(t, value(s));
    return samples;
}

}  // namespace

ImuAxisIntegral::ImuAxisIntegral(const std::vector<std::pair<double, double>>& samples) {
    double last_value = 0.0;
    for (const auto& [t, value] : samples) {
        if (!std::isfinite(value)) continue;
        if (!time_.empty())
            integral_.push_back(integral_.back() + 0.5 * (value + last_value) * (t - time_.back()));
        else
            integral_.push_back(0.0);
        time_.push_back(t);
        last_value = value;
    }
    cut_stretches();
}

double ImuAxisIntegral::interpolated(const std::vector<double>& v, double t) const {
    const std::size_t i =
        std::max<std::size_t>(1, std::min<std::size_t>(first_later(t), time_.size() - 1));
    const double w = (t - time_[i - 1]) / (time_[i] - time_[i - 1]);
    return v[i - 1] + w * (v[i] - v[i - 1]);
}

// The index of the first sample later than `t`, as std::upper_bound over all samples gives it.
// The samples are cut into stretches of a few samples' time, each knowing where its search ends,
// so a search runs over a few samples; the bounds are checked, and a time the stretches do not
// place is searched over all samples.
std::size_t ImuAxisIntegral::first_later(double t) const {
    const double place = (t - time_.front()) / stretch_s_;
    if (place >= 0.0 && place + 1.0 < static_cast<double>(stretch_ends_.size())) {
        const auto k = static_cast<std::size_t>(place);
        const std::size_t from = stretch_ends_[k], to = stretch_ends_[k + 1];
        if ((from == 0 || time_[from - 1] <= t) && (to == time_.size() || time_[to] > t))
            return static_cast<std::size_t>(
                std::upper_bound(time_.begin() + static_cast<std::ptrdiff_t>(from),
                                 time_.begin() + static_cast<std::ptrdiff_t>(to), t) -
                time_.begin());
    }
    return static_cast<std::size_t>(std::upper_bound(time_.begin(), time_.end(), t) -
                                    time_.begin());
}

// Where the search for a time ends at each stretch's start: the first sample later.
void ImuAxisIntegral::cut_stretches() {
    constexpr double samples_a_stretch = 4.0;
    if (time_.size() < 2 || !(time_.back() > time_.front())) return;
    const double span_s = time_.back() - time_.front();
    stretch_s_ = samples_a_stretch * span_s / static_cast<double>(time_.size() - 1);
    const auto stretches = static_cast<std::size_t>(span_s / stretch_s_) + 2;
    std::size_t later = 0;
    for (std::size_t k = 0; k <= stretches; ++k) {
        const double start_s = time_.front() + static_cast<double>(k) * stretch_s_;
        while (later < time_.size() && time_[later] <= start_s) ++later;
        stretch_ends_.push_back(later);
    }
}

ImuAxisIntegral gyro_z_integral(const ZEB_Data& in, double from_s, double to_s) {
    return ImuAxisIntegral(axis_samples(in.scaled_gyro, from_s, to_s,
                                        [](const auto& g) { return double(g.scaled_gyro[2]); }));
}

ImuAxisIntegral accel_integral(const ZEB_Data& in, std::size_t axis, double from_s, double to_s) {
    return ImuAxisIntegral(axis_samples(in.scaled_accel, from_s, to_s, [axis](const auto& a) {
        return Navigation::standard_gravity_m_per_s2 * double(a.scaled_accel[axis]);
    }));
}

}  // namespace runner
