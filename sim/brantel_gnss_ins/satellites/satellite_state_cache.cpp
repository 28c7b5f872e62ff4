#include "sim/brantel_gnss_ins/satellites/satellite_state_cache.h"

#include <cmath>
#include <optional>

namespace brantel_gnss_ins {
namespace {

using zeb::data_gnss::GnssConstellationId;

bool is_fresh(const KinematicState& state, std::int64_t gps_time_ns) {
    return std::fabs(elapsed_seconds(state.reference_time.ns, gps_time_ns)) <=
           SatelliteStateCache::fresh_age_s;
}

}  // namespace

KinematicState& SatelliteStateCache::entry_for(std::uint8_t gnss_id, std::uint8_t satellite_id) {
    for (std::size_t i = 0; i < states_.size(); ++i) {
        KinematicState& state = states_.at(i);
        if (state.gnss_id == gnss_id && state.id == satellite_id) return state;
    }
    // A newest entry that never got a valid state is reused, so satellites without usable
    // ephemerides do not push the valid states of others out of the ring.
    if (states_.empty() || states_.back().valid) states_.push_back(KinematicState{});
    return states_.back();
}

KinematicState SatelliteStateCache::satellite_state(const zeb::data_gnss::Raw& observation,
                                                    const EphemerisTable& ephemerides,
                                                    std::int64_t epoch_period_ns) {
    KinematicState& entry = entry_for(observation.gnss_id, observation.satellite_id);

    const std::optional<std::int64_t> observed_ns =
        gps_time_ns(observation.week_number, observation.time_of_week);
    if (!observed_ns) {
        KinematicState unusable = entry;
        unusable.valid = 0;
        return unusable;
    }
    // A receiver a little behind the rounded epoch time reads a state from slightly ahead; a
    // jump back by more than the fresh age (a restarted recording) recomputes.
    if (entry.valid && is_fresh(entry, *observed_ns)) return entry;

    bool recomputed = false;
    switch (static_cast<GnssConstellationId>(observation.gnss_id)) {
        case GnssConstellationId::GPS:
            if (const auto* record = ephemerides.find_gps(observation.satellite_id)) {
                std::int64_t epoch_time_ns = *observed_ns;
                round_to_period(epoch_time_ns, epoch_period_ns);
                entry = kepler_satellite_state(*record, Timestamp{epoch_time_ns, 0, true});
                recomputed = true;
            }
            break;
        case GnssConstellationId::GALILEO:
            if (const auto* record = ephemerides.find_galileo(observation.satellite_id)) {
                entry = kepler_satellite_state(*record, Timestamp{*observed_ns, 0, true});
                recomputed = true;
            }
            break;
        default:
            break;
    }

    KinematicState result = entry;
    if (!recomputed && !is_fresh(result, *observed_ns)) result.valid = 0;
    return result;
}

}  // namespace brantel_gnss_ins
