#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/brantel_gnss_ins/filter/navigation_types.h"
#include "sim/brantel_gnss_ins/satellites/ephemeris_table.h"
#include "sim/brantel_gnss_ins/satellites/satellite_state.h"
#include "zeb/data_gnss.h"

namespace brantel_gnss_ins {

// Satellite states of the dual-antenna engine, one entry per satellite, recomputed from the
// broadcast ephemerides at most once per second of observation time. Only GPS and Galileo
// satellites get states.
class SatelliteStateCache {
  public:
    static constexpr std::size_t capacity = 64;
    // A state serves observations up to this far from its time (either side).
    static constexpr double fresh_age_s = 1.0;

    void clear() { states_.clear(); }
    const RingBuffer<KinematicState, capacity>& states() const { return states_; }

    // The state of the observation's satellite for the observation's time (a copy). GPS states
    // are computed at the time rounded to the epoch period, so that both receivers and every
    // signal of one epoch share one state; Galileo states at the observation's own time.
    //
    // When nothing can be recomputed (no record for the satellite, another constellation) the
    // cached entry is returned as it is, but marked not valid unless it is still fresh: a
    // state extrapolated far beyond its time would put the satellite kilometres off.
    KinematicState satellite_state(const zeb::data_gnss::Raw& observation,
                                   const EphemerisTable& ephemerides, std::int64_t epoch_period_ns);

  private:
    KinematicState& entry_for(std::uint8_t gnss_id, std::uint8_t satellite_id);

    RingBuffer<KinematicState, capacity> states_;
};

}  // namespace brantel_gnss_ins
