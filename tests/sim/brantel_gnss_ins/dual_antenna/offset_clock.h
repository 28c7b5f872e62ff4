#pragma once
// The GPS clock of the dual-antenna engine tests: GPS time is local time plus a fixed offset,
// valid or not as the test says. Week and time of week read 0.

#include <cstdint>

#include "sim/navigation/gps_clock_model.h"

namespace brantel_gnss_ins::testing {

class OffsetClock : public Navigation::GpsClockModel {
  public:
    explicit OffsetClock(std::int64_t offset) : offset_ns(offset) {}

    std::int64_t offset_ns;
    bool valid = true;
    std::int64_t to_gps_time(std::int64_t local_ns) const override { return local_ns + offset_ns; }
    std::int64_t to_local_time(std::int64_t gps_ns) const override { return gps_ns - offset_ns; }
    double time_of_week(std::int64_t) const override { return 0.0; }
    std::int64_t week(std::int64_t) const override { return 0; }
    bool fit_valid() const override { return valid; }
    bool time_of_week_known() const override { return valid; }
    bool week_known() const override { return valid; }
    void set_week(std::int64_t, std::uint16_t) override {}
    void set_time_of_week(std::int64_t, double) override {}
};

}  // namespace brantel_gnss_ins::testing
