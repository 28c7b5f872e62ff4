/*
 * Fits a straight line through pairs of GPS and internal clock times, and converts times either
 * way along it. The fit works on differences from the first pair and stores that pair with the
 * line, so the conversions need a fit that has succeeded at least once. A fit that fails leaves
 * the previous result untouched. Whole nanosecond counts stay in integers, and only small
 * corrections pass through floating point.
 */
#include "sim/brantel_dev/filter/clock_fit.h"

#include <array>
#include <cmath>

#include "sim/brantel_dev/filter/variable_type.h"
#include "sim/navigation/absorbing_square_root_filter.h"

namespace brantel_dev {

namespace {

using Navigation::TimedVariableKey;

constexpr auto solver_parameter = static_cast<std::int32_t>(VariableType::SolverParameter);
const TimedVariableKey offset_key(solver_parameter, 0, 0);
const TimedVariableKey drift_key(solver_parameter, 0, 1);

// The cast drops the fraction towards zero, for negative values too.
std::int64_t truncate(double v) { return static_cast<std::int64_t>(v); }

}  // namespace

void fit_gps_clock(const TimeSyncRing& pairs, ClockFit& fit) {
    const std::size_t n = pairs.size();
    // One pair cannot determine both offset and drift.
    if (n < 2) return;
    const TimePair reference = pairs.at(0);

    // The fit's own two-variable estimator, built empty at every call, and its one factor of
    // up to eight unit-weight rows: I − I0 = offset + drift · (G − G0).
    Navigation::AbsorbingSquareRootFilter<2> system;
    Navigation::TimedFactorBatch<8, 2> factor;
    factor.residual.fill(0.0);
    std::array<double, 8> ones{};
    std::array<double, 8> gps_steps{};
    for (std::size_t i = 0; i < n; ++i) {
        const TimePair& p = pairs.at(i);
        ones[i] = 1.0;
        // Subtracting as integers first keeps full resolution: a double holds whole numbers
        // exactly only up to 2^53, about 9.0e15, which absolute nanosecond times can exceed. The
        // arrays hold eight rows, so the ring must not be longer.
        gps_steps[i] = static_cast<double>(p.gps_ns - reference.gps_ns);
        factor.residual[i] = static_cast<double>(p.internal_ns - reference.internal_ns);
    }
    factor.append(offset_key, ones);
    factor.append(drift_key, gps_steps);
    factor.outlier_threshold = 1000.0;
    factor.outlier_threshold_2 = 0.0;
    factor.deweight_power = 0.0;
    system.add_factor(factor);
    Navigation::AbsorbingSquareRootFilter<2>::EstimateRing estimates;
    system.solve(estimates);
    if (estimates.empty()) system.count_failed_solve();

    const auto* offset_estimate = Navigation::find_estimate(estimates, offset_key);
    const auto* drift_estimate = Navigation::find_estimate(estimates, drift_key);
    if (offset_estimate == nullptr || drift_estimate == nullptr) return;
    const auto& offset = *offset_estimate;
    const auto& drift = *drift_estimate;
    // Written as a negation so that a NaN drift is refused as well. The drift must be positive
    // because it is a divisor below.
    if (!offset.valid || !drift.valid || !(drift.value > 0)) return;
    fit.ref_internal_ns = reference.internal_ns;
    fit.ref_gps_ns = reference.gps_ns;
    fit.offset_ns = truncate(offset.value);
    fit.drift_minus_one = drift.value - 1.0;
    fit.offset_over_drift_ns = truncate(offset.value / drift.value);
    fit.inverse_drift_term = (1.0 - drift.value) / drift.value;
    fit.valid = 1;
}

// Adds d as an integer and only the excess d * (drift - 1) through a double. With offset 200,
// drift 1.5 and d = 1000, the result is 200 + 1000 + 500 = 1700 past the reference.
std::int64_t gps_to_internal_ns(const ClockFit& fit, std::int64_t gps_ns) {
    const std::int64_t d = gps_ns - fit.ref_gps_ns;
    return fit.ref_internal_ns + fit.offset_ns + d +
           truncate(static_cast<double>(d) * fit.drift_minus_one);
}

// Each term is truncated on its own, so a round trip can miss by a nanosecond: 1700 from the
// example above gives 1700 - 133 - 566 = 1001, not 1000.
std::int64_t internal_to_gps_ns(const ClockFit& fit, std::int64_t internal_ns) {
    const std::int64_t d = internal_ns - fit.ref_internal_ns;
    // The inverse of the line takes the offset off: (d − offset)/drift = d + d·(1 − drift)/drift
    // − offset/drift.
    return fit.ref_gps_ns - fit.offset_over_drift_ns + d +
           truncate(static_cast<double>(d) * fit.inverse_drift_term);
}

}  // namespace brantel_dev
