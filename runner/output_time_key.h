#pragma once
// Whether a filter output is keyed by GPS time. A build writes its outputs before its clock knows
// GPS time with the filter's own time instead (seconds since it started, in GPS week 0) and the
// output's time stamp flagged 0 (not valid); the recording keys such outputs by that time, which
// no one may read as GPS seconds.

class ZEB_Data;

namespace runner {

// True unless the output at `t` carries a time stamp flagged as not GPS time.
bool time_key_is_gps_time(const ZEB_Data& recording, double t);

}  // namespace runner
