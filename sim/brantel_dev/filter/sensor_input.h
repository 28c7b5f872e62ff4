#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/sampled.h"
#include "sim/navigation/ring_buffer.h"
#include "sim/navigation/sliding_window.h"
#include "sim/navigation/value_types.h"

namespace brantel_dev {

inline constexpr std::size_t imu_history_capacity = 10;
using ImuHistory = Navigation::RingBuffer<Navigation::Vector3, imu_history_capacity>;

// The IMU conditioning of the filter and the aiding input rings that the adapter fills and the
// epoch processing reads. The filter holds two: `live`, fed at every step, and `epoch`, its
// snapshot at the epoch hand-over.
struct SensorInput {
    // The level moves once at least this much time has accumulated (one 10-ms step).
    static constexpr double level_update_interval_s = 0.0095;

    Navigation::VectorEstimate<double, 3> vibration_level;  // per axis; sigmas unused
    double vibration_time_constant = 0;                     // s
    Navigation::ImuSample raw_imu;
    ImuHistory accel_history;
    ImuHistory gyro_history;
    Navigation::SlidingWindow accel_mean_window;
    Navigation::SlidingWindow gyro_mean_window;
    Navigation::SlidingWindow accel_vibration_window;
    Navigation::SlidingWindow gyro_vibration_window;
    Navigation::ImuSample conditioned_imu;
    double cached_rates[3] = {0, 0, 0};  // imu, averaging, vibration rate of the window lengths
    double vibration_elapsed = 0;        // s since the last level update
    std::uint8_t windows_enabled = 0;
    Navigation::RingBuffer<QueuedHeading, 4> heading_inputs;
    Navigation::RingBuffer<QueuedVector, 5> vehicle_velocity_inputs;
    Navigation::RingBuffer<QueuedLlh, 4> position_inputs;
    Navigation::RingBuffer<QueuedVector, 4> velocity_inputs;
    Navigation::RingBuffer<QueuedLlh, 4> position2_inputs;
    Navigation::RingBuffer<QueuedVector, 4> velocity2_inputs;
    Navigation::RingBuffer<QueuedVector, 5> magnetometer_inputs;
    Navigation::RingBuffer<QueuedVector, 5> magnetometer2_inputs;
    Navigation::RingBuffer<QueuedScalar, 4> pressure_inputs;
    Navigation::RingBuffer<QueuedScalar, 4> pressure2_inputs;

    // One IMU sample: histories, windows, vibration level, conditioned sample. A sample with an
    // invalid time or a dt that is not positive changes nothing.
    void add_imu_sample(const Navigation::ImuSample& sample);

    // Window lengths from the rates (Hz), when any differs from the cached ones (NaN counts as
    // different). Enabled when imu ≥ 2·vibration, vibration ≥ averaging and averaging > 0; the
    // lengths are ⌈imu/rate⌉, bounded by the 10-sample history.
    void set_window_lengths(double imu_rate_hz, double averaging_rate_hz, double vibration_rate_hz);

    // True when a sample of that source is queued in any aiding ring other than the second
    // position and velocity rings.
    bool has_source(std::uint8_t id) const;

    // One bit per aiding ring, in the order above (heading 0x001 ... pressure2 0x200), set
    // when the ring was pushed more often since its last clear than it holds.
    std::uint16_t overflow_mask() const;

    // Window statistics, histories and vibration level back to their start; the window lengths,
    // the cached rates and the time since the last level update stay.
    void reset_imu();
    // reset_imu, and every aiding ring emptied.
    void reset();
    // The ten aiding rings emptied; the IMU part untouched.
    void clear_aiding_inputs();
};

}  // namespace brantel_dev
