#pragma once

// The order in which a series' samples end up once their arrivals are closed: by time, and of
// samples with equal times only the first to arrive. Kept out of the Timeseries template so that
// the sort is compiled once, not once per kind of data a recording holds.

#include <cstddef>
#include <vector>

namespace zebdata {

// Indices into `times`, ascending by time; of equal times the lowest index alone.
std::vector<std::size_t> arrival_order(const std::vector<double>& times);

}  // namespace zebdata
