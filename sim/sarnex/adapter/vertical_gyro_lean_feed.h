#pragma once

#include <array>
#include <optional>

#include "sim/sarnex/records/inertial_data_bus.h"

namespace sarnex {

// How long without anything from the receivers before the tilt is judged against the gyros: a
// 1-Hz receiver's epochs and one missed half second are no loss.
inline constexpr double vertical_gyro_receiver_silence_s = 1.5;

// Judges the tilt of vertical-gyro operation while no receiver is heard. There the device's tilt
// measurement takes the specific force for the vertical, as if the vehicle never sped up,
// slowed down or turned, and its tilt sigmas know nothing of it: a vehicle speeding up at 1-2.3
// m/s^2 without receivers leaned the pitch 2.2 deg off at a sigma of 0.36 deg in 16 s, flagged
// valid. The gyros show every turn of the vehicle, the measurement's pull none: the down axis the
// gyros carry on from where the judging began, against the navigator's, shows how far the
// measurement has pulled the tilt. A pull beyond three of the tilt's sigmas then and now
// combined, and what the Earth's turn and the gyro biases give over the time, leaves the tilt
// beyond them where it went to or where it came from; before judging, the receivers or the
// levelling held it. The verdict holds until a receiver is heard again: nothing else takes the
// lean out.
class VerticalGyroLeanFeed {
  public:
    // After each filter epoch: whether a receiver gave the filter a solution or an observation.
    // True when the receivers come back to a leaned tilt: the verdict ends with the silence, but
    // the tilt they find is still the leaned one (11 sigmas off for the second after their
    // return).
    bool epoch(double time_s, bool heard);
    // Each navigator step: the step's bus (vehicle axes), the navigator's outputs (roll and pitch
    // at 1..2, the gyro biases at 35..37, vehicle axes), the EKF's one-sigmas (roll and pitch at
    // 1..2, the gyro biases at 35..37), and whether the device is in vertical-gyro operation.
    void step(double time_s, const InertialDataBus& bus, const std::array<double, 80>& navigator,
              const std::array<double, 80>& filter, bool vertical_gyro);
    bool leaned() const { return leaned_; }

  private:
    using Vector = std::array<double, 3>;
    double last_heard_s_ = -1e300;
    // The down axis in the vehicle's axes as the gyros carry it since the judging began.
    std::optional<Vector> gyro_down_{};
    double judging_since_s_ = 0.0;
    double gyro_bias_rad_s_ = 0.0;
    double tilt_sigma_then_rad_ = 0.0;
    bool leaned_ = false;
};

}  // namespace sarnex
