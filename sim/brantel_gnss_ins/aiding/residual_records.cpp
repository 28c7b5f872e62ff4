/*
 * Turns one aiding update into a log record and appends it when residual logging is on.
 * log_residuals takes both times from the filter's epoch solution and clock model, and
 * make_residual_record builds the rows, narrowed to float.
 */
#include "sim/brantel_gnss_ins/aiding/residual_records.h"

#include <algorithm>

namespace brantel_gnss_ins {

ResidualRecord make_residual_record(std::int64_t internal_ns, std::int64_t external_ns, bool active,
                                    std::span<const double> errors, std::span<const double> sigmas,
                                    const PostFitResiduals& post_fit) {
    ResidualRecord record;
    record.internal_timestamps_ns = internal_ns;
    record.external_timestamps_ns = external_ns;
    record.active = active;
    // post_fit has room for max_factor_rows rows per weight, so further errors are left out rather
    // than read past it.
    const std::size_t rows = std::min(errors.size(), max_factor_rows);
    for (std::size_t i = 0; i < rows; ++i) {
        // A row without a sigma counts as sigma 0 and gets a whitened error of 0; an error of 0.6
        // at sigma 0.2 gives 3.
        const double sigma = i < sigmas.size() ? sigmas[i] : 0.0;
        record.measurement_errors.push_back(static_cast<float>(errors[i]));
        record.whitened_measurement_errors.push_back(
            sigma > 0.0 ? static_cast<float>(errors[i] / sigma) : 0.0F);
        record.raw_residuals.push_back(static_cast<float>(post_fit[i]));
        // The adapted-weight half starts at max_factor_rows, however few rows the update has.
        record.adaptive_residuals.push_back(static_cast<float>(post_fit[max_factor_rows + i]));
    }
    return record;
}

void log_residuals(NavFilterOrvaneGnssIns& filter, const ResidualKey& key, bool active,
                   std::span<const double> errors, std::span<const double> sigmas,
                   const PostFitResiduals& post_fit) {
    if (!filter.residual_logging) return;
    const std::int64_t internal_ns = filter.epoch_solution.time;
    const std::int64_t external_ns =
        filter.clock_model != nullptr ? filter.clock_model->to_gps_time(internal_ns) : 0;
    append_residual(
        filter.residual_log, key,
        make_residual_record(internal_ns, external_ns, active, errors, sigmas, post_fit));
}

}  // namespace brantel_gnss_ins
