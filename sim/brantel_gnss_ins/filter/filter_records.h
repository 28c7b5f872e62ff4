#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/nav_state.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"

namespace brantel_gnss_ins {


// Bits of AidingSummaryEntry::indicator.
enum FilterMeasurementIndicator : std::uint8_t {
    measurement_enabled = 0x1,
    measurement_used = 0x2,
    measurement_residual_high = 0x4,
    measurement_configuration_error = 0x10,
};

// One measurement-update attempt, as the protocol's aiding measurement summary reports it.
struct AidingSummaryEntry {
    float time_of_week = 0.0F;  // s
    std::uint8_t source = 0;    // aiding frame id, 0 none
    std::uint8_t type = 0;      // the sample's kind byte
    std::uint8_t indicator = 0;
};

// In-memory form of the multi-antenna offset correction fields.
struct AntennaOffsetRecord {
    std::uint8_t receiver_id = 0;
    float offset[3] = {0.0F, 0.0F, 0.0F};
    std::uint16_t valid_flags = 0;
};

// Stamp of one epoch copy: when it was taken (local ns) and how long after the previous one.
struct CopyStamp {
    std::int64_t time = 0;
    std::int64_t interval = 0;
    bool busy = false;  // only while the copy is being made
};

struct NavSolution {
    FramePose frame_poses[10]{};  // aiding frames 1..10 at index id − 1
    RingBuffer<AidingSummaryEntry, 10> aiding_summary;
    // Entries ever pushed into the ring (a clear keeps the count): a reader of later copies of
    // the ring tells the entries it has not seen yet by the difference of two counts.
    std::uint64_t aiding_summary_count = 0;
    NavState state;
    ScalarEstimate odometer_scale;
    ScalarEstimate clock_drift;
    // Never set by the filter; the output translation reads them as they were constructed.
    VectorEstimate<double, 3> spare_vectors[2]{};
    // Antenna 1 offset, antenna 2 offset, antenna 1 offset sigma, antenna 2 offset sigma.
    AntennaOffsetRecord antenna_offsets[4]{};
    ScalarEstimate pressure_bias;           // hPa
    ScalarEstimate pressure_scale_height;   // m
    std::int64_t time = 0;                  // local ns of the last IMU step
    std::uint16_t filter_state = 0;         // FilterMode 1..4
    std::uint16_t dynamics_mode = 0;
    std::uint16_t status_flags = 0;         // FilterStatusFlags
    std::int64_t warning_time = 0;          // ns
};

}  // namespace brantel_gnss_ins
