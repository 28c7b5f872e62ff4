#pragma once

#include <cstdint>

#include "zebdata/zeb_data.h"

namespace runner {

// The recorded IMU samples of a span that no filter can use: times (in the store's GPS seconds)
// at which any of the four IMU series holds a value that is not finite. Every simulation build
// steps over such a sample, so the count is the recording's, whatever the plug-in.
struct ImuSampleScreen {
    std::uint64_t times = 0;     // times in the span that hold any IMU sample
    std::uint64_t unusable = 0;  // of these, times with a value that is not finite
};
ImuSampleScreen screen_imu_samples(const ZEB_Data& in, double from_s, double to_s);

}  // namespace runner
