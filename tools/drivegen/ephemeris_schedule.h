#pragma once
// When the control segments issue new broadcast sets, and which set a receiver holds at a time.
// Each constellation keeps its own rhythm: GPS a new set every two hours, issued at the odd hours
// with t_oe on the even hour that follows (so a set's age runs from −1 h to +1 h); Galileo a new
// set every ten minutes with t_oe at its issue; GLONASS a new set every 30 minutes, issued on
// the hour and half hour of Moscow time with t_b a quarter hour later. A receiver holds a new set
// only once it has decoded it, a while after the issue; until then it logs the previous one.

#include "tools/drivegen/constellation.h"

namespace drivegen {

struct IssueSchedule {
    double period_s = 0.0;
    double first_issue_s = 0.0;            // an issue time, seconds since the GPS epoch
    double reference_after_issue_s = 0.0;  // t_oe or t_b less the issue time
};

inline constexpr IssueSchedule gps_issue_schedule{7200.0, 3600.0, 3600.0};
inline constexpr IssueSchedule galileo_issue_schedule{600.0, 0.0, 0.0};
// Moscow time is UTC + 3 h, and GPS time runs 18 s ahead of UTC: the Moscow half hours fall 18 s
// after the GPS ones.
inline constexpr IssueSchedule glonass_issue_schedule{1800.0, 18.0, 900.0};

GpsTime gps_time_of(double seconds_since_gps_epoch);
double seconds_since_gps_epoch(const GpsTime& t);

// The reference time of the set a receiver holds at `t`, having decoded each set
// `decode_delay_s` after its issue.
GpsTime held_reference(const IssueSchedule& schedule, const GpsTime& t, double decode_delay_s);

}  // namespace drivegen
