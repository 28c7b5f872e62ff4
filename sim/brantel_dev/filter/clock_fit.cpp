#include "sim/brantel_dev/filter/clock_fit.h"

#include <cmath>

#include "sim/navigation/square_root_information_filter.h"
#include "sim/navigation/variable_key.h"

namespace brantel_dev {

namespace {

using Navigation::VariableKey;
using Navigation::VariableType;

const VariableKey offset_key(VariableType::SolverParameter, 0, 0);
const VariableKey drift_key(VariableType::SolverParameter, 1, 0);

std::int64_t truncate(double v) { return static_cast<std::int64_t>(v); }

}  // namespace

void fit_gps_clock(const TimeSyncRing& pairs, ClockFit& fit) {
    const std::size_t n = pairs.size();
    if (n < 2) return;
    const TimePair reference = pairs.at(0);

    // The fit's own two-variable system, built empty at every call. It is the only factor, so
    // any uniform down-weighting of it would leave the line unchanged: it is added as it is.
    Navigation::SquareRootInformationFilter<2, 8> factor;
    factor.set_row_count(n);
    factor.add_column(offset_key);
    factor.add_column(drift_key);
    for (std::size_t i = 0; i < n; ++i) {
        const TimePair& p = pairs.at(i);
        factor.column_entry(offset_key, i) = 1.0;
        factor.column_entry(drift_key, i) = static_cast<double>(p.gps_ns - reference.gps_ns);
        factor.right_hand_side_entry(i) = static_cast<double>(p.internal_ns - reference.internal_ns);
    }
    Navigation::SquareRootInformationFilter<2, 8> system;
    system.add_factor(factor, 1.0);
    if (!system.solve()) return;

    const auto offset = system.get_estimate(offset_key);
    const auto drift = system.get_estimate(drift_key);
    if (!offset.valid || !drift.valid || !(drift.value > 0)) return;
    fit.ref_internal_ns = reference.internal_ns;
    fit.ref_gps_ns = reference.gps_ns;
    fit.offset_ns = truncate(offset.value);
    fit.drift_minus_one = drift.value - 1.0;
    fit.offset_over_drift_ns = truncate(offset.value / drift.value);
    fit.inverse_drift_term = (1.0 - drift.value) / drift.value;
    fit.valid = 1;
}

std::int64_t gps_to_internal_ns(const ClockFit& fit, std::int64_t gps_ns) {
    const std::int64_t d = gps_ns - fit.ref_gps_ns;
    return fit.ref_internal_ns + fit.offset_ns + d +
           truncate(static_cast<double>(d) * fit.drift_minus_one);
}

std::int64_t internal_to_gps_ns(const ClockFit& fit, std::int64_t internal_ns) {
    const std::int64_t d = internal_ns - fit.ref_internal_ns;
    // The inverse of the line takes the offset off: (d − offset)/drift = d + d·(1 − drift)/drift
    // − offset/drift.
    return fit.ref_gps_ns - fit.offset_over_drift_ns + d +
           truncate(static_cast<double>(d) * fit.inverse_drift_term);
}

}  // namespace brantel_dev
