/*
 * Chooses how hard one aiding update is de-weighted when its residuals are large. The measurement
 * type selects a table of threshold pairs and power factors, the level byte selects the row, and
 * the lockup threshold scales the factor into an exponent. Attitude-holding types are capped last,
 * whichever row was taken. Nothing is stored between calls, so equal arguments give equal results.
 */
#include "sim/brantel_gnss_ins/aiding/adaptive_levels.h"

#include <algorithm>

namespace brantel_gnss_ins {

namespace {

struct Pair {
    double a;
    double b;
};

// Row i of levels and power_factor belongs to level i + 1; off replaces the row for a level
// outside 1..3.
struct LevelTable {
    Pair levels[3];
    Pair off;
    // Multiples of 1/threshold at levels 1, 2, 3.
    double power_factor[3];
};

// Normalised residuals up to a billion keep their full weight, which in practice turns the
// de-weighting off.
constexpr double off_threshold = 1e9;
// Thresholds shrink from level 1 to level 3, so a higher level de-weights sooner. The zero factors
// are placeholders that with_power fills for the types that de-weight variables.
constexpr LevelTable gnss_table{
    {{10, 1e4}, {4, 80}, {2, 10}}, {off_threshold, off_threshold}, {0, 0, 0}};
constexpr LevelTable gentle_table{
    {{6, 1e6}, {4, 10}, {1, 2}}, {off_threshold, off_threshold}, {0, 0, 0}};
constexpr LevelTable magnetometer_table{
    {{1, 1e6}, {1, 10}, {1, 2}}, {off_threshold, off_threshold}, {0, 0, 0}};
// The attitude-holding updates start from these pairs and are then capped at (4, 3), so that
// even with the levels off they never take a gross tilt or turn at full weight.
constexpr LevelTable attitude_hold_table{
    {{4, 6}, {2, 3}, {1, 1.5}}, {off_threshold, off_threshold}, {0, 0, 0}};
// The caps change only some rows: level 1 goes from (4, 6) to (4, 3), level 2 stays at (2, 3), and
// off becomes (4, 3).
constexpr double attitude_hold_cap_a = 4.0;
constexpr double attitude_hold_cap_b = 3.0;

// The table comes in by value, so the shared constants stay as they are.
LevelTable with_power(LevelTable table, double l1, double l2, double l3) {
    table.power_factor[0] = l1;
    table.power_factor[1] = l2;
    table.power_factor[2] = l3;
    return table;
}

LevelTable table_of(MeasurementType type) {
    switch (type) {
        // The ECEF forms feed their keys a hundredth of the power of the LLH and NED forms.
        case MeasurementType::GnssPositionEcef:
        case MeasurementType::GnssVelocityEcef:
        case MeasurementType::DualAntenna:
            return with_power(gnss_table, 0.01, 0.01, 0.01);
        case MeasurementType::GnssPositionLlh:
        case MeasurementType::GnssVelocityNed:
        case MeasurementType::GnssDeltaRange:
            return with_power(gnss_table, 1, 1, 1);
        // Pressure has the GNSS thresholds but keeps zero factors, so its power is 0 at every
        // level.
        case MeasurementType::Pressure:
            return gnss_table;
        case MeasurementType::ClockDrift:
        case MeasurementType::VehicleVelocity:
            return gentle_table;
        case MeasurementType::ExternalHeading:
            return with_power(gentle_table, 0.2, 0.2, 0.2);
        case MeasurementType::Magnetometer:
            return with_power(magnetometer_table, 0.2, 0.2, 0.2);
        case MeasurementType::GravityTilt:
            return with_power(attitude_hold_table, 0.01, 0.02, 0.03);
        case MeasurementType::AngularZupt:
            return attitude_hold_table;
    }
    // Reached only by a value outside the listed enumerators; it gets the GNSS thresholds and no
    // power.
    return gnss_table;
}

bool attitude_hold(MeasurementType type) {
    return type == MeasurementType::GravityTilt || type == MeasurementType::AngularZupt;
}

}  // namespace

AdaptiveLevels adaptive_levels(MeasurementType type, std::uint8_t level,
                               double lockup_threshold_s) {
    const LevelTable table = table_of(type);
    // A threshold of 10 s gives 0.1; a gravity tilt update at level 2 then has the power 0.02 ·
    // 0.1 = 0.002. The test also keeps a zero threshold out of the division.
    const double p0 = lockup_threshold_s > 0.0 ? 1.0 / lockup_threshold_s : 0.0;
    AdaptiveLevels result;
    if (level >= 1 && level <= 3) {
        const Pair pair = table.levels[level - 1];
        result.a = pair.a;
        result.b = pair.b;
        result.power = table.power_factor[level - 1] * p0;
    } else {
        result.a = table.off.a;
        result.b = table.off.b;
    }
    // Runs after both branches so that the off pair is capped too.
    if (attitude_hold(type)) {
        result.a = std::min(result.a, attitude_hold_cap_a);
        result.b = std::min(result.b, attitude_hold_cap_b);
    }
    return result;
}

}  // namespace brantel_gnss_ins
