#pragma once

#include <cstdint>
#include <memory>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins::testing {

// A GPS clock that is simply local time plus a fixed offset, valid or not as the test says.
class FixedOffsetClock : public Navigation::GpsClockModel {
public:
    explicit FixedOffsetClock(std::int64_t offset_ns = 0, bool valid = false)
        : offset_ns_(offset_ns), valid_(valid) {}

    std::int64_t to_gps_time(std::int64_t local_ns) const override { return local_ns + offset_ns_; }
    std::int64_t to_local_time(std::int64_t gps_ns) const override { return gps_ns - offset_ns_; }
    double time_of_week(std::int64_t local_ns) const override {
        return static_cast<double>(to_gps_time(local_ns) % Navigation::nanoseconds_per_gps_week) * 1e-9;
    }
    std::int64_t week(std::int64_t local_ns) const override {
        return to_gps_time(local_ns) / Navigation::nanoseconds_per_gps_week;
    }
    bool fit_valid() const override { return valid_; }
    bool time_of_week_known() const override { return valid_; }
    bool week_known() const override { return valid_; }
    void set_week(std::int64_t, std::uint16_t) override {}
    void set_time_of_week(std::int64_t, double) override {}

    void set_valid(bool valid) { valid_ = valid; }
    void set_offset(std::int64_t offset_ns) { offset_ns_ = offset_ns; }

private:
    std::int64_t offset_ns_;
    bool valid_;
};

// Local time of simulation step k, as the simulation adapter counts it.
inline std::int64_t step_time_ns(std::int64_t k) { return 250 + k * 10'000'000; }

// A filter on the heap (it is large), initialised with the given clock.
std::unique_ptr<NavFilterOrvaneGnssIns> make_filter(Navigation::GpsClockModel& clock);

// One simulation step as the adapter runs it: the monitor receives the sample, then the IMU
// step and the update step run.
void run_step(NavFilterOrvaneGnssIns& filter, const Navigation::ImuSample& sample);

// An IMU sample at local time t_ns over 10 ms.
Navigation::ImuSample imu_sample(std::int64_t t_ns, const Navigation::Vector3& specific_force,
                                 const Navigation::Vector3& angular_rate);

}  // namespace brantel_gnss_ins::testing
