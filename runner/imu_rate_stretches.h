#pragma once
// Where a recording's IMU changes its sample rate. A device reconfigured while it records (100 Hz
// for a while, 200 Hz after) leaves stretches of samples at one rate each; the most common
// spacing names only the rate of the longest of them.

#include <cstddef>
#include <vector>

namespace runner {

struct ImuRateStretch {
    std::size_t first = 0;  // index of its first sample in the times read
    std::size_t end = 0;    // one past its last sample
    double period_s = 0.0;  // the most common spacing of its samples
};

// The stretches of ascending sample times at one rate each, in order, covering every time. A
// rate is told over blocks of 100 spacings (the middle half of each block, so that neither a
// stamp's jitter nor a gap moves it), so a rate held for fewer samples than that is not told
// apart; two neighbouring stretches differ by more than a fifth in period, and the sample where
// one ends is where the spacings change from one period to the other. A recording at one rate
// is one stretch with the most common spacing of all its samples.
std::vector<ImuRateStretch> imu_rate_stretches(const std::vector<double>& times);

}  // namespace runner
