// Set-up shared by the benchmarks of the navigation filter: a GPS clock that is always valid
// (so every timed path runs, none is skipped for want of GPS time) and the IMU sample of a
// device at rest.
#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace filter_bench {

class ValidClock : public Navigation::GpsClockModel {
  public:
    std::int64_t to_gps_time(std::int64_t local_ns) const override {
        return local_ns + 1'000'000'000'000;
    }
    std::int64_t to_local_time(std::int64_t gps_ns) const override {
        return gps_ns - 1'000'000'000'000;
    }
    double time_of_week(std::int64_t) const override { return 0.0; }
    std::int64_t week(std::int64_t) const override { return 0; }
    bool fit_valid() const override { return true; }
    bool time_of_week_known() const override { return true; }
    bool week_known() const override { return true; }
    void set_week(std::int64_t, std::uint16_t) override {}
    void set_time_of_week(std::int64_t, double) override {}
};

// Standing still and level over one 10-ms step: the accelerometers read only gravity.
inline Navigation::ImuSample at_rest(std::int64_t t_ns) {
    Navigation::ImuSample sample;
    sample.time = Navigation::Timestamp{t_ns, 0, true};
    sample.acceleration.value = Navigation::Vector3{0.0, 0.0, -9.80665};
    sample.acceleration.valid = true;
    sample.angular_rate.valid = true;
    sample.dt = 0.01;
    return sample;
}

}  // namespace filter_bench
