/*
 * Runs one measurement update of the filter. The stack is emptied and the prior estimate is worked
 * into the history before any model reads it; then the receivers, the dual antenna, the heading
 * and the magnetometer append their rows in that order, and the stack is applied once at the end
 * if it holds any. The epoch statistics carry counts from cycle to cycle, which decide when a
 * receiver may change from its position solution to pseudoranges.
 */
#include "sim/sarnex/ekf/measurement_cycle.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "sim/sarnex/ekf/dual_antenna_model.h"
#include "sim/sarnex/ekf/heading_model.h"
#include "sim/sarnex/ekf/magnetometer_model.h"
#include "sim/sarnex/ekf/update_cycle.h"

namespace sarnex {
namespace {

// Slot 0 holds an unsigned integer in the bytes of a double, so it must be read and written
// through this pair of functions and not as a number.
std::uint32_t since_position(const EpochStatistics& statistics) {
    std::uint32_t value = 0;
    std::memcpy(&value, &statistics[0], sizeof value);
    return value;
}

void set_since_position(EpochStatistics& statistics, std::uint32_t value) {
    std::memcpy(&statistics[0], &value, sizeof value);
}

// One record at mode 2 or below is enough to hold back all GNSS updates, since a measurement may
// fall on any time in the ring.
bool all_navigating(const HistoryRing& history) {
    for (const HistoryRecord& record : history) {
        if (!(record.mode > 2)) {
            return false;
        }
    }
    return true;
}

// Less strict than all_navigating: mode 2 passes here, so the dual antenna can contribute before
// the GNSS models do.
bool all_aligned(const HistoryRing& history) {
    for (const HistoryRecord& record : history) {
        if (!(record.mode >= 2)) {
            return false;
        }
    }
    return true;
}

LeverArms lever_arms(const FilterConfiguration& config) {
    return {config.antenna_1_lever_arm, config.antenna_2_lever_arm, config.external_aid_lever_arm};
}

// History correction of the records the models read: the prior estimate applied as the
// navigator will apply it.
void apply_prior_to_history(HistoryRing& history, const PerState& x) {
    for (HistoryRecord& record : history) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The old column is copied first because each new element needs the other two old
            // ones. The correction is the first-order rotation a + x × a: with x = (0, 0, 0.001)
            // the column (1, 0, 0) becomes (1, 0.001, 0).
            const double a0 = record.attitude[c * 3 + 0];
            const double a1 = record.attitude[c * 3 + 1];
            const double a2 = record.attitude[c * 3 + 2];
            record.attitude[c * 3 + 0] = a0 + (x[1] * a2 - x[2] * a1);
            record.attitude[c * 3 + 1] = a1 + (x[2] * a0 - x[0] * a2);
            record.attitude[c * 3 + 2] = a2 + (x[0] * a1 - x[1] * a0);
        }
        for (std::size_t i = 0; i < 3; ++i) {
            record.position[i] += x[3 + i];
            record.velocity[i] += x[6 + i];
        }
    }
}

}  // namespace

// Chooses which models one receiver's set feeds. Velocity information comes first, from range
// rates or else from the velocity record; position information follows only with full_coupling,
// while the other receiver adds at most its clock bias.
void gnss_measurement_update(NavFilterState& state, ModelContext& context, GnssMeasurementSet& set,
                             double receiver, const FilterConfiguration& config,
                             bool full_coupling) {
    if (!all_navigating(context.history)) {
        return;
    }
    const GnssTotals totals = gnss_totals(state.posted_sensor_errors);
    const LeverArms arms = lever_arms(config);
    const bool tight_or_hybrid =
        config.gnss_coupling_tight != 0 || config.gnss_coupling_hybrid != 0;
    bool any_rate = false;
    for (std::uint8_t valid : set.range_rate.valid) {
        any_rate = any_rate || valid != 0;
    }
    // Range rates and the velocity record are alternatives and are not both used. The separate
    // drift update belongs to the velocity branch, because the range-rate rows already contain the
    // clock drift.
    if (any_rate && tight_or_hybrid) {
        range_rate_update(context, set.range_rate, arms, totals, receiver);
    } else if (set.velocity.valid != 0 && config.gnss_position_velocity_enabled != 0) {
        gnss_velocity_update(context, set.velocity, arms, totals, receiver);
        if (set.clock.valid != 0) {
            receiver_clock_drift_update(context, set.clock, totals, receiver);
        }
    }

    // Slots 1 and 2 count for receivers 1 and 2; initialize_covariance sets both back to 0.
    double& loose_count = state.epoch_statistics[receiver == 2.0 ? 2 : 1];
    if (!full_coupling) {
        if (config.gnss_position_velocity_enabled != 0) {
            if (set.clock.valid != 0) {
                receiver_clock_update(context, set.clock, totals, receiver);
            }
            loose_count += 1.0;
        }
        return;
    }
    if (config.gnss_position_velocity_enabled == 0 || set.position.kind <= 1) {
        // Pseudoranges need more than 20 counted updates of this receiver, so the 21st opens the
        // way. Hybrid coupling rules them out even when tight coupling is configured too.
        if (loose_count > 20.0 && config.gnss_coupling_tight != 0 &&
            config.gnss_coupling_hybrid == 0) {
            std::uint8_t best = 0;
            for (std::uint8_t q : set.pseudorange.level) {
                best = q > best ? q : best;
            }
            // A best level of 1 brings in the pseudoranges without the separate clock bias; from 2
            // upwards the bias is used as well. With no level at all, nothing is added.
            if (best > 1) {
                pseudorange_update(context, set.pseudorange, arms, totals, receiver);
                if (set.clock.valid != 0) {
                    receiver_clock_update(context, set.clock, totals, receiver);
                }
                set_since_position(state.epoch_statistics, 0);
            } else if (best > 0) {
                pseudorange_update(context, set.pseudorange, arms, totals, receiver);
                set_since_position(state.epoch_statistics, 0);
            }
            return;
        }
        if (config.gnss_position_velocity_enabled == 0) {
            return;
        }
    }
    gnss_position_update(context, set.position, arms, totals, receiver);
    if (set.clock.valid != 0) {
        receiver_clock_update(context, set.clock, totals, receiver);
    }
    loose_count += 1.0;
    set_since_position(state.epoch_statistics, 0);
}

void measurement_update_cycle(NavFilterState& state, EpochMeasurements& measurements,
                              const FilterConfiguration& config, double now) {
    MeasurementStack& stack = state.stack;
    // The models only append, so rows left from the previous cycle would otherwise be applied
    // again.
    stack.z.fill(0.0);
    stack.h.fill(0.0);
    stack.r.fill(0.0);
    stack.row_count = 0;

    // Must run exactly once and before the models, which form their residuals from this history; a
    // second call would add the correction twice.
    apply_prior_to_history(state.history_after_time_update, state.x);

    const std::uint8_t kind_1 = measurements.receivers[0].position.kind;
    const std::uint8_t kind_2 = measurements.receivers[1].position.kind;
    // Only a strictly higher kind on the other receiver causes a change. Equal kinds keep the
    // current choice, so the role does not flip back and forth.
    if (state.primary_receiver == 1.0 && kind_1 < kind_2) {
        state.primary_receiver = 2.0;
    } else if (state.primary_receiver == 2.0 && kind_2 < kind_1) {
        state.primary_receiver = 1.0;
    }

    ModelContext context{stack, state.F, now, state.history_after_time_update};
    if (state.primary_receiver == 1.0 || state.primary_receiver == 2.0) {
        for (int r = 1; r <= 2; ++r) {
            const bool primary = static_cast<double>(r) == state.primary_receiver;
            GnssMeasurementSet& set = measurements.receivers[static_cast<std::size_t>(r - 1)];
            if (primary) {
                gnss_measurement_update(state, context, set, r, config, true);
            } else {
                GnssMeasurementSet copy = set;
                gnss_measurement_update(state, context, copy, r, config, false);
                set = copy;
                // The position record of the secondary receiver never reaches its model, so its
                // status bit is set here.
                set.position.status |= 0x01;
            }
        }
    }

    const std::array<double, 9>& level = state.local_frame.ecef_to_ned;
    if (config.dual_antenna_enabled != 0 && all_aligned(context.history)) {
        const GnssTotals totals = gnss_totals(state.posted_sensor_errors);
        widen_dual_antenna_sigmas(measurements.dual_antenna);
        dual_antenna_heading_update(context, measurements.dual_antenna, level,
                                    {config.antenna_1_lever_arm, config.antenna_2_lever_arm,
                                     totals.lever_arm_1, totals.lever_arm_2});
    }
    if (config.heading_enabled != 0) {
        heading_update(context, measurements.aiding.heading, level);
    }
    if (config.magnetometer_enabled != 0) {
        magnetometer_update(context, measurements.aiding.magnetometer, level,
                            state.local_frame.declination_deg);
    }

    const std::uint32_t cycles = since_position(state.epoch_statistics);
    // Stops at the largest value, because wrapping to 0 would look like a position in this very
    // cycle. A count reset earlier in the cycle leaves here as 1.
    if (cycles != std::numeric_limits<std::uint32_t>::max()) {
        set_since_position(state.epoch_statistics, cycles + 1);
    }
    // Tested after the counter, so that cycles without any row still count.
    if (stack.row_count == 0) {
        return;
    }
    apply_measurement_stack(state, config, now);
}

}  // namespace sarnex
