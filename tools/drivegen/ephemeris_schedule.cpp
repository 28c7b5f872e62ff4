/*
 * Converts between total GPS seconds and week plus seconds of week, and finds the reference time
 * of the set held.
 */
#include "tools/drivegen/ephemeris_schedule.h"

#include <cmath>

namespace drivegen {

namespace {
constexpr double seconds_per_week = 604800.0;
}

GpsTime gps_time_of(double seconds) {
    const double week = std::floor(seconds / seconds_per_week);
    return {static_cast<std::int32_t>(week), seconds - week * seconds_per_week};
}

double seconds_since_gps_epoch(const GpsTime& t) {
    return static_cast<double>(t.week) * seconds_per_week + t.seconds_of_week;
}

GpsTime held_reference(const IssueSchedule& schedule, const GpsTime& t, double decode_delay_s) {
    const double known_at = seconds_since_gps_epoch(t) - decode_delay_s;
    // With the GPS schedule and a 30 s delay, 10820 s gives floor(7190 / 7200) = 0, reference 7200
    // s; from 10830 s it is 14400 s.
    const double issues = std::floor((known_at - schedule.first_issue_s) / schedule.period_s);
    return gps_time_of(schedule.first_issue_s + issues * schedule.period_s +
                       schedule.reference_after_issue_s);
}

}  // namespace drivegen
