#include "sim/brantel_gnss_ins/filter/imu_vibration_monitor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using Navigation::Vector3;

void set_window_length(VibrationWindow& window, std::uint64_t length) {
    Navigation::set_window_length(window, length, imu_history_capacity);
}

namespace {

bool finite(const Vector3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The sample N steps back of a history that is about to take the current sample, or zero
// while the history does not reach back that far.
Vector3 leaving_sample(const ImuHistory& history, std::uint64_t length) {
    if (history.size() < length) return Vector3(0);
    return history.at(history.size() - length);
}

}  // namespace

ImuVibrationMonitor& ImuVibrationMonitor::operator=(const ImuVibrationMonitor& other) {
    if (this == &other) return *this;
    ImuHistory* const accelerations = accel_history;
    ImuHistory* const angular_rates = gyro_history;
    noise_level = other.noise_level;
    tau = other.tau;
    raw_sample = other.raw_sample;
    windows = other.windows;
    conditioned_sample = other.conditioned_sample;
    rate_settings = other.rate_settings;
    elapsed = other.elapsed;
    windows_ready = other.windows_ready;
    ignored_samples = other.ignored_samples;
    accel_history = accelerations;
    gyro_history = angular_rates;
    return *this;
}

void ImuVibrationMonitor::link_histories(ImuHistory* accelerations, ImuHistory* angular_rates) {
    accel_history = accelerations;
    gyro_history = angular_rates;
}

void ImuVibrationMonitor::configure_windows(double imu_rate_hz, double mean_window_rate_hz,
                                            double spread_window_rate_hz) {
    // Written so that a NaN compares as changed.
    const bool unchanged = imu_rate_hz == rate_settings[0] &&
                           mean_window_rate_hz == rate_settings[1] &&
                           spread_window_rate_hz == rate_settings[2];
    if (unchanged) return;
    rate_settings = {imu_rate_hz, mean_window_rate_hz, spread_window_rate_hz};

    const bool consistent = mean_window_rate_hz > 0 &&
                            spread_window_rate_hz >= mean_window_rate_hz &&
                            imu_rate_hz >= 2 * spread_window_rate_hz;
    if (!consistent) {
        windows_ready = false;
        return;
    }
    // Bounded before the conversion: an infinite IMU rate must not reach an integer.
    const auto length_for = [&](double window_rate_hz) {
        const double samples = std::ceil(imu_rate_hz / window_rate_hz);
        return static_cast<std::uint64_t>(std::min(samples, double(imu_history_capacity)));
    };
    const std::uint64_t mean_length = length_for(mean_window_rate_hz);
    const std::uint64_t spread_length = length_for(spread_window_rate_hz);
    set_window_length(windows[acceleration_mean], mean_length);
    set_window_length(windows[angular_rate_mean], mean_length);
    set_window_length(windows[acceleration_spread], spread_length);
    set_window_length(windows[angular_rate_spread], spread_length);
    windows_ready = true;
    // The histories start afresh, so the windows do too: samples summed before would otherwise
    // never leave the sums and bias the outputs for good.
    for (VibrationWindow& window : windows) clear_motion_record(window);
    if (accel_history != nullptr) accel_history->clear();
    if (gyro_history != nullptr) gyro_history->clear();
}

void ImuVibrationMonitor::reset() {
    *this = ImuVibrationMonitor();  // assignment keeps the history links
    if (accel_history != nullptr) accel_history->clear();
    if (gyro_history != nullptr) gyro_history->clear();
    noise_level.value = Vector3(0);
    noise_level.sigma = Vector3(0);
    noise_level.valid = true;
}

void ImuVibrationMonitor::monitor_imu_sample(const Navigation::ImuSample& sample) {
    const Vector3& acceleration = sample.acceleration.value;
    const Vector3& angular_rate = sample.angular_rate.value;
    // A non-finite value would stay in the running sums for good, so it is not taken in.
    if (!sample.time.valid || !(sample.dt > 0) || !std::isfinite(sample.dt) ||
        !finite(acceleration) || !finite(angular_rate) || accel_history == nullptr ||
        gyro_history == nullptr) {
        ++ignored_samples;
        return;
    }

    for (int w = 0; w < 4; ++w) {
        VibrationWindow& window = windows[w];
        if (window.length == 0) continue;
        const bool over_accelerations = (w % 2) == 0;
        const ImuHistory& history = over_accelerations ? *accel_history : *gyro_history;
        slide_window(window, over_accelerations ? acceleration : angular_rate,
                     leaving_sample(history, window.length));
    }
    accel_history->push_back(acceleration);
    gyro_history->push_back(angular_rate);

    if (windows_ready) {
        elapsed += sample.dt;
        if (elapsed >= level_update_interval_s) {
            // Between one and two the level overshoots the target but still settles on it, so
            // the gain stands; from two on it would grow without bound, and the level follows
            // the target directly, as it does in the limit of a very short time constant.
            double gain = tau > 0 ? elapsed / tau * 2.0 * std::numbers::pi : 0.0;
            if (gain >= 2.0) gain = 1.0;
            const Vector3 variance = window_variance(windows[acceleration_spread]);
            for (int i = 0; i < 3; ++i) {
                noise_level.value[i] *= 1.0 - gain;
                if (variance[i] > 0)
                    noise_level.value[i] += gain * std::sqrt(variance[i] * sample.dt);
            }
            elapsed = 0;
        }
    }

    conditioned_sample.time = sample.time;
    conditioned_sample.dt = sample.dt;
    if (windows_ready) {
        conditioned_sample.acceleration = {windows[acceleration_mean].output, Vector3(0), true};
        conditioned_sample.angular_rate = {windows[angular_rate_mean].output, Vector3(0), true};
    } else {
        conditioned_sample.acceleration = sample.acceleration;
        conditioned_sample.angular_rate = sample.angular_rate;
    }
    raw_sample = sample;
}
