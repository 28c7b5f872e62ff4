/*
 * Scores a navigation filter's recorded outputs against a drive's truth rows and prints the result
 * as text. Each filter status time inside the chosen stretch is matched to a truth row; position,
 * velocity and attitude at that time are then judged independently, valid and possible values
 * going into error statistics and, with a usable sigma, into coverage counts. Impossible values
 * are only counted. Matching by index relies on truth rows 0.01 s apart, which a separate check
 * can verify beforehand and explain when it fails. The last usable bias estimate is found by its
 * own backward search, and the text report reads only the accumulated errors.
 */
#include "tools/drivecompare/drive_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numbers>

#include "runner/possible_values.h"
#include "tools/drivecompare/sample_at.h"
#include "zebdata/zeb_data.h"

namespace drivecompare {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kWeek_s = 604800.0;
// Row lookup and the check of the truth file both rest on this step and take half of it, 0.005 s,
// as their tolerance.
constexpr double kTruthStep_s = 0.01;
constexpr double kEquatorialRadius_m = 6378137.0;

// Counting whole weeks keeps time continuous over a week's end: 604799.99 s of one week and 0.00 s
// of the next lie 0.01 s apart.
double row_time(const drivegen::TruthRow& row) {
    return row.gps_week * kWeek_s + row.time_of_week_s;
}

// The result lies within -180 to 180, so a difference across the seam stays small: 179 - (-179) =
// 358 becomes -2.
double wrap_deg(double angle) { return std::remainder(angle, 360.0); }

// A line of any length: an error against a truth file of wild values runs to hundreds of digits.
template <typename... Values>
std::string formatted(const char* format, Values... values) {
    // The first call only measures and the second writes, with one extra character for the
    // terminator that pop_back then drops. A failed measurement gives a negative length, taken as
    // 0, and so an empty text.
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    return text;
}

bool finite_vectors(std::initializer_list<zeb::Vector3f> vectors) {
    for (const zeb::Vector3f& v : vectors) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    return true;
}

}  // namespace

// Computes the row's index from the time instead of searching. For t 12.344 s after the first row,
// k is round(1234.4) = 1234, the row at 12.34 s, and the 0.004 s left over is within the half
// step.
const drivegen::TruthRow* truth_row_at(const drivegen::TruthFile& truth, double t) {
    if (truth.rows.empty()) return nullptr;
    const double k = std::round((t - row_time(truth.rows.front())) / kTruthStep_s);
    // Written as a negated comparison so that a NaN time is turned away too, before k is cast to
    // an index.
    if (!(k >= 0.0) || k >= static_cast<double>(truth.rows.size())) return nullptr;
    const drivegen::TruthRow& row = truth.rows[static_cast<std::size_t>(k)];
    // Where rows are missing or repeated, the index leads to a row of another time; this check
    // then gives null, not a wrong match.
    return std::fabs(row_time(row) - t) < 0.5 * kTruthStep_s ? &row : nullptr;
}

double drive_start_gps_s(const drivegen::TruthFile& truth) {
    return truth.rows.empty() ? 0.0 : row_time(truth.rows.front());
}

// North, east and down in metres on a sphere of the equatorial radius. An output 0.00001 degrees
// too far north gives about 1.11 m; the same offset in longitude at latitude 60 gives about 0.56 m
// east. Down is truth height less output height, so an output 2 m too high gives -2.
std::array<double, 3> position_error_ned_m(const zeb::data_filter::PositionLlh& llh,
                                           const drivegen::TruthRow& row) {
    const double lat = row.latitude_deg * kDeg;
    const double north = (llh.latitude - row.latitude_deg) * kDeg * kEquatorialRadius_m;
    const double east =
        wrap_deg(llh.longitude - row.longitude_deg) * kDeg * kEquatorialRadius_m * std::cos(lat);
    return {north, east, row.height_m - llh.ellipsoid_height};
}

// The output's angles are in radians and the truth's in degrees. Each difference is wrapped, so a
// yaw of -179.5 against a truth of 180 is an error of 0.5, not -359.5.
std::array<double, 3> attitude_error_deg(const zeb::data_filter::EulerAngles& a,
                                         const drivegen::TruthRow& row) {
    return {wrap_deg(a.roll / kDeg - row.roll_deg), wrap_deg(a.pitch / kDeg - row.pitch_deg),
            wrap_deg(a.yaw / kDeg - row.yaw_deg)};
}

// Keeps magnitudes only; the sign is dropped, also from last. The mean square is rebuilt from the
// old rms and count, so count must rise last: errors 3 and then -4 give sqrt((9 * 1 + 16) / 2) =
// 3.54.
void ErrorStats::add(double error) {
    const double e = std::fabs(error);
    rms = std::sqrt((rms * rms * static_cast<double>(count) + e * e) /
                    static_cast<double>(count + 1));
    // std::max(max, e) would keep the old maximum when e is NaN. Set here, a NaN maximum stays,
    // since later comparisons with it are false.
    max = std::isnan(e) ? e : std::max(max, e);
    last = e;
    ++count;
}

// Bounds are inclusive, and a NaN error or sigma compares false, so it counts as outside. Both
// arrays must use the same axis order and unit.
void SigmaCoverage::add(const std::array<double, 3>& error, const std::array<double, 3>& sigma) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double e = std::fabs(error[axis]);
        within_1_sigma[axis] += e <= sigma[axis] ? 1 : 0;
        within_3_sigma[axis] += e <= 3.0 * sigma[axis] ? 1 : 0;
    }
    // Horizontal means north and east each within their own 3 sigma, a rectangle and not an
    // ellipse, so slots 0 and 1 must be those axes. For attitude the horizontal count has no such
    // meaning.
    const bool north = std::fabs(error[0]) <= 3.0 * sigma[0];
    const bool east = std::fabs(error[1]) <= 3.0 * sigma[1];
    horizontal_within_3_sigma += north && east ? 1 : 0;
    ++count;
}

// Gives 0 without samples, so a caller must look at count to tell that from no sample being
// inside.
double SigmaCoverage::percent_horizontal_within_3_sigma() const {
    return count == 0 ? 0.0 : 100.0 * static_cast<double>(horizontal_within_3_sigma) / count;
}

double SigmaCoverage::percent_within_1_sigma(std::size_t axis) const {
    return count == 0 ? 0.0 : 100.0 * static_cast<double>(within_1_sigma[axis]) / count;
}

double SigmaCoverage::percent_within_3_sigma(std::size_t axis) const {
    return count == 0 ? 0.0 : 100.0 * static_cast<double>(within_3_sigma[axis]) / count;
}

// Counts values, not output times: one time can add up to three, one each for position, velocity
// and attitude, either for the value or for its sigma.
std::size_t DriveErrors::impossible_samples() const {
    return impossible_positions + impossible_velocities + impossible_attitudes + impossible_sigmas;
}

// The coverage counts need no look here, as a sigma is only judged after its error was added to
// one of these statistics. Outputs may have matched truth rows and still leave this false, when no
// value was valid and possible.
bool DriveErrors::compared_anything() const {
    return horizontal_m.count + vertical_m.count + velocity_m_s.count + tilt_deg.count +
               yaw_deg.count >
           0;
}

DriveErrors compare_with_truth(const ZEB_Data& out, const drivegen::TruthFile& truth,
                               Stretch stretch) {
    return compare_with_truth(out, truth, stretch, ComparisonOptions{});
}

DriveErrors compare_with_truth(const ZEB_Data& out, const drivegen::TruthFile& truth,
                               Stretch stretch, const ComparisonOptions& options) {
    DriveErrors errors;
    // Set before the early return so that the report reads the right multiple even for an empty
    // truth.
    errors.position_sigma_multiple = options.position_sigma_multiple;
    if (truth.rows.empty()) return errors;
    // With a multiple of 2, a recorded 1.0 m stands for a sigma of 0.5 m: an error of 0.6 m is
    // then outside 1 sigma but inside 3. Only position sigmas are scaled.
    const double sigma_scale = 1.0 / options.position_sigma_multiple;
    const double t0 = row_time(truth.rows.front());
    for (const auto& [t, status] : out.filter_status.samples) {
        // The stretch is in seconds from the first truth row, and both ends belong to it.
        if (t - t0 < stretch.from_s || t - t0 > stretch.to_s) continue;
        const drivegen::TruthRow* row = truth_row_at(truth, t);
        if (row == nullptr) continue;
        ++errors.outputs;
        if (const auto* aid = sample_at(out.filter_gnss_pos_aid_status, t)) {
            ++errors.with_aiding_status;
            bool tight = false;
            for (const auto& receiver : *aid)
                tight = tight ||
                        (receiver.status & zeb::data_filter::GnssAidStatusFlags::tight_coupling);
            // An output counts once, however many receivers report tight coupling.
            errors.tightly_coupled += tight ? 1 : 0;
        }
        const auto* llh = sample_at(out.filter_position_llh, t);
        // Zero valid flags are treated like a missing sample: neither compared nor counted as
        // impossible. An impossible position also keeps its sigma from being looked at.
        if (llh != nullptr && llh->valid_flags != 0 && !runner::possible_position(*llh)) {
            ++errors.impossible_positions;
        } else if (llh != nullptr && llh->valid_flags != 0) {
            const auto [north, east, down] = position_error_ned_m(*llh, *row);
            const double up = -down;
            errors.horizontal_m.add(std::hypot(north, east));
            errors.vertical_m.add(up);
            const auto* sd = sample_at(out.filter_position_llh_uncertainty, t);
            // The position error is already in the statistics, so a missing or impossible sigma
            // only keeps the sample out of the coverage, whose count can therefore be smaller.
            if (sd != nullptr && sd->valid_flags != 0 && !runner::possible_sigma(*sd)) {
                ++errors.impossible_sigmas;
            } else if (sd != nullptr && sd->valid_flags != 0) {
                errors.position_coverage.add(
                    {north, east, -up},
                    {sd->north * sigma_scale, sd->east * sigma_scale, sd->down * sigma_scale});
            }
        }
        const auto* v = sample_at(out.filter_velocity_ned, t);
        if (v != nullptr && v->valid_flags != 0 && !runner::possible_velocity(*v)) {
            ++errors.impossible_velocities;
        } else if (v != nullptr && v->valid_flags != 0) {
            const auto& tv = row->velocity_ned_m_s;
            const std::array<double, 3> e = {v->north - tv.x, v->east - tv.y, v->down - tv.z};
            errors.velocity_m_s.add(std::hypot(e[0], e[1], e[2]));
            const auto* sd = sample_at(out.filter_velocity_ned_uncertainty, t);
            if (sd != nullptr && sd->valid_flags != 0 && !runner::possible_sigma(*sd)) {
                ++errors.impossible_sigmas;
            } else if (sd != nullptr && sd->valid_flags != 0) {
                errors.velocity_coverage.add(e, {sd->north, sd->east, sd->down});
            }
        }
        const auto* a = sample_at(out.filter_euler_angles, t);
        if (a != nullptr && a->valid_flags != 0 && !runner::possible_attitude(*a)) {
            ++errors.impossible_attitudes;
        } else if (a != nullptr && a->valid_flags != 0) {
            const std::array<double, 3> e = attitude_error_deg(*a, *row);
            // Roll and pitch share one figure, the larger of the two magnitudes, while the
            // coverage below keeps them apart.
            errors.tilt_deg.add(std::max(std::fabs(e[0]), std::fabs(e[1])));
            errors.yaw_deg.add(e[2]);
            const auto* sd = sample_at(out.filter_euler_angles_uncertainty, t);
            if (sd != nullptr && sd->valid_flags != 0 && !runner::possible_sigma(*sd)) {
                ++errors.impossible_sigmas;
            } else if (sd != nullptr && sd->valid_flags != 0) {
                errors.attitude_coverage.add(e,
                                             {sd->roll / kDeg, sd->pitch / kDeg, sd->yaw / kDeg});
            }
        }
    }
    return errors;
}

// Describes the first fault found, or returns an empty text when each row follows the one before
// by one step.
std::string truth_rows_problem(const drivegen::TruthFile& truth) {
    if (truth.rows.empty()) return "holds only its header: no truth rows";
    for (std::size_t k = 1; k < truth.rows.size(); ++k) {
        const double step = row_time(truth.rows[k]) - row_time(truth.rows[k - 1]);
        if (std::fabs(step - kTruthStep_s) < 0.5 * kTruthStep_s) continue;
        // A repeat is tested first, as a tiny negative step is also below 0. What remains is a
        // forward step of the wrong size: 0.03 s reads as a gap of 0.03 s.
        const std::string what = std::fabs(step) < 0.5 * kTruthStep_s ? "repeats the time of"
                                 : step < 0.0
                                     ? "goes back in time from"
                                     : "leaves a gap of " + formatted("%.2f s", step) + " after";
        return formatted("truth row %zu (GPS time of week %.2f s) ", k + 1,
                         truth.rows[k].time_of_week_s) +
               what + " the row before it; a drive's truth has a row every 0.01 s";
    }
    return {};
}

// Searches from the newest accelerometer bias backwards and takes the first time at which both
// biases and both uncertainties are there and finite, so all four come from one moment. An
// incomplete newest set falls back to an older one.
BiasEstimate last_bias_estimate(const ZEB_Data& out, const drivegen::TruthFile& truth) {
    BiasEstimate estimate;
    const auto& accel = out.filter_accel_bias.samples;
    for (auto it = accel.rbegin(); it != accel.rend(); ++it) {
        if (it->second.valid_flags == 0) continue;
        const double t = it->first;
        const auto* gyro = sample_at(out.filter_gyro_bias, t);
        const auto* accel_sigma = sample_at(out.filter_accel_bias_uncertainty, t);
        const auto* gyro_sigma = sample_at(out.filter_gyro_bias_uncertainty, t);
        if (gyro == nullptr || accel_sigma == nullptr || gyro_sigma == nullptr) continue;
        if (!finite_vectors(
                {it->second.bias, gyro->bias, accel_sigma->bias_uncert, gyro_sigma->bias_uncert}))
            continue;
        estimate.valid = true;
        // Seconds from the drive's start when the truth has rows, otherwise the sample's own time
        // unchanged.
        estimate.time_s = truth.rows.empty() ? t : t - row_time(truth.rows.front());
        for (std::size_t i = 0; i < 3; ++i) {
            zeb::Vector3f a = it->second.bias, g = gyro->bias;
            zeb::Vector3f as = accel_sigma->bias_uncert, gs = gyro_sigma->bias_uncert;
            estimate.accel_m_s2[i] = a[i];
            estimate.gyro_rad_s[i] = g[i];
            estimate.accel_sigma_m_s2[i] = as[i];
            estimate.gyro_sigma_rad_s[i] = gs[i];
        }
        break;
    }
    return estimate;
}

namespace {

std::string stats_line(const char* name, const ErrorStats& stats, const char* unit) {
    if (stats.count == 0) return formatted("  %-20s no valid sample\n", name);
    return formatted("  %-20s rms %8.3f  max %8.3f  last %8.3f %s\n", name, stats.rms, stats.max,
                     stats.last, unit);
}

std::string impossible_line(const DriveErrors& e) {
    // An empty text adds nothing to the report, so the line appears only when something was left
    // out.
    if (e.impossible_samples() == 0) return {};
    return formatted(
        "  not compared: %zu positions, %zu velocities, %zu attitudes and %zu position sigmas "
        "flagged valid hold values they cannot hold (not finite, or beyond the pole, light "
        "speed or a turn)\n",
        e.impossible_positions, e.impossible_velocities, e.impossible_attitudes,
        e.impossible_sigmas);
}

std::string coverage_line(const SigmaCoverage& c, double sigma_multiple) {
    if (c.count == 0) return "  position within 1 / 3 sigma: no valid position with its sigma\n";
    char reading[64] = "";
    // The note appears only when the sigmas were rescaled, so that the percentages are not taken
    // for those of the recorded values.
    if (sigma_multiple != 1.0) {
        std::snprintf(reading, sizeof reading, " (recorded sigmas read as %g-sigma)",
                      sigma_multiple);
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "  position within 1 / 3 sigma%s: north %5.1f / %5.1f %%, east %5.1f / %5.1f %%, "
                  "down %5.1f / %5.1f %%, horizontal within 3 sigma %5.1f %% of %zu\n",
                  reading, c.percent_within_1_sigma(0), c.percent_within_3_sigma(0),
                  c.percent_within_1_sigma(1), c.percent_within_3_sigma(1),
                  c.percent_within_1_sigma(2), c.percent_within_3_sigma(2),
                  c.percent_horizontal_within_3_sigma(), c.count);
    return text;
}

// The velocity's and the attitude's shares, axis by axis.
std::string axes_coverage_line(const char* quantity, const std::array<const char*, 3>& axes,
                               const SigmaCoverage& c) {
    // The axis names must follow the slot order used when the errors were added, since only the
    // index ties a name to its share.
    if (c.count == 0)
        return formatted("  %s within 1 / 3 sigma: no valid %s with its sigma\n", quantity,
                         quantity);
    std::string text = formatted("  %s within 1 / 3 sigma:", quantity);
    for (std::size_t axis = 0; axis < 3; ++axis)
        text += formatted("%s %s %5.1f / %5.1f %%", axis == 0 ? "" : ",", axes[axis],
                          c.percent_within_1_sigma(axis), c.percent_within_3_sigma(axis));
    return text + formatted(" of %zu\n", c.count);
}

}  // namespace

std::string describe(const DriveErrors& e) {
    return stats_line("horizontal position", e.horizontal_m, "m") +
           stats_line("vertical position", e.vertical_m, "m") +
           stats_line("velocity", e.velocity_m_s, "m/s") +
           stats_line("roll/pitch", e.tilt_deg, "deg") + stats_line("yaw", e.yaw_deg, "deg") +
           coverage_line(e.position_coverage, e.position_sigma_multiple) +
           axes_coverage_line("velocity", {"north", "east", "down"}, e.velocity_coverage) +
           axes_coverage_line("attitude", {"roll", "pitch", "yaw"}, e.attitude_coverage) +
           impossible_line(e);
}

}  // namespace drivecompare
