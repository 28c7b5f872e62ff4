#pragma once

#include <cstdint>

#include "zebdata/zeb_data.h"

namespace runner {

// Bounds that no inertial sensor reaches: beyond them a value is a corrupt sample, not motion.
// A navigation gyro measures a few thousand degrees per second and an accelerometer tens of g
// (shock sensors some thousands); an increment spans at most a second of such motion.
inline constexpr double largest_angular_rate_rad_s = 1e4;
inline constexpr double largest_acceleration_g = 1e5;
inline constexpr double largest_delta_theta_rad = largest_angular_rate_rad_s;
inline constexpr double largest_delta_velocity_g_s = largest_acceleration_g;

// The recorded IMU samples of a span that no filter can use: times (in the store's GPS seconds)
// at which any of the four IMU series holds a value that is not finite, and times at which one
// holds a value beyond the bounds above. Every simulation build steps over a value that is not
// finite, so that count is the recording's, whatever the plug-in; an absurd value the builds
// take as it is.
struct ImuSampleScreen {
    std::uint64_t times = 0;     // times in the span that hold any IMU sample
    std::uint64_t unusable = 0;  // of these, times with a value that is not finite
    std::uint64_t absurd = 0;    // of these, times with a finite value beyond any sensor's range
};
ImuSampleScreen screen_imu_samples(const ZEB_Data& in, double from_s, double to_s);

}  // namespace runner
