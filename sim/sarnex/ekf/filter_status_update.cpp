#include "sim/sarnex/ekf/filter_status_update.h"

#include "sim/sarnex/ekf/measurement_model.h"

namespace sarnex {
namespace {

bool any_flag(const std::array<std::uint8_t, kStates>& flags, int first, int last) {
    for (int j = first; j <= last; ++j) {
        if (flags[static_cast<std::size_t>(j - 1)] != 0) return true;
    }
    return false;
}

}  // namespace

void update_filter_status(NavFilterState& state, const EpochMeasurements& measurements) {
    FilterStatus& s = state.status_source;
    const AdaptationRecord& record = state.adaptation_record;

    std::size_t newest = 0;
    double newest_time = state.history[0].time > 0.0 ? state.history[0].time : 0.0;
    for (std::size_t k = 1; k < history_length; ++k) {
        if (state.history[k].time > newest_time) {
            newest_time = state.history[k].time;
            newest = k;
        }
    }
    s.filter_mode = state.history[newest].mode;
    if (any_flag(record.flag_2, 1, static_cast<int>(kStates))) {
        s.second_flag_latch = 1;
    }

    if (any_flag(record.flag_3, 1, 9)) {
        s.filter_condition = 3;
    } else {
        const double lo = s.filter_condition == 1 ? -0.2 : -0.1;
        const double hi = s.filter_condition == 1 ? 0.1 : 0.05;
        bool inside = true;
        bool any_nonzero = false;
        for (std::size_t j = 0; j < kStates; ++j) {
            const double e = state.epoch_statistics[5 + j];
            inside = inside && lo < e && e < hi;
            any_nonzero = any_nonzero || e != 0.0;
        }
        s.filter_condition = inside && any_nonzero ? 1 : 2;
    }

    // The uncertainty thresholds of the warnings need the output uncertainties; until those are
    // computed only the adaptation flags and the gates raise them.
    s.roll_pitch_warning = any_flag(record.flag_3, 1, 3) ? 1 : 0;
    s.heading_warning = s.roll_pitch_warning != 0 || any_flag(record.flag_3, 1, 3) ? 1 : 0;
    s.position_warning = any_flag(record.flag_3, 4, 6) ? 1 : 0;
    s.velocity_warning = any_flag(record.flag_3, 7, 9) ? 1 : 0;
    for (const GnssMeasurementSet& set : measurements.receivers) {
        if ((set.position.status & MEAS_OVER_GATE) || (set.pseudorange.status & MEAS_OVER_GATE)) {
            s.position_warning = 1;
        }
        if ((set.velocity.status & MEAS_OVER_GATE) || (set.range_rate.status & MEAS_OVER_GATE)) {
            s.velocity_warning = 1;
        }
    }
}

}  // namespace sarnex
