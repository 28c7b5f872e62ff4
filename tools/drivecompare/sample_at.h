#pragma once
// The sample of a recorded series at exactly an output's time, whatever its valid flags.

#include <algorithm>
#include <utility>

#include "zebdata/timeseries.h"

namespace drivecompare {

template <typename Sample>
const Sample* sample_at(const Timeseries<Sample>& series, double t) {
    const auto& samples = series.samples;
    const auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                     [](const auto& s, double key) { return s.first < key; });
    return it != samples.end() && it->first == t ? &it->second : nullptr;
}

template <typename Sample>
Sample* sample_at(Timeseries<Sample>& series, double t) {
    return const_cast<Sample*>(sample_at(std::as_const(series), t));
}

}  // namespace drivecompare
