#pragma once
// The sample of a recorded series at exactly an output's time, whatever its valid flags.

#include <algorithm>

#include "zebdata/timeseries.h"

namespace drivecompare {

template <typename Sample>
const Sample* sample_at(const Timeseries<Sample>& series, double t) {
    const auto& samples = series.samples;
    const auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                     [](const auto& s, double key) { return s.first < key; });
    return it != samples.end() && it->first == t ? &it->second : nullptr;
}

}  // namespace drivecompare
