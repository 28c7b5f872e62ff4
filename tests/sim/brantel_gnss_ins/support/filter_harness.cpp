/*
 * Builds an initialised filter on a given clock and feeds it hand-made samples; the time in each
 * sample also drives the IMU step, so a test moves time forward only through the samples it passes
 * in.
 */
#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins::testing {

std::unique_ptr<NavFilterOrvaneGnssIns> make_filter(Navigation::GpsClockModel& clock) {
    auto filter = std::make_unique<NavFilterOrvaneGnssIns>();
    filter->initialize_filter(clock);
    return filter;
}

void run_step(NavFilterOrvaneGnssIns& filter, const Navigation::ImuSample& sample) {
    filter.input.monitor.monitor_imu_sample(sample);
    filter.imu_step(sample.time.ns);
    filter.update_step();
}

Navigation::ImuSample imu_sample(std::int64_t t_ns, const Navigation::Vector3& specific_force,
                                 const Navigation::Vector3& angular_rate) {
    Navigation::ImuSample sample;
    sample.time = Navigation::Timestamp{t_ns, 0, true};
    sample.acceleration.value = specific_force;
    sample.acceleration.valid = true;
    sample.angular_rate.value = angular_rate;
    sample.angular_rate.valid = true;
    // Fixed at one 10-ms step, whatever the spacing of the times a caller passes.
    sample.dt = 0.01;
    return sample;
}

}  // namespace brantel_gnss_ins::testing
