/*
 * Keeps a vibration monitor tied to its owner's two history rings while the rest of its state is
 * copied, reset or reconfigured. Both the copy and the reset go through
 * assign_monitor_keeping_links, so the links survive either one. The window setup compares the
 * requested rates with the stored ones, so it can be called repeatedly and does work only when a
 * rate differs.
 */
#include "sim/brantel_gnss_ins/monitor_access.h"

#include <cmath>

namespace brantel_gnss_ins {

namespace {

// An unordered comparison (NaN) counts as a change, so a NaN rate never sticks unnoticed.
bool rate_changed(double stored, double configured) { return !(stored == configured); }

}  // namespace

void link_monitor(ImuVibrationMonitor& monitor, RingBuffer<Vector3, 100>* accel_history,
                  RingBuffer<Vector3, 100>* gyro_history) {
    monitor.accel_history = accel_history;
    monitor.gyro_history = gyro_history;
}

bool monitor_linked(const ImuVibrationMonitor& monitor) {
    return monitor.accel_history != nullptr && monitor.gyro_history != nullptr;
}

void assign_monitor_keeping_links(ImuVibrationMonitor& target, const ImuVibrationMonitor& source) {
    auto* accel = target.accel_history;
    auto* gyro = target.gyro_history;
    // The struct copy overwrites the link pointers too, which is why they are read out first and
    // put back after it.
    target = source;
    link_monitor(target, accel, gyro);
}

void reset_monitor(ImuVibrationMonitor& monitor) {
    assign_monitor_keeping_links(monitor, ImuVibrationMonitor{});
    monitor.noise_level.value = Vector3(0.0);
    monitor.noise_level.sigma = Vector3(0.0);
    monitor.noise_level.valid = true;
}

ImuSample raw_sample(const ImuVibrationMonitor& monitor) { return monitor.last_sample; }

ImuSample conditioned_sample(const ImuVibrationMonitor& monitor) {
    ImuSample sample;
    sample.time = monitor.sample_time;
    sample.acceleration = monitor.output_acceleration;
    sample.angular_rate = monitor.output_angular_rate;
    sample.dt = monitor.dt;
    return sample;
}

void configure_vibration_windows(ImuVibrationMonitor& monitor, double imu_rate, double mean_rate,
                                 double spread_rate) {
    if (!rate_changed(monitor.rate_settings[0], imu_rate) &&
        !rate_changed(monitor.rate_settings[1], mean_rate) &&
        !rate_changed(monitor.rate_settings[2], spread_rate)) {
        return;
    }
    // Stored before the check below, so a rejected set of finite rates is judged once and repeated
    // calls with it return early.
    monitor.rate_settings[0] = imu_rate;
    monitor.rate_settings[1] = mean_rate;
    monitor.rate_settings[2] = spread_rate;
    // The factor of two keeps the spread window at two samples or more. The negated form also
    // rejects NaN rates.
    if (!(imu_rate >= 2.0 * spread_rate && spread_rate >= mean_rate && mean_rate > 0.0)) {
        // Inconsistent rates leave the windows unconfigured; the monitor then passes raw values.
        monitor.windows_configured = false;
        return;
    }
    // Rounded up to whole samples: rates of 200, 30 and 50 give a mean window of 7 samples (from
    // 6.67) and a spread window of 4.
    const auto mean_length = static_cast<std::uint64_t>(std::ceil(imu_rate / mean_rate));
    const auto spread_length = static_cast<std::uint64_t>(std::ceil(imu_rate / spread_rate));
    set_window_length(monitor.windows[0], mean_length);
    set_window_length(monitor.windows[1], mean_length);
    set_window_length(monitor.windows[2], spread_length);
    set_window_length(monitor.windows[3], spread_length);
    monitor.windows_configured = true;
    if (monitor.accel_history != nullptr) monitor.accel_history->clear();
    if (monitor.gyro_history != nullptr) monitor.gyro_history->clear();
}

}  // namespace brantel_gnss_ins
