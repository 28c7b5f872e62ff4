#pragma once
// One rover's measurement set: its position, velocity and clock records and up to eight
// linearised pseudorange and range-rate rows, the slots with the smallest range sigma first.

#include <array>
#include <cstdint>

#include "sim/sarnex/gnss/atmosphere.h"
#include "sim/sarnex/gnss/satellite_orbits.h"
#include "sim/sarnex/records/gnss_measurement_set.h"
#include "sim/sarnex/records/gnss_receiver_input.h"

namespace sarnex {

// What the engine's data-age checks left of a rover's record for this epoch.
struct ReceiverEpochView {
    const GnssReceiverInput* record = nullptr;
    std::uint8_t position_fix = 0;
    std::uint8_t velocity_fix = 0;
    std::uint8_t clock_valid = 0;
    std::array<double, 3> position_sigma{};
    // ECEF m: where the rover's lines of sight start (its own position, or the navigator's while
    // it has none); meaningful only while its raw observations are available.
    std::array<double, 3> line_of_sight_origin{};
};

// Geometry scratch of one call: line of sight and the clock columns per slot.
struct MeasurementGeometry {
    using Slots = std::array<double, kRawSlots>;
    Slots line_of_sight_x{}, line_of_sight_y{}, line_of_sight_z{}, clock_column{}, glonass_column{},
        galileo_column{}, spare_column{};
};

// The raw slot (0-based) behind each written row, kRawSlots for none.
using RowSlots = std::array<std::size_t, kMeasurementRows>;

// Fills out (zeroed by the caller). work is edited (sigmas, valid flags); snapshot is the work
// block as `atmospheric_corrections` left it.
void prepare_receiver_measurements(RawObservationBlock& work, const ReceiverEpochView& rover,
                                   const RawObservationBlock& snapshot,
                                   const SatelliteStates& states,
                                   const AtmosphericCorrections& corrections,
                                   MeasurementGeometry& geometry, GnssMeasurementSet& out,
                                   RowSlots& row_slots);

}  // namespace sarnex
