/*
 * Derives the filter's mode, condition and warnings for one epoch from the output uncertainties,
 * the adaptation flags and the measurements' gate bits. An uncertainty raises a warning only when
 * the flags of its states are set too, whereas a third-kind flag or an over-gate measurement
 * raises one by itself. The results overwrite the status source, which is also where the next call
 * finds the previous warnings that set its thresholds.
 */
#include "sim/sarnex/ekf/filter_status_update.h"

#include "sim/sarnex/ekf/measurement_model.h"

namespace sarnex {
namespace {

using Flags = std::array<std::uint8_t, kStates>;

// State numbers start at 1 as in the ErrorState list, the flag array at 0.
bool set(const Flags& flags, int state) { return flags[static_cast<std::size_t>(state - 1)] != 0; }

bool any_flag(const Flags& flags, int first, int last) {
    for (int j = first; j <= last; ++j) {
        if (set(flags, j)) return true;
    }
    return false;
}

bool all_flags(const Flags& flags, int first, int last) {
    for (int j = first; j <= last; ++j) {
        if (!set(flags, j)) return false;
    }
    return true;
}

// Some output value of first..last above the threshold (a NaN never is).
bool any_above(const OutputValues& f, std::size_t first, std::size_t last, double threshold) {
    for (std::size_t k = first; k <= last; ++k) {
        if (f[k] > threshold) return true;
    }
    return false;
}

// A warning's threshold: halved while the warning is raised, so that it clears only once the
// uncertainty is well below the level that raised it.
double threshold(std::uint8_t previous, double raise) {
    // With a raise level of 0.055, an uncertainty of 0.04 keeps a standing warning up but does not
    // raise a new one; it clears at 0.0275 or less.
    return previous != 0 ? 0.5 * raise : raise;
}

bool over_gate(std::uint8_t status) { return (status & MEAS_OVER_GATE) != 0; }

// Slot 0 is the answer when no time is above zero, and of equal times the lowest slot wins.
std::size_t newest_slot(const HistoryRing& history) {
    std::size_t newest = 0;
    double newest_time = history[0].time > 0.0 ? history[0].time : 0.0;  // NaN counts as 0
    for (std::size_t k = 1; k < history_length; ++k) {
        if (history[k].time > newest_time) {
            newest_time = history[k].time;
            newest = k;
        }
    }
    return newest;
}

std::uint8_t condition(const FilterStatus& previous, const AdaptationRecord& record,
                       const EpochStatistics& statistics) {
    if (any_flag(record.flag_3, 1, 9)) {
        return 3;
    }
    // The band is twice as wide while the condition is 1, so that it does not flicker: a statistic
    // of -0.15 keeps a 1 but does not earn one.
    const bool wide = previous.filter_condition == 1;
    const double lo = wide ? -0.2 : -0.1;
    const double hi = wide ? 0.1 : 0.05;
    bool inside = true;
    bool any_nonzero = false;
    for (std::size_t j = 0; j < kStates; ++j) {
        const double e = statistics[5 + j];
        inside = inside && lo < e && e < hi;
        any_nonzero = any_nonzero || e != 0.0;
    }
    // Statistics that are all zero, as after the first epoch's reset, give 2 and not 1, and so
    // does a NaN, which fails the band test.
    return inside && any_nonzero ? 1 : 2;
}

}  // namespace

void update_filter_status(NavFilterState& state, const OutputValues& f,
                          const EpochMeasurements& measurements) {
    FilterStatus& s = state.status_source;
    // Copied before anything is written, because the warnings are cleared and set below while the
    // thresholds still need their old values.
    const FilterStatus previous = s;
    const Flags& f1 = state.adaptation_record.flag_1;
    const Flags& f3 = state.adaptation_record.flag_3;

    const std::uint8_t mode = state.history[newest_slot(state.history)].mode;
    s.filter_mode = mode;
    // Set here and not cleared in this function, so it outlasts the epoch that caused it.
    if (any_flag(state.adaptation_record.flag_2, 1, static_cast<int>(kStates))) {
        s.second_flag_latch = 1;
    }
    s.filter_condition = condition(previous, state.adaptation_record, state.epoch_statistics);

    const double roll_pitch_limit = threshold(previous.roll_pitch_warning, 0.055);
    const double heading_limit = threshold(previous.heading_warning, 0.085);

    const double accel_limit = threshold(previous.imu_bias_warning, 0.005);
    const double gyro_limit = threshold(previous.imu_bias_warning, 2e-4);
    bool imu_bias = false;
    for (int i = 0; i < 3; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Each axis needs its own flag beside its own uncertainty. All six biases share one
        // warning, so a raised one halves the accelerometer and the gyro limits together.
        imu_bias = imu_bias || (f[32 + k] > accel_limit && set(f1, ES_ACCEL_BIAS + i));
    }
    for (int i = 0; i < 3 && !imu_bias; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        imu_bias = f[35 + k] > gyro_limit && set(f1, ES_GYRO_BIAS + i);
    }
    s.imu_bias_warning = imu_bias ? 1 : 0;

    bool position = false;
    bool velocity = false;
    s.gnss_clk_warning = 0;
    s.antenna_lever_arm_warning = 0;
    s.mounting_transform_warning = 0;
    // Below mode 3 the clock, lever arm and mounting warnings stay cleared, and position and
    // velocity can be raised only by the third flags and the gate bits.
    if (mode >= 3) {
        // One axis above the limit is enough, but the flags of all three axes must be set.
        position =
            any_above(f, 17, 19, threshold(previous.position_warning, 4.5)) && all_flags(f1, 4, 6);
        velocity =
            any_above(f, 20, 22, threshold(previous.velocity_warning, 0.25)) && all_flags(f1, 7, 9);
        const double bias_limit = threshold(previous.gnss_clk_warning, 1e-7);
        const double drift_limit = threshold(previous.gnss_clk_warning, 3e-9);
        s.gnss_clk_warning =
            (f[46] > bias_limit && set(f1, 16)) || (f[48] > drift_limit && set(f1, 18)) ||
                    (f[47] > bias_limit && set(f1, 17)) || (f[49] > drift_limit && set(f1, 19))
                ? 1
                : 0;
        const double arm_limit = threshold(previous.antenna_lever_arm_warning, 0.1);
        s.antenna_lever_arm_warning =
            (any_above(f, 52, 54, arm_limit) && all_flags(f1, 22, 24)) ||
                    (any_above(f, 55, 57, arm_limit) && all_flags(f1, 25, 27))
                ? 1
                : 0;
        const double mounting_limit = threshold(previous.mounting_transform_warning, 0.1);
        s.mounting_transform_warning =
            (f[64] > mounting_limit && set(f1, 34)) || (f[65] > mounting_limit && set(f1, 35)) ? 1
                                                                                               : 0;
    }

    // Roll and pitch ask for any one attitude flag, the heading for all three.
    const bool attitude_diverging = any_flag(f3, 1, 3);
    s.roll_pitch_warning =
        ((f[1] > roll_pitch_limit || f[2] > roll_pitch_limit) && any_flag(f1, 1, 3)) ||
                attitude_diverging
            ? 1
            : 0;
    // A roll or pitch warning always brings the heading warning along. The heading's own
    // uncertainty counts only above mode 1.
    s.heading_warning = s.roll_pitch_warning != 0 ||
                                (f[3] > heading_limit && all_flags(f1, 1, 3) && mode > 1) ||
                                attitude_diverging
                            ? 1
                            : 0;
    s.position_warning = position || any_flag(f3, 4, 6) ? 1 : 0;
    s.velocity_warning = velocity || any_flag(f3, 7, 9) ? 1 : 0;

    // Gate bits come last and only raise. They also count as the previous warning at the next
    // epoch: after one position over the gate, the limit there is 2.25 and no longer 4.5.
    for (const GnssMeasurementSet& set : measurements.receivers) {
        if (over_gate(set.position.status) || over_gate(set.pseudorange.status)) {
            s.position_warning = 1;
        }
        if (over_gate(set.velocity.status) || over_gate(set.range_rate.status)) {
            s.velocity_warning = 1;
        }
    }
    if (over_gate(measurements.aiding.external_position.status)) {
        s.position_warning = 1;
    }
    if (over_gate(measurements.aiding.external_velocity.status)) {
        s.velocity_warning = 1;
    }
    // This bit comes from dual_antenna_heading_update, which sets it when any of its rows exceeds
    // the gate; the rows measure heading, so only that warning is raised.
    if (over_gate(measurements.dual_antenna.pseudorange.status)) {
        s.heading_warning = 1;
    }
}

}  // namespace sarnex
