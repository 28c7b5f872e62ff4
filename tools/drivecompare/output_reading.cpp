/*
 * Builds one OutputReading for each status sample from the chosen start on that has a truth row.
 * read_outputs takes the times from the status series and passes each new reading through
 * read_position, read_velocity and read_attitude, which look up their own series at that time and
 * fill their entries of its quantities. A series without a sample leaves its present or valid
 * marks false instead of dropping the output. The attitude is held against the truth as an IMU
 * turned in the vehicle would see it, which sensor_attitude_deg works out.
 */
#include "tools/drivecompare/output_reading.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/drivecompare/drive_comparison.h"
#include "tools/drivecompare/sample_at.h"
#include "zebdata/zeb_data.h"

namespace drivecompare {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

template <typename Sample>
void read_value(QuantityReading& q, const Sample* sample, std::size_t axes,
                const std::array<double, 3>& error) {
    // Set before the check for a sample, so that the number of axes is known even where no value
    // is present.
    q.axes = axes;
    if (sample == nullptr) return;
    q.present = true;
    // Any flag bit set counts as valid; the error is stored either way.
    q.valid = sample->valid_flags != 0;
    q.error = error;
}

template <typename Sample>
void read_sigma(QuantityReading& q, const Sample* sample, const std::array<double, 3>& sigma) {
    if (sample == nullptr) return;
    q.sigma_present = true;
    q.sigma_valid = sample->valid_flags != 0;
    q.sigma = sigma;
}

void read_position(OutputReading& r, const ZEB_Data& out, double t, const drivegen::TruthRow& row,
                   double multiple) {
    // The enumerator's value is the index into the array, so the enumerators must stay within 0 to
    // quantity_count - 1.
    QuantityReading& q = r.quantities[static_cast<std::size_t>(Quantity::position)];
    const auto* p = sample_at(out.filter_position_llh, t);
    read_value(q, p, 3, p ? position_error_ned_m(*p, row) : std::array<double, 3>{});
    const auto* sd = sample_at(out.filter_position_llh_uncertainty, t);
    // The braced values read through sd before read_sigma could test it, hence the check here. A
    // recorded 0.9 m with a multiple of 3 becomes 0.3 m.
    if (sd) read_sigma(q, sd, {sd->north / multiple, sd->east / multiple, sd->down / multiple});
}

void read_velocity(OutputReading& r, const ZEB_Data& out, double t, const drivegen::TruthRow& row) {
    QuantityReading& q = r.quantities[static_cast<std::size_t>(Quantity::velocity)];
    const auto* v = sample_at(out.filter_velocity_ned, t);
    const auto& tv = row.velocity_ned_m_s;
    read_value(q, v, 3,
               v ? std::array<double, 3>{v->north - tv.x, v->east - tv.y, v->down - tv.z}
                 : std::array<double, 3>{});
    const auto* sd = sample_at(out.filter_velocity_ned_uncertainty, t);
    if (sd) read_sigma(q, sd, {sd->north, sd->east, sd->down});
}

// One Euler sample fills two quantities, roll with pitch and yaw alone, which therefore share its
// valid flags. Slots beyond a quantity's axes stay zero.
void read_attitude(OutputReading& r, const ZEB_Data& out, double t, const drivegen::TruthRow& row,
                   double sensor_yaw_deg) {
    QuantityReading& tilt = r.quantities[static_cast<std::size_t>(Quantity::roll_pitch)];
    QuantityReading& yaw = r.quantities[static_cast<std::size_t>(Quantity::yaw)];
    const auto* a = sample_at(out.filter_euler_angles, t);
    std::array<double, 3> error{};
    if (a) {
        const std::array<double, 3> truth = sensor_attitude_deg(row, sensor_yaw_deg);
        // The remainder takes the short way round the circle: a yaw of 179° against a truth of
        // -179° differs by 358°, which becomes -2°.
        error = {std::remainder(a->roll / kRadiansPerDegree - truth[0], 360.0),
                 std::remainder(a->pitch / kRadiansPerDegree - truth[1], 360.0),
                 std::remainder(a->yaw / kRadiansPerDegree - truth[2], 360.0)};
    }
    read_value(tilt, a, 2, {error[0], error[1], 0.0});
    read_value(yaw, a, 1, {error[2], 0.0, 0.0});
    const auto* sd = sample_at(out.filter_euler_angles_uncertainty, t);
    if (!sd) return;
    read_sigma(tilt, sd, {sd->roll / kRadiansPerDegree, sd->pitch / kRadiansPerDegree, 0.0});
    read_sigma(yaw, sd, {sd->yaw / kRadiansPerDegree, 0.0, 0.0});
}

}  // namespace

const char* quantity_name(Quantity q) {
    switch (q) {
        case Quantity::position:
            return "position";
        case Quantity::velocity:
            return "velocity";
        case Quantity::roll_pitch:
            return "roll/pitch";
        case Quantity::yaw:
            return "yaw";
    }
    return "";
}

std::vector<OutputReading> read_outputs(const ZEB_Data& out, const drivegen::TruthFile& truth,
                                        const ReadingOptions& options) {
    std::vector<OutputReading> readings;
    // Without rows there is no start time to count from.
    if (truth.rows.empty()) return readings;
    const double t0 = drive_start_gps_s(truth);
    for (const auto& [t, status] : out.filter_status.samples) {
        // No upper end is set here; an output past the drive is left out for want of a truth row.
        if (t - t0 < options.from_s) continue;
        const drivegen::TruthRow* row = truth_row_at(truth, t);
        if (row == nullptr) continue;
        OutputReading r;
        r.t_s = t - t0;
        r.status = status;
        read_position(r, out, t, *row, options.position_sigma_multiple);
        read_velocity(r, out, t, *row);
        read_attitude(r, out, t, *row, options.sensor_yaw_in_vehicle_deg);
        readings.push_back(r);
    }
    return readings;
}

// Multiplies the vehicle's rotation by the sensor's turn and reads the angles back from the
// product. Adding the turn to the yaw would be right only for a level vehicle: at pitch 10°, roll
// and yaw 0°, an IMU turned by 90° has roll 10°, pitch 0° and yaw 90°.
std::array<double, 3> sensor_attitude_deg(const drivegen::TruthRow& row, double yaw_deg) {
    // Without a turn the row's angles are returned exactly, free of rounding from the matrices.
    if (yaw_deg == 0.0) return {row.roll_deg, row.pitch_deg, row.yaw_deg};
    const double r = row.roll_deg * kRadiansPerDegree, p = row.pitch_deg * kRadiansPerDegree,
                 y = row.yaw_deg * kRadiansPerDegree;
    const double cr = std::cos(r), sr = std::sin(r), cp = std::cos(p), sp = std::sin(p);
    const double cy = std::cos(y), sy = std::sin(y);
    // Vehicle to NED, yaw then pitch then roll.
    const double c[3][3] = {{cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy},
                            {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy},
                            {-sp, sr * cp, cr * cp}};
    const double cm = std::cos(yaw_deg * kRadiansPerDegree),
                 sm = std::sin(yaw_deg * kRadiansPerDegree);
    const double m[3][3] = {{cm, -sm, 0}, {sm, cm, 0}, {0, 0, 1}};  // sensor to vehicle
    double s[3][3] = {};
    // The sensor's turn stands on the right, since it applies first. On the left it would turn
    // about NED's down axis and change the yaw alone.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) s[i][j] += c[i][k] * m[k][j];
    // Rounding can push the sine slightly beyond 1, where asin gives NaN, hence the clamp. Roll
    // and yaw come out within ±180°, pitch within ±90°.
    return {std::atan2(s[2][1], s[2][2]) / kRadiansPerDegree,
            std::asin(-std::clamp(s[2][0], -1.0, 1.0)) / kRadiansPerDegree,
            std::atan2(s[1][0], s[0][0]) / kRadiansPerDegree};
}

}  // namespace drivecompare
