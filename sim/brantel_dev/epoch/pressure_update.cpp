// The pressure factor: the measured pressure against the standard atmosphere at the height of
// the solution, corrected by the pressure bias.
#include <cmath>

#include "sim/brantel_dev/epoch/aiding_factor.h"
#include "sim/navigation/geodesy.h"

namespace brantel_dev {

namespace {

// Tested against epoch_input_overflow to fill the overflow argument of the summary entry.
constexpr std::uint16_t pressure_ring_bit = 0x100;

}  // namespace

void BrantelNavFilter::pressure_update(const QueuedScalar& queued, bool enable) {
    const auto& sample = queued.sample;
    AidingSummaryEntry entry = make_summary_entry(
        clock_fit, epoch_solution_history, sample.time, sample.source_id, sample.kind,
        (epoch_input_overflow & pressure_ring_bit) != 0, SummaryRules::early_only);
    // Without a valid pressure reference the prediction has no starting value, so the factor is
    // left out while the summary entry is still pushed.
    if (in_use.pressure_enabled && !epoch.pressure_reference.valid) enable = false;
    if (enable && variable_exists(VariableType::Position) && epoch.strapdown.position.valid) {
        entry.indicator |= indicator::enabled;
        const VectorEstimate3 p_t = position_at_time(sample.time.ns);
        if (!p_t.valid) return;
        const double h =
            Navigation::ecef_to_llh(transform_vector_estimate(epoch.local_frame, p_t)).height;
        // Here pressure_noise acts as the decay rate per unit of height. At the reference height
        // the exponent is zero and e is 1; with a rate of 0.0001 and a height 100 above it, e is
        // exp(-0.01), about 0.990.
        const double e = std::exp(-in_use.pressure_noise *
                                  (h - (in_use.altitude_offset + epoch.altitude_reference.value)));
        const double predicted =
            e * (in_use.sea_level_pressure_hpa + epoch.pressure_reference.value);
        const std::int64_t t0 = epoch.step_time_ns;
        // The down position and the pressure bias.
        Navigation::TimedFactorBatch<1, 2> batch;
        batch.residual[0] = sample.value.value - predicted;
        // Height falls as the down position grows, so the two minus signs cancel and the
        // derivative of the prediction by the down position is positive: predicted times the decay
        // rate.
        batch.append(epoch_key(VariableType::Position, 2, t0), {predicted * in_use.pressure_noise},
                     true);
        // The bias sits inside the sum that e multiplies, so its derivative is e alone.
        if (in_use.pressure_enabled && variable_exists(VariableType::PressureBias))
            batch.append(epoch_key(VariableType::PressureBias, 0, t0), {e});
        batch.outlier_threshold = in_use.pressure_robust.a;
        batch.outlier_threshold_2 = in_use.pressure_robust.b;
        batch.deweight_power = in_use.pressure_robust.power;
        aiding::whiten_and_add_row(*this, batch, sample.value.sigma, entry);
    }
    aiding_summary.collecting().push_back(entry);
}

}  // namespace brantel_dev
