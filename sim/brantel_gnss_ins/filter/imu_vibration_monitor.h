#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/navigation/matrix.h"
#include "sim/navigation/ring_buffer.h"
#include "sim/navigation/sliding_window.h"
#include "sim/navigation/value_types.h"

// The windows are the shared sliding windows of the navigation library.
using VibrationWindow = Navigation::SlidingWindow;
using Navigation::clear_motion_record;
using Navigation::slide_window;
using Navigation::window_variance;

// The monitor's windows slide over these histories, so no window can be longer.
inline constexpr std::size_t imu_history_capacity = 100;

// The filter's history of recent accelerations or angular rates, oldest first.
using ImuHistory = Navigation::RingBuffer<Navigation::Vector3, imu_history_capacity>;

// Sets N and its coefficients, the length cut to the history capacity.
void set_window_length(VibrationWindow& window, std::uint64_t length);

// Watches the IMU samples for vibration. It is fed every sample before the filter's IMU step
// and gives the filter a conditioned sample (window means) and the accelerometer vibration
// level that its position and velocity process noise may add.
class ImuVibrationMonitor {
  public:
    // Windows 0 and 2 run over accelerations, 1 and 3 over angular rates.
    static constexpr int acceleration_mean = 0;
    static constexpr int angular_rate_mean = 1;
    static constexpr int acceleration_spread = 2;
    static constexpr int angular_rate_spread = 3;

    // The level moves once at least this much time has been accumulated (one 10-ms step).
    static constexpr double level_update_interval_s = 0.0095;

    ImuVibrationMonitor() = default;
    ImuVibrationMonitor(const ImuVibrationMonitor&) = default;
    // Copies windows, samples and levels but keeps this monitor's history links: a monitor
    // always reads the histories of the filter that holds it.
    ImuVibrationMonitor& operator=(const ImuVibrationMonitor& other);

    void link_histories(ImuHistory* accelerations, ImuHistory* angular_rates);

    // The filter's window configuration from its three rate settings (Hz): when any differs
    // from the stored ones, stores them and, for e > 0, d ≥ e and a ≥ 2·d, sets the lengths
    // ⌈a/e⌉ (windows 0, 1) and ⌈a/d⌉ (windows 2, 3), marks the windows ready and empties both
    // histories; otherwise marks them not ready and keeps the lengths. A NaN rate always counts
    // as changed and never configures.
    void configure_windows(double imu_rate_hz, double mean_window_rate_hz,
                           double spread_window_rate_hz);

    // Back to the constructed state except the history links; empties the histories and sets
    // the vibration level to zero, valid.
    void reset();

    // One IMU sample. Ignored (and counted in ignored_samples) when its time is not valid, its
    // dt is not a positive finite number, a value is not finite, or the histories are not linked.
    void monitor_imu_sample(const Navigation::ImuSample& sample);

    Navigation::VectorEstimate<double, 3> noise_level;  // per axis, m/s²·√s; sigma stays zero
    double tau = 0;                                     // time constant of the level, s
    Navigation::ImuSample raw_sample;                   // the last accepted sample, unchanged
    ImuHistory* accel_history = nullptr;                // m/s², oldest first
    ImuHistory* gyro_history = nullptr;                 // rad/s
    std::array<VibrationWindow, 4> windows{};
    Navigation::ImuSample conditioned_sample;
    std::array<double, 3> rate_settings{};  // imu, mean-window, spread-window rates
    double elapsed = 0;                     // s since the last level update
    bool windows_ready = false;
    std::uint64_t ignored_samples = 0;
};
