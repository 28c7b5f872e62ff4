#pragma once

// Spacing of a recording's GPS time stamps, from the stamp values rather than the series keys:
// the plug-ins use it to check that a recording is sampled evenly enough to simulate.

#include "zebdata/zeb_data.h"

// Mean, smallest and largest spacing in seconds of consecutive valid stamps of `gps_timestamp`,
// or of `sensor_gps_timestamp` when that one is empty. A pair counts only when both stamps have a
// week number and a time of week of at least 0; a negative spacing is a week rollover. False
// (with mean 0, min the largest double and max 0) when there are fewer than two stamps or no
// counted pair.
bool sample_interval_stats(const ZEB_Data& store, double& mean, double& min, double& max);
