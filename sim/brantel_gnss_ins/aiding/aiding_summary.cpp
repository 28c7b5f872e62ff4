/*
 * Opens the record of one update attempt in the epoch's aiding summary and finds the aiding frame
 * the update needs. The entry is pushed before any check, so an attempt with an unknown source
 * still leaves a trace, marked with a configuration error.
 */
#include "sim/brantel_gnss_ins/aiding/aiding_summary.h"

namespace brantel_gnss_ins {

namespace {

float summary_time_of_week(const NavFilterOrvaneGnssIns& filter, std::int64_t t_ns) {
    if (filter.clock_model != nullptr) {
        return static_cast<float>(filter.clock_model->time_of_week(t_ns));
    }
    if (t_ns <= 0) return 0.0F;
    // The remainder is taken in integers, before rounding can cost precision. The float result
    // steps by 1/16 s near the end of a week.
    return static_cast<float>(static_cast<double>(t_ns % nanoseconds_per_gps_week) * 1e-9);
}

}  // namespace

const AidingFrame* aiding_frame_of(const FilterSettings& settings, std::uint8_t source) {
    if (source < 1 || source > 10) return nullptr;
    // Sources count from 1 and the array from 0, so source 6 reads element 5.
    return &settings.aiding_frames[source - 1];
}

SummaryStart begin_aiding_summary(NavFilterOrvaneGnssIns& filter, std::uint8_t source,
                                  std::uint8_t kind, const Timestamp& time) {
    auto& ring = filter.epoch_solution.aiding_summary;
    ring.push_back(AidingSummaryEntry{});
    ++filter.epoch_solution.aiding_summary_count;
    // This points into the ring itself, so it should be used before later pushes can reuse the
    // slot.
    AidingSummaryEntry& entry = ring.back();
    entry.time_of_week = summary_time_of_week(filter, time.ns);
    entry.source = source;
    entry.type = kind;

    SummaryStart start;
    start.frame = aiding_frame_of(filter.epoch_settings, source);
    start.entry = &entry;
    if (start.frame == nullptr) entry.indicator |= measurement_configuration_error;
    return start;
}

}  // namespace brantel_gnss_ins
