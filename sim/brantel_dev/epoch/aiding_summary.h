#pragma once

#include <cstdint>

#include "sim/brantel_dev/filter/clock_fit.h"
#include "sim/brantel_dev/filter/state_at_time.h"
#include "sim/brantel_dev/filter/summary_buffer.h"
#include "sim/navigation/timestamp.h"

// The summary entry an aiding factor writes for its sample, and its indicator bits.
namespace brantel_dev {

namespace indicator {
inline constexpr std::uint8_t enabled = 0x01;
inline constexpr std::uint8_t used = 0x02;
inline constexpr std::uint8_t residual_high_warning = 0x04;
inline constexpr std::uint8_t sample_time_warning = 0x08;
inline constexpr std::uint8_t configuration_error = 0x10;
inline constexpr std::uint8_t max_num_meas_exceeded = 0x20;
}  // namespace indicator

// GPS time of week (s) of internal time t through the fit; an unfitted clock gives t itself.
float summary_time_of_week_s(const ClockFit& fit, std::int64_t t_ns);

// Which initial bits a factor's entry tests: the GNSS and vehicle factors test the source and
// place the sample between the oldest and the newest history state; the heading factor does
// not test the source; the magnetometer and pressure factors only look for a sample older
// than the history.
enum class SummaryRules { full, no_source_check, early_only };

// The entry with its initial bits: the ring overflowed in the epoch, the source names no
// aiding frame, the sample cannot be placed inside the history.
AidingSummaryEntry make_summary_entry(const ClockFit& fit, const StateHistory& history,
                                      const Navigation::Timestamp& time, std::uint8_t source_id,
                                      std::uint8_t kind, bool ring_overflowed,
                                      SummaryRules rules = SummaryRules::full);

inline bool is_aiding_frame(std::uint8_t id) { return id >= 1 && id <= 4; }

}  // namespace brantel_dev
