#pragma once

#include <cstdint>

namespace Navigation {

// Conversion between local time (the sensor's own clock, signed nanoseconds) and GPS time
// (nanoseconds since the GPS epoch). Every GNSS-stamped input and every output of the
// simulation passes through one of these.
class GpsClockModel {
public:
    virtual std::int64_t to_gps_time(std::int64_t local_ns) const = 0;
    virtual std::int64_t to_local_time(std::int64_t gps_ns) const = 0;
    virtual double time_of_week(std::int64_t local_ns) const = 0;
    virtual std::int64_t week(std::int64_t local_ns) const = 0;
    virtual bool fit_valid() const = 0;
    virtual bool time_of_week_known() const = 0;
    virtual bool week_known() const = 0;
    virtual void set_week(std::int64_t local_ns, std::uint16_t week) = 0;
    virtual void set_time_of_week(std::int64_t local_ns, double time_of_week_s) = 0;

    // Conversions are trustworthy only once the rate is fitted and both the second of the
    // week and the week are aligned.
    bool is_valid() const { return fit_valid() && time_of_week_known() && week_known(); }

protected:
    // Models are owned by value by their simulations and never deleted through this interface.
    GpsClockModel() = default;
    GpsClockModel(const GpsClockModel&) = default;
    GpsClockModel& operator=(const GpsClockModel&) = default;
    ~GpsClockModel() = default;
};

}  // namespace Navigation
