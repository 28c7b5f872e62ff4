#pragma once

// A filter brought through its five-step reset, and IMU samples for it, so that the IMU-rate
// tests start from the state a run starts from.

#include <cstdint>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/navigation/value_types.h"

namespace brantel_dev::test {

inline constexpr std::int64_t step_ns = 10'000'000;

inline Navigation::ImuSample imu_sample(std::int64_t time_ns, const Vector3& specific_force,
                                        const Vector3& angular_rate, double dt = 0.01) {
    Navigation::ImuSample sample;
    sample.time = {time_ns, 0, true};
    sample.acceleration = {specific_force, Vector3(0), true};
    sample.angular_rate = {angular_rate, Vector3(0), true};
    sample.dt = dt;
    return sample;
}

// initialize_parameters, then the reset over five steps without samples; `step` counts the
// steps taken, so the next step time is step * step_ns.
struct ResetFilter {
    BrantelNavFilter filter;
    std::int64_t step = 0;

    ResetFilter() {
        filter.initialize_parameters();
        filter.reset_requested = 1;
        for (int i = 0; i < 5; ++i) filter.imu_step(++step * step_ns);
    }

    // One simulation step with an IMU sample at the step time.
    void run_step(const Vector3& specific_force, const Vector3& angular_rate) {
        ++step;
        filter.live.add_imu_sample(imu_sample(step * step_ns, specific_force, angular_rate));
        filter.imu_step(step * step_ns);
    }
};

}  // namespace brantel_dev::test
