#include "sim/brantel_dev/epoch/aiding_summary.h"

namespace brantel_dev {

float summary_time_of_week_s(const ClockFit& fit, std::int64_t t_ns) {
    // The same conversion as every other GPS time of the filter: the fitted offset is taken
    // off, not added, so that a summary entry and the output it belongs to agree.
    const std::int64_t g = internal_to_gps_ns(fit, t_ns);
    const auto week = static_cast<std::uint64_t>(Navigation::nanoseconds_per_gps_week);
    return static_cast<float>(static_cast<double>(static_cast<std::uint64_t>(g) % week) * 1e-9);
}

AidingSummaryEntry make_summary_entry(const ClockFit& fit, const StateHistory& history,
                                      const Navigation::Timestamp& time, std::uint8_t source_id,
                                      std::uint8_t kind, bool ring_overflowed, SummaryRules rules) {
    AidingSummaryEntry e;
    e.time_of_week_s = summary_time_of_week_s(fit, time.ns);
    e.source_id = source_id;
    e.kind = kind;
    if (ring_overflowed) e.indicator |= indicator::max_num_meas_exceeded;
    if (rules == SummaryRules::full && !is_aiding_frame(source_id))
        e.indicator |= indicator::configuration_error;
    bool misplaced = history.empty();
    if (!misplaced) {
        misplaced = time.ns < history.at(0).state.time.ns;
        if (rules != SummaryRules::early_only) {
            misplaced = misplaced || !time.valid || time.ns > history.back().state.time.ns;
        }
    }
    if (misplaced) e.indicator |= indicator::sample_time_warning;
    return e;
}

}  // namespace brantel_dev
