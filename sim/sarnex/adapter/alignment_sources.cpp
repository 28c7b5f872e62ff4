/*
 * Copies fields of one epoch's measurements into two small records by value, with no filtering or
 * unit conversion; validity marks travel beside the values for the reader to judge.
 */
#include "sim/sarnex/adapter/alignment_sources.h"

namespace sarnex {

AlignmentAidSources alignment_aid_sources(const EpochMeasurements& input) {
    AlignmentAidSources sources{};
    for (std::size_t r = 0; r < 2; ++r) {
        const GnssMeasurementSet& set = input.receivers[r];
        // Filled by member order: position kind, velocity flag, then the two values, so this must
        // follow the struct's declaration.
        sources.fixes[r] = {set.position.kind, set.velocity.valid, set.position.value,
                            set.velocity.value};
    }
    // The external pair counts by its two kind bytes; its values are taken as they stand.
    const ExternalPositionRecord& position = input.aiding.external_position;
    const ExternalVelocityRecord& velocity = input.aiding.external_velocity;
    // The velocity's kind byte takes the place a receiver's valid flag has in slots 0 and 1.
    sources.fixes[2] = {position.kind, velocity.kind, position.position, velocity.velocity};
    sources.dual_antenna_quality = input.dual_antenna.position.kind;
    sources.dual_antenna_baseline_ecef_m = input.dual_antenna.position.value;
    sources.magnetometer = input.aiding.magnetometer;
    return sources;
}

std::array<ReferencePointSource, 2> reference_point_sources(const EpochMeasurements& input) {
    std::array<ReferencePointSource, 2> points{};
    for (std::size_t r = 0; r < 2; ++r) {
        const GnssMeasurementSet& set = input.receivers[r];
        // Filled even when the indicators are zero, so index r stays the receiver's.
        points[r] = {set.base_position, set.base_indicators};
    }
    return points;
}

}  // namespace sarnex
