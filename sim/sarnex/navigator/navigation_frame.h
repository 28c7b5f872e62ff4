#pragma once

#include <array>
#include <cstdint>

#include "sim/sarnex/navigator/geomagnetic_declination.h"
#include "sim/sarnex/records/aiding_records.h"
#include "sim/sarnex/records/filter_configuration.h"
#include "sim/sarnex/records/filter_status.h"
#include "sim/sarnex/records/history_record.h"
#include "sim/sarnex/records/navigator_feedback.h"

// What the EKF tells the navigator about its place on the Earth at each epoch: the local-level
// frame, normal gravity and declination of the newest history record, the alignment aid (a GNSS
// fix and a reference direction) and the relative-position reference point.

namespace sarnex {

// The part of the filter state that these computations keep from epoch to epoch.
struct NavigationFrameMemory {
    GeomagneticCache geomagnetic;
    double reduced_latitude;  // seed of the next geodetic conversion
    std::array<double, 3> reference_position;
};

void reset_navigation_frame_memory(NavigationFrameMemory& memory);

struct GeodeticPosition {
    double lat_rad;
    double lon_rad;
    double height_m;
};

// Bowring's iteration on the reduced latitude (at most 5 rounds), seeded with and updating
// reduced_latitude. Latitude and longitude are not clamped here.
GeodeticPosition bowring_geodetic(const std::array<double, 3>& ecef_m, double& reduced_latitude);

// Somigliana's normal gravity with the WGS-84 free-air correction.
double normal_gravity(double lat_rad, double height_m);

// Fills gravity, matrix, Earth rate, declination and the valid byte of local_frame (elements
// 0-15 and 19); the reference point (16-18) is left as it is.
void compute_navigation_frame(const HistoryRing& ring_copy, const FilterConfiguration& config,
                              NavigationFrameMemory& memory, LocalFrameRecord& local_frame);

// One candidate GNSS fix of the aiding input: a receiver set or the external pair.
struct AidingFix {
    std::uint8_t position_kind;
    std::uint8_t velocity_valid;  // velocity valid byte or external velocity kind
    std::array<double, 3> position_ecef_m;
    std::array<double, 3> velocity_ecef_mps;
};

struct AlignmentAidSources {
    std::array<AidingFix, 3> fixes;     // receiver 1, receiver 2, external position and velocity
    std::uint8_t dual_antenna_quality;  // 3 = fixed ambiguities
    std::array<double, 3> dual_antenna_baseline_ecef_m;
    MagnetometerRecord magnetometer;
};

void compute_alignment_aid(const AlignmentAidSources& sources, const HistoryRecord& latest,
                           const FilterStatus& status_source, const FilterConfiguration& config,
                           const LocalFrameRecord& local_frame, AlignmentAidRecord& aid);

struct ReferencePointSource {
    std::array<double, 3> position_ecef_m;
    std::uint16_t count;  // non-zero when the point is set
};

// Chooses the relative-position reference by the configured frame, keeps it in memory and writes
// it into elements 16-18 of local_frame.
void update_reference_position(const std::array<ReferencePointSource, 2>& receivers,
                               const FilterConfiguration& config, NavigationFrameMemory& memory,
                               LocalFrameRecord& local_frame);

}  // namespace sarnex
