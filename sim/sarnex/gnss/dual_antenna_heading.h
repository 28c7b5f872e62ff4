#pragma once
// Vehicle heading from the carrier-phase double differences between the two antennas: a
// 720-bin heading histogram (0.5° per bin) carried from epoch to epoch as a grid filter, and,
// when an integer fix is accepted, a refined baseline with decorrelated rows for the filter.

#include <array>
#include <cstdint>

#include "sim/sarnex/gnss/ambiguity_search.h"
#include "sim/sarnex/gnss/double_differences.h"
#include "sim/sarnex/records/gnss_measurement_set.h"

namespace sarnex {

inline constexpr std::size_t kHeadingBins = 720;

struct HeadingHistogram {
    std::array<double, kHeadingBins> bins{};  // bin j covers heading 2πj/720, sums to 1
    std::uint8_t initialised = 0;
};

// What the navigator tells the heading step.
struct HeadingPrior {
    bool reset = false;
    std::array<double, 9> attitude{};  // body to ECEF, column by column
    std::array<double, 3> position{};  // ECEF m
    std::array<double, 3> baseline{};  // ECEF m, antenna 2 -> antenna 1, predicted
    double heading_change = 0.0;       // rad since the previous epoch
};

struct HeadingSearchResult {
    std::array<double, 3> baseline{};
    std::array<double, 9> baseline_sigma{};
    double heading = 0.0;
    double spread = 0.0;
    bool success = false;
    std::array<double, 9> ned_rows{};  // row-major: N, E, D as ECEF vectors
    double heading_offset = 0.0;       // navigator yaw minus the predicted baseline azimuth
};

void shift_heading_histogram(HeadingHistogram& histogram, double heading_change);

void evaluate_heading_likelihood(HeadingHistogram& histogram, const DoubleDifferenceSet& set,
                                 const std::array<double, 9>& ned_rows,
                                 const std::array<double, 3>& predicted_baseline);

void heading_histogram_search(HeadingHistogram& histogram, const HeadingPrior& prior,
                              const DoubleDifferenceSet& set1, const DoubleDifferenceSet& set2,
                              HeadingSearchResult& out);

void write_dual_antenna_rows(GnssMeasurementSet& out, const std::array<double, 8>& fixed_values,
                             const std::array<double, 64>& singular_values,
                             const std::array<double, 64>& right_singular_vectors,
                             const std::array<double, 24>& design,
                             const std::array<std::uint8_t, 3>& constellations, std::uint8_t kind);

// What one heading step leaves behind for inspection.
struct DualAntennaWork {
    DoubleDifferenceSet l1, wide_lane;
    HeadingSearchResult search;
    AmbiguityResolution l1_resolution, wide_lane_resolution;
    std::array<double, 3> fixed_baseline{};
};

// One epoch: rover1 (the engine's raw copy) becomes the single differences; out is zeroed by
// the caller.
void dual_antenna_heading_step(HeadingHistogram& histogram, GnssMeasurementSet& out,
                               const std::array<double, 3>& rover1_position,
                               RawObservationBlock& rover1, const RawObservationBlock& rover2,
                               const std::array<double, 3>& approx_rover2_position,
                               const SatelliteStates& states, const HeadingPrior& prior,
                               DualAntennaWork& work);

}  // namespace sarnex
