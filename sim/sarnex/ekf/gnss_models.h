#pragma once

#include <array>

#include "sim/sarnex/ekf/measurement_model.h"
#include "sim/sarnex/records/gnss_measurement_set.h"
#include "sim/sarnex/records/navigator_feedback.h"

// The GNSS measurement models: receiver clock and drift, antenna position and velocity (receiver
// or external aid), pseudoranges and range rates of up to eight satellites.

namespace sarnex {

struct LeverArms {
    std::array<double, 3> antenna_1;
    std::array<double, 3> antenna_2;
    std::array<double, 3> external_aid;
};

// The accumulated totals the models read, from the posted SensorErrorRecord.
struct GnssTotals {
    std::array<double, 2> clock_bias;
    std::array<double, 2> clock_drift;
    double isb_glonass;
    double isb_galileo;
    std::array<double, 3> lever_arm_1;
    std::array<double, 3> lever_arm_2;
};

GnssTotals gnss_totals(const SensorErrorRecord& posted);

// Source 1 receiver 1, 2 receiver 2, 3 external aid (antenna-1 lever-arm states).
void gnss_position_update(ModelContext& context, GnssPositionRecord& record, const LeverArms& arms,
                          const GnssTotals& totals, double source);
void gnss_velocity_update(ModelContext& context, GnssVelocityRecord& record, const LeverArms& arms,
                          const GnssTotals& totals, double source);
void receiver_clock_update(ModelContext& context, GnssClockRecord& record, const GnssTotals& totals,
                           double receiver);
void receiver_clock_drift_update(ModelContext& context, GnssClockRecord& record,
                                 const GnssTotals& totals, double receiver);
void pseudorange_update(ModelContext& context, PseudorangeBlock& block, const LeverArms& arms,
                        const GnssTotals& totals, double receiver);
void range_rate_update(ModelContext& context, RangeRateBlock& block, const LeverArms& arms,
                       const GnssTotals& totals, double receiver);

}  // namespace sarnex
