#include "tools/drivecompare/drive_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "zebdata/zeb_data.h"

namespace drivecompare {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kWeek_s = 604800.0;
constexpr double kTruthStep_s = 0.01;
constexpr double kEquatorialRadius_m = 6378137.0;

double row_time(const drivegen::TruthRow& row) {
    return row.gps_week * kWeek_s + row.time_of_week_s;
}

double wrap_deg(double angle) { return std::remainder(angle, 360.0); }

// The truth row at GPS time t, when the drive has one there.
const drivegen::TruthRow* truth_at(const drivegen::TruthFile& truth, double t) {
    if (truth.rows.empty()) return nullptr;
    const double k = std::round((t - row_time(truth.rows.front())) / kTruthStep_s);
    if (!(k >= 0.0) || k >= static_cast<double>(truth.rows.size())) return nullptr;
    const drivegen::TruthRow& row = truth.rows[static_cast<std::size_t>(k)];
    return std::fabs(row_time(row) - t) < 0.5 * kTruthStep_s ? &row : nullptr;
}

template <typename Samples>
const typename Samples::value_type::second_type* sample_at(const Samples& samples, double t) {
    const auto it = std::lower_bound(samples.begin(), samples.end(), t,
                                     [](const auto& s, double key) { return s.first < key; });
    return it != samples.end() && it->first == t ? &it->second : nullptr;
}

}  // namespace

void ErrorStats::add(double error) {
    const double e = std::fabs(error);
    rms = std::sqrt((rms * rms * static_cast<double>(count) + e * e) /
                    static_cast<double>(count + 1));
    max = std::isnan(e) ? e : std::max(max, e);
    last = e;
    ++count;
}

void SigmaCoverage::add(const std::array<double, 3>& error_m,
                        const std::array<double, 3>& sigma_m) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double e = std::fabs(error_m[axis]);
        within_1_sigma[axis] += e <= sigma_m[axis] ? 1 : 0;
        within_3_sigma[axis] += e <= 3.0 * sigma_m[axis] ? 1 : 0;
    }
    const bool north = std::fabs(error_m[0]) <= 3.0 * sigma_m[0];
    const bool east = std::fabs(error_m[1]) <= 3.0 * sigma_m[1];
    horizontal_within_3_sigma += north && east ? 1 : 0;
    ++count;
}

double SigmaCoverage::percent_horizontal_within_3_sigma() const {
    return count == 0 ? 0.0 : 100.0 * static_cast<double>(horizontal_within_3_sigma) / count;
}

double SigmaCoverage::percent_within_1_sigma(std::size_t axis) const {
    return count == 0 ? 0.0 : 100.0 * static_cast<double>(within_1_sigma[axis]) / count;
}

double SigmaCoverage::percent_within_3_sigma(std::size_t axis) const {
    return count == 0 ? 0.0 : 100.0 * static_cast<double>(within_3_sigma[axis]) / count;
}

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
    errors.position_sigma_multiple = options.position_sigma_multiple;
    if (truth.rows.empty()) return errors;
    const double sigma_scale = 1.0 / options.position_sigma_multiple;
    const double t0 = row_time(truth.rows.front());
    for (const auto& [t, status] : out.filter_status.samples) {
        if (t - t0 < stretch.from_s || t - t0 > stretch.to_s) continue;
        const drivegen::TruthRow* row = truth_at(truth, t);
        if (row == nullptr) continue;
        ++errors.outputs;
        if (const auto* aid = sample_at(out.filter_gnss_pos_aid_status.samples, t)) {
            ++errors.with_aiding_status;
            bool tight = false;
            for (const auto& receiver : *aid)
                tight = tight ||
                        (receiver.status & zeb::data_filter::GnssAidStatusFlags::tight_coupling);
            errors.tightly_coupled += tight ? 1 : 0;
        }
        if (const auto* llh = sample_at(out.filter_position_llh.samples, t);
            llh != nullptr && llh->valid_flags != 0) {
            const double lat = row->latitude_deg * kDeg;
            const double north = (llh->latitude - row->latitude_deg) * kDeg * kEquatorialRadius_m;
            const double east = wrap_deg(llh->longitude - row->longitude_deg) * kDeg *
                                kEquatorialRadius_m * std::cos(lat);
            const double up = llh->ellipsoid_height - row->height_m;
            errors.horizontal_m.add(std::hypot(north, east));
            errors.vertical_m.add(up);
            if (const auto* sd = sample_at(out.filter_position_llh_uncertainty.samples, t);
                sd != nullptr && sd->valid_flags != 0) {
                errors.position_coverage.add(
                    {north, east, -up},
                    {sd->north * sigma_scale, sd->east * sigma_scale, sd->down * sigma_scale});
            }
        }
        if (const auto* v = sample_at(out.filter_velocity_ned.samples, t);
            v != nullptr && v->valid_flags != 0) {
            const auto& tv = row->velocity_ned_m_s;
            errors.velocity_m_s.add(std::sqrt(std::pow(v->north - tv.x, 2) +
                                              std::pow(v->east - tv.y, 2) +
                                              std::pow(v->down - tv.z, 2)));
        }
        if (const auto* a = sample_at(out.filter_euler_angles.samples, t);
            a != nullptr && a->valid_flags != 0) {
            errors.tilt_deg.add(std::max(std::fabs(wrap_deg(a->roll / kDeg - row->roll_deg)),
                                         std::fabs(wrap_deg(a->pitch / kDeg - row->pitch_deg))));
            errors.yaw_deg.add(wrap_deg(a->yaw / kDeg - row->yaw_deg));
        }
    }
    return errors;
}

BiasEstimate last_bias_estimate(const ZEB_Data& out, const drivegen::TruthFile& truth) {
    BiasEstimate estimate;
    const auto& accel = out.filter_accel_bias.samples;
    for (auto it = accel.rbegin(); it != accel.rend(); ++it) {
        if (it->second.valid_flags == 0) continue;
        const double t = it->first;
        const auto* gyro = sample_at(out.filter_gyro_bias.samples, t);
        const auto* accel_sigma = sample_at(out.filter_accel_bias_uncertainty.samples, t);
        const auto* gyro_sigma = sample_at(out.filter_gyro_bias_uncertainty.samples, t);
        if (gyro == nullptr || accel_sigma == nullptr || gyro_sigma == nullptr) continue;
        estimate.valid = true;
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
    char text[160];
    if (stats.count == 0) {
        std::snprintf(text, sizeof text, "  %-20s no valid sample\n", name);
    } else {
        std::snprintf(text, sizeof text, "  %-20s rms %8.3f  max %8.3f  last %8.3f %s\n", name,
                      stats.rms, stats.max, stats.last, unit);
    }
    return text;
}

std::string coverage_line(const SigmaCoverage& c, double sigma_multiple) {
    if (c.count == 0) return "  position within 1 / 3 sigma: no valid position with its sigma\n";
    char reading[64] = "";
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

}  // namespace

std::string describe(const DriveErrors& e) {
    return stats_line("horizontal position", e.horizontal_m, "m") +
           stats_line("vertical position", e.vertical_m, "m") +
           stats_line("velocity", e.velocity_m_s, "m/s") +
           stats_line("roll/pitch", e.tilt_deg, "deg") + stats_line("yaw", e.yaw_deg, "deg") +
           coverage_line(e.position_coverage, e.position_sigma_multiple);
}

}  // namespace drivecompare
