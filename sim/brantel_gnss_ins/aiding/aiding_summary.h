#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// What an update attempt starts with: the aiding frame of its source (null when the source
// names none) and the new entry of the epoch's aiding summary, which the update marks further.
struct SummaryStart {
    const AidingFrame* frame = nullptr;
    AidingSummaryEntry* entry = nullptr;
};

// Pushes a zeroed entry for a sample of the given source, kind and internal time into the epoch
// solution's summary ring (the oldest entry goes when the ring is full) and fills it: the GPS
// time of week through the clock model, or the local time within a week when the filter has no
// clock model; the source; the sample kind (not the measurement type); 0x10 when the source
// names no aiding frame.
SummaryStart begin_aiding_summary(NavFilterOrvaneGnssIns& filter, std::uint8_t source,
                                  std::uint8_t kind, const Timestamp& time);

template <typename T>
SummaryStart begin_aiding_summary(NavFilterOrvaneGnssIns& filter, const Sampled<T>& sample) {
    return begin_aiding_summary(filter, sample.source_id, sample.kind, sample.time);
}

// The aiding frame of source 1..10 in the given settings; null for any other source.
const AidingFrame* aiding_frame_of(const FilterSettings& settings, std::uint8_t source);

}  // namespace brantel_gnss_ins
