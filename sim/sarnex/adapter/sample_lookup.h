#pragma once

#include <cstddef>
#include <stdexcept>

#include "zebdata/timeseries.h"

namespace sarnex {

// The SARNEX cursor lookup: the latest sample not after t, found only while a later sample
// exists; the read index moves to that later sample. No time tolerance, unlike the BRANTEL
// builds. A read index past the end of the series is refused with "invalid vector subscript".
template <class T>
const T* find_sample_at_or_before(Timeseries<T>& series, double t, double& time_out) {
    auto& samples = series.samples;
    if (samples.empty()) return nullptr;
    std::size_t i = static_cast<std::size_t>(series.read_index);
    if (i >= samples.size()) throw std::out_of_range("invalid vector subscript");
    while (i > 0 && t < samples[i].first) --i;
    while (i < samples.size() && !(samples[i].first > t)) ++i;
    if (i == samples.size()) return nullptr;
    if (i == 0) {
        time_out = 0.0;
        return nullptr;
    }
    series.read_index = i;
    time_out = samples[i - 1].first;
    return &samples[i - 1].second;
}

}  // namespace sarnex
