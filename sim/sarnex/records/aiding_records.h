#pragma once

#include <array>
#include <cstdint>

namespace sarnex {

// The non-GNSS records of the EKF's per-epoch input. The sensor translation fills pressure,
// magnetometer and speed at every step; the EKF's models write the status bytes (and the
// pressure residual and altitude sigma). An all-zero record holds no measurement.

struct PressureRecord {
    double time;
    double pressure_hPa;
    double sigma;
    double residual;
    double altitude_sigma;
    std::uint8_t valid;
    std::uint8_t status;
};

struct MagnetometerRecord {
    double time;
    std::array<double, 3> field;  // vehicle axes, in the recorded unit
    std::array<double, 3> sigma;
    std::uint8_t valid;
    std::uint8_t status;
};

struct HeadingRecord {
    double time;
    double heading_rad;
    double sigma;
    std::uint8_t valid;
    std::uint8_t status;
};

struct SpeedRecord {
    double time;
    double speed_mps;
    double sigma;
    std::uint8_t valid;
    std::uint8_t status;
};

// kind: 0 none, 1 ECEF, 2 latitude/longitude (deg) and height (m).
struct ExternalPositionRecord {
    double time;
    std::array<double, 3> position;
    std::array<double, 3> sigma;
    std::uint8_t kind;
    std::uint8_t status;
};

// kind: 0 none, 1 ECEF, 2 NED.
struct ExternalVelocityRecord {
    double time;
    std::array<double, 3> velocity;
    std::array<double, 3> sigma;
    std::uint8_t kind;
    std::uint8_t status;
};

}  // namespace sarnex

namespace sarnex {

// The records of the EKF's input that do not come from the GNSS engine, in the order in which
// they follow the engine's three measurement sets.
struct SensorAidingRecords {
    PressureRecord pressure;
    MagnetometerRecord magnetometer;
    HeadingRecord heading;
    SpeedRecord speed;
    ExternalPositionRecord external_position;
    ExternalVelocityRecord external_velocity;
};

}  // namespace sarnex
