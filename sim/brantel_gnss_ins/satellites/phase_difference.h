#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/measurement_records.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"
#include "sim/brantel_gnss_ins/satellites/satellite_state.h"
#include "zeb/data_gnss.h"

namespace brantel_gnss_ins {

// The dual-antenna engine's observation masks.
struct ObservationMasks {
    std::uint8_t elevation_deg = 10;
    std::uint8_t signal_strength_dbhz = 36;
};

// One carrier-phase difference a − b of one satellite signal: two epochs of one receiver, or two
// receivers at one epoch (the caller matches constellation, satellite and signal). `satellite`
// is the state of a's satellite (`SatelliteStateCache::satellite_state` of a); the receiver
// position is ECEF and `ecef_to_ned` the rotation of `ecef_to_ned_rotation` at it.
//
// Between two epochs the satellite's motion along the line of sight is taken out, so a static
// receiver with steady clocks sees zero. Not valid below the elevation mask (whole degrees), below
// the signal-strength mask, or when the inputs give no usable number (a zero phase marks a
// signal without carrier lock; a signal without a carrier wavelength cannot be scaled).
PhaseDifference phase_difference(const KinematicState& satellite, const zeb::data_gnss::Raw& a,
                                 const zeb::data_gnss::Raw& b,
                                 const Vector3& receiver_position_ecef_m,
                                 const Quaternion& ecef_to_ned, const ObservationMasks& masks = {});

// −asin(down component) of the record's north-east-down line of sight, rad; positive above the
// horizon.
double satellite_elevation(const PhaseDifference& record);
double satellite_elevation(const DeltaRangeRecord& record);

}  // namespace brantel_gnss_ins
