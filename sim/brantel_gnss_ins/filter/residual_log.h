#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace brantel_gnss_ins {

// Aiding measurement kinds of the residual log; 8 is not used.
enum class MeasurementType : std::uint8_t {
    GnssPositionEcef = 1,
    GnssPositionLlh = 2,
    GnssVelocityEcef = 3,
    GnssVelocityNed = 4,
    GnssDeltaRange = 5,
    DualAntenna = 6,
    ClockDrift = 7,
    Pressure = 9,
    Magnetometer = 10,
    GravityTilt = 11,
    VehicleVelocity = 12,
    AngularZupt = 13,
    ExternalHeading = 14,
};

struct ResidualKey {
    std::uint8_t source_id = 0;  // aiding frame id, 0 when none
    std::uint8_t type_id = 0;    // MeasurementType
    std::uint32_t subgroup_label = 0;  // satellite label of a delta-range record, else 0

    // Source, then type, then label: the order in which the residual file lists the series.
    std::uint64_t order() const {
        return ((static_cast<std::uint64_t>(source_id) << 16 | type_id) << 32) | subgroup_label;
    }
    friend bool operator<(const ResidualKey& a, const ResidualKey& b) {
        return a.order() < b.order();
    }
    friend bool operator==(const ResidualKey& a, const ResidualKey& b) {
        return a.order() == b.order();
    }
};

// One logged measurement update; the member names are the keys of the residual file.
struct ResidualRecord {
    std::int64_t internal_timestamps_ns = 0;
    std::int64_t external_timestamps_ns = 0;
    bool active = false;  // the update was applied, not only evaluated
    std::vector<float> measurement_errors;           // measured minus predicted, per row
    std::vector<float> whitened_measurement_errors;  // divided by the row's sigma
    std::vector<float> raw_residuals;                // post-fit, nominal weight
    std::vector<float> adaptive_residuals;           // post-fit, adapted weight
};

// Records per key in append order.
using ResidualLog = std::map<ResidualKey, std::vector<ResidualRecord>>;

// Appends a record under its key, creating the key's series when absent.
void append_residual(ResidualLog& log, const ResidualKey& key, ResidualRecord record);

}  // namespace brantel_gnss_ins
