/*
 * Turns IMU steps into a conditioned sample and a vibration level, and keeps the aiding rings.
 * Each accepted step slides two mean and two vibration windows against the shared acceleration and
 * rate histories, and only then enters those histories itself. The window lengths come from
 * set_window_lengths; until it accepts a set of rates the conditioned sample is the input passed
 * through and the vibration level stays put. Window sums and histories belong together, so the
 * code that resets one clears the other. The aiding rings are apart from this: here they are only
 * searched for a source, checked for overflow and emptied.
 */
#include "sim/brantel_dev/filter/sensor_input.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brantel_dev {

using Navigation::Vector3;

namespace {

// The vector leaving a window of length n that is about to take the current sample: the
// history entry n samples back, or zero while the history does not reach back that far.
Vector3 leaving_vector(const ImuHistory& history, std::uint64_t n) {
    // With 10 entries and n = 4 the index is 6, the fourth newest entry; the test also keeps the
    // unsigned subtraction from wrapping.
    if (history.size() < n) return Vector3(0);
    return history.at(history.size() - n);
}

// A length of zero has to stop here: it would pass the size test in leaving_vector and read
// at(size()), one past the newest entry.
void slide(Navigation::SlidingWindow& window, const ImuHistory& history, const Vector3& value) {
    if (window.length == 0) return;
    Navigation::slide_window(window, value, leaving_vector(history, window.length));
}

// Searches the first ring, then calls itself on the rest. The branch is settled at compile time
// because no overload takes an id without a ring.
template <class Ring, class... Rings>
bool any_from(std::uint8_t id, const Ring& ring, const Rings&... rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (ring.at(i).sample.source_id == id) return true;
    }
    if constexpr (sizeof...(rings) > 0) {
        return any_from(id, rings...);
    } else {
        return false;
    }
}

}  // namespace

void SensorInput::add_imu_sample(const Navigation::ImuSample& sample) {
    // The negated test turns away a NaN dt along with zero and negative ones, so the square root
    // of dt times variance further down has a positive dt.
    if (!sample.time.valid || !(sample.dt > 0)) return;
    const Vector3& acceleration = sample.acceleration.value;
    const Vector3& angular_rate = sample.angular_rate.value;
    // All four slides come before the pushes: leaving_vector counts back from the end of a history
    // that does not yet hold this sample. Pushed first, the vector taken out would be one sample
    // too young.
    slide(accel_mean_window, accel_history, acceleration);
    slide(gyro_mean_window, gyro_history, angular_rate);
    slide(accel_vibration_window, accel_history, acceleration);
    slide(gyro_vibration_window, gyro_history, angular_rate);
    accel_history.push_back(acceleration);
    gyro_history.push_back(angular_rate);

    if (windows_enabled) {
        vibration_elapsed += sample.dt;
        // At 100 Hz every step passes; at 200 Hz the first 5 ms do not and the second, at 10 ms,
        // do.
        if (vibration_elapsed >= level_update_interval_s) {
            // A gain above one overshoots and, from two on (a time constant under about 31 ms
            // at 100 Hz), makes the low-pass diverge; at one the level follows its input.
            const double h = vibration_time_constant > 0
                                 ? std::clamp(vibration_elapsed / vibration_time_constant * 2.0 *
                                                  std::numbers::pi,
                                              0.0, 1.0)
                                 : 0.0;
            const Vector3 variance = Navigation::window_variance(accel_vibration_window);
            // A first-order low-pass per axis: after 0.01 s with a time constant of 1 s, h is
            // 0.063, so 6.3 % of the old level gives way to the new root. An axis whose variance
            // is not above zero only decays, which also keeps a negative rounding residue out of
            // the square root.
            for (int i = 0; i < 3; ++i) {
                vibration_level.value[i] *= 1.0 - h;
                if (variance[i] > 0)
                    vibration_level.value[i] += h * std::sqrt(sample.dt * variance[i]);
            }
            // Zeroed rather than reduced by the interval, since h has already used the whole
            // elapsed time.
            vibration_elapsed = 0;
        }
    }

    conditioned_imu.time = sample.time;
    conditioned_imu.dt = sample.dt;
    if (windows_enabled) {
        conditioned_imu.acceleration = {accel_mean_window.output, Vector3(0), true};
        conditioned_imu.angular_rate = {gyro_mean_window.output, Vector3(0), true};
    } else {
        // Without windows the sample's own sigmas and valid flags go through; the window means
        // above carry zero sigmas.
        conditioned_imu.acceleration = sample.acceleration;
        conditioned_imu.angular_rate = sample.angular_rate;
    }
    raw_imu = sample;
}

void SensorInput::set_window_lengths(double imu_rate_hz, double averaging_rate_hz,
                                     double vibration_rate_hz) {
    // Written so that a NaN compares as changed.
    if (imu_rate_hz == cached_rates[0] && averaging_rate_hz == cached_rates[1] &&
        vibration_rate_hz == cached_rates[2]) {
        return;
    }
    // Cached before the check, so rates that fail it are not examined again until one changes; the
    // windows stay off meanwhile.
    cached_rates[0] = imu_rate_hz;
    cached_rates[1] = averaging_rate_hz;
    cached_rates[2] = vibration_rate_hz;
    // Negated so that a NaN rate switches the windows off. The factor of two gives the vibration
    // window at least two samples, the fewest that can show a variance.
    if (!(imu_rate_hz >= 2 * vibration_rate_hz && vibration_rate_hz >= averaging_rate_hz &&
          averaging_rate_hz > 0)) {
        windows_enabled = 0;
        return;
    }
    // A window longer than the history would never find its leaving vector and its sums would
    // grow for good; the bound also keeps an infinite rate away from the integer conversion.
    const auto length_for = [&](double rate_hz) {
        // 100 Hz over 30 Hz gives 3.33, so 4 samples; 100 Hz over 5 Hz gives 20, cut to the 10 the
        // history holds.
        const double n = std::ceil(imu_rate_hz / rate_hz);
        return static_cast<std::uint64_t>(std::min(n, double(imu_history_capacity)));
    };
    const std::uint64_t n_mean = length_for(averaging_rate_hz);
    const std::uint64_t n_vib = length_for(vibration_rate_hz);
    Navigation::set_window_length(accel_mean_window, n_mean, imu_history_capacity);
    Navigation::set_window_length(gyro_mean_window, n_mean, imu_history_capacity);
    Navigation::set_window_length(accel_vibration_window, n_vib, imu_history_capacity);
    Navigation::set_window_length(gyro_vibration_window, n_vib, imu_history_capacity);
    windows_enabled = 1;
    // With empty histories leaving_vector gives zero until enough new samples are in, so nothing
    // recorded under the old lengths is taken out of the windows.
    accel_history.clear();
    gyro_history.clear();
}

bool SensorInput::has_source(std::uint8_t id) const {
    return any_from(id, heading_inputs, vehicle_velocity_inputs, position_inputs, velocity_inputs,
                    magnetometer_inputs, magnetometer2_inputs, pressure_inputs, pressure2_inputs);
}

std::uint16_t SensorInput::overflow_mask() const {
    std::uint16_t mask = 0;
    int bit = 0;
    const auto mark = [&mask, &bit](const auto& ring) {
        // A ring that is exactly full is not marked: the heading ring holds 4, and its fifth push
        // sets 0x001.
        if (ring.total() > ring.capacity()) mask = static_cast<std::uint16_t>(mask | (1u << bit));
        ++bit;
    };
    // Each call takes the next bit, so the order of these calls fixes the meaning of the mask;
    // position2, the fifth, is 0x010.
    mark(heading_inputs);
    mark(vehicle_velocity_inputs);
    mark(position_inputs);
    mark(velocity_inputs);
    mark(position2_inputs);
    mark(velocity2_inputs);
    mark(magnetometer_inputs);
    mark(magnetometer2_inputs);
    mark(pressure_inputs);
    mark(pressure2_inputs);
    return mask;
}

void SensorInput::reset_imu() {
    Navigation::clear_motion_record(accel_mean_window);
    Navigation::clear_motion_record(gyro_mean_window);
    Navigation::clear_motion_record(accel_vibration_window);
    Navigation::clear_motion_record(gyro_vibration_window);
    accel_history.clear();
    gyro_history.clear();
    // The level restarts at zero and counts as valid at once.
    vibration_level = {Vector3(0), Vector3(0), true};
}

// Emptying a ring also restarts its push count, so its bit in overflow_mask goes out as well.
void SensorInput::clear_aiding_inputs() {
    heading_inputs.clear();
    vehicle_velocity_inputs.clear();
    position_inputs.clear();
    velocity_inputs.clear();
    position2_inputs.clear();
    velocity2_inputs.clear();
    magnetometer_inputs.clear();
    magnetometer2_inputs.clear();
    pressure_inputs.clear();
    pressure2_inputs.clear();
}

void SensorInput::reset() {
    reset_imu();
    clear_aiding_inputs();
}

}  // namespace brantel_dev
