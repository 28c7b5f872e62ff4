#pragma once
// The GNSS engine's output sets, which the adapter copies into the navigation EKF's input: one
// set per rover receiver and one dual-antenna set. The dual-antenna set has the same layout and
// gives some fields its own meaning (noted at each field as "dual:").

#include <array>
#include <cstddef>
#include <cstdint>

namespace sarnex {

inline constexpr std::size_t kMeasurementRows = 8;

struct GnssPositionRecord {
    double time = 0.0;              // GPS s; dual: half-second epoch time
    std::array<double, 3> value{};  // ECEF m; dual: baseline antenna 2 -> antenna 1
    std::array<double, 3> sigma{};  // m
    std::uint8_t kind = 0;          // fix code, 0 none or stale; dual: quality 0..3
    std::uint8_t status = 0;  // copied reserved byte, model status bits; dual: 16 = bad baseline
};

struct GnssVelocityRecord {
    double time = 0.0;
    std::array<double, 3> value{};  // ECEF m/s
    std::array<double, 3> sigma{};  // m/s
    std::uint8_t valid = 0;         // fix code, 0 none or stale
    std::uint8_t status = 0;        // copied reserved byte, model status bits
};

struct GnssClockRecord {
    double time = 0.0;
    double bias = 0.0;         // s
    double bias_sigma = 0.0;   // s
    double drift = 0.0;        // s/s
    double drift_sigma = 0.0;  // s/s
    std::uint8_t valid = 0;
    std::uint8_t status = 0;
};

// Four double slots that the adapter copies whole into the simulation output; the flag is the
// first byte of the fourth. Dual: epoch time, heading (rad), heading spread, search success.
struct GnssCourseRecord {
    double time = 0.0;
    double course = 0.0;      // rad, atan2(east, north)
    double half_speed = 0.0;  // m/s, half the NED speed
    std::uint8_t valid = 0;
};

// Rows y = [line of sight, clock columns] · [antenna position, clocks]. Dual: decorrelated
// fixed double differences (cycles), level = row kind (5 L1 fix, 4 wide-lane fix).
struct PseudorangeBlock {
    double time = 0.0;  // week · 604800 + time of week of the raw observations
    using Rows = std::array<double, kMeasurementRows>;
    Rows value{}, sigma{}, line_of_sight_x{}, line_of_sight_y{}, line_of_sight_z{}, clock_column{},
        glonass_column{}, galileo_column{}, spare_column{};
    std::array<std::uint8_t, kMeasurementRows> level{};  // 0 no row
    std::array<std::uint8_t, 3> constellations{};        // GPS, GLONASS, Galileo used
    std::uint8_t status = 0;
};

struct RangeRateBlock {
    double time = 0.0;
    using Rows = std::array<double, kMeasurementRows>;
    Rows value{}, sigma{}, line_of_sight_x{}, line_of_sight_y{}, line_of_sight_z{}, drift_column{};
    std::array<std::uint8_t, kMeasurementRows> valid{};
    std::array<std::uint8_t, 3> constellations{};
    std::uint8_t status = 0;
};

struct GnssMeasurementSet {
    GnssPositionRecord position;
    GnssVelocityRecord velocity;
    GnssClockRecord clock;
    GnssCourseRecord course;
    PseudorangeBlock pseudorange;
    RangeRateBlock range_rate;
    // The base station (the reference point of the filter), copied from the receiver record.
    std::array<double, 3> base_position{};
    double base_height = 0.0;
    std::uint16_t base_reserved = 0;
    std::uint16_t base_indicators = 0;  // non-zero when the reference point is set
};

// The names the adapter and the filter use for the same records.
using ReceiverMeasurementSet = GnssMeasurementSet;
using DualAntennaSolution = GnssMeasurementSet;
using DualAntennaMeasurementSet = GnssMeasurementSet;

// Dual-antenna quality codes (position kind of the dual-antenna set).
inline constexpr std::uint8_t kDualAntennaNoHeading = 0;
inline constexpr std::uint8_t kDualAntennaHistogramOnly = 1;
inline constexpr std::uint8_t kDualAntennaWideLaneFix = 2;
inline constexpr std::uint8_t kDualAntennaL1Fix = 3;
inline constexpr std::uint8_t kDualAntennaBaselineOutOfRange = 16;
inline constexpr std::uint8_t kRowKindL1Fix = 5;
inline constexpr std::uint8_t kRowKindWideLaneFix = 4;

}  // namespace sarnex
