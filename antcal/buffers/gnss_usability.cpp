/*
 * Judges receiver data at two points: the raw record by the size of its values and by the fix it
 * reports, and the processed sample by the ECEF values and accuracies an update weighs. The tests
 * are independent and keep no state, so a record can hold reportable numbers and still have no
 * fix.
 */
#include "antcal/buffers/gnss_usability.h"

#include <cmath>
#include <initializer_list>

namespace AntCal {
namespace {

using zeb::data_gnss::FixInfo;

bool all_finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Larger than any ECEF coordinate (a GNSS orbit lies within 3e7 m), velocity, angle, time of
// week or accuracy a receiver reports.
constexpr double kLargestReportable = 1e9;

bool all_reportable(std::initializer_list<double> values) {
    // The comparison is negated so that a NaN, for which it is false, is refused along with
    // infinities and oversized magnitudes.
    for (double v : values)
        if (!(std::abs(v) <= kLargestReportable)) return false;
    return true;
}

// The finite test is needed as well: an infinite accuracy would pass the comparison with zero.
bool positive(double accuracy) { return std::isfinite(accuracy) && accuracy > 0.0; }

}  // namespace

bool gnss_record_finite(const AntCalDeviceGNSS& r) {
    const auto& p = r.pos_ecef;
    const auto& v = r.vel_ecef;
    const auto& llh = r.pos_llh;
    const auto& ned = r.vel_ned;
    return std::isfinite(r.timestamp.tow) &&
           all_reportable({p.x[0], p.x[1], p.x[2], p.x_accuracy}) &&
           all_reportable({v.v[0], v.v[1], v.v[2], v.v_accuracy}) &&
           all_reportable({llh.latitude, llh.longitude, llh.ellipsoid_height, llh.msl_height,
                           llh.horizontal_accuracy, llh.vertical_accuracy}) &&
           all_reportable({ned.v[0], ned.v[1], ned.v[2], ned.speed, ned.ground_speed, ned.heading,
                           ned.speed_accuracy, ned.heading_accuracy});
}

bool gnss_record_has_fix(const AntCalDeviceGNSS& r) {
    // Without the fix type's valid flag the type is ignored, and the position and velocity flags
    // below decide alone.
    if ((r.fix_info.valid_flags & FixInfo::ValidFlags::fix_type) != 0) {
        switch (static_cast<FixInfo::FixType>(r.fix_info.fix_type)) {
            case FixInfo::FixType::FIX_3D:
            case FixInfo::FixType::FIX_RTK_FLOAT:
            case FixInfo::FixType::FIX_RTK_FIXED:
            case FixInfo::FixType::FIX_DIFFERENTIAL:
                break;
            default:
                return false;
        }
    }
    return (r.pos_ecef.valid_flags & zeb::data_gnss::PosEcef::ValidFlags::position) != 0 &&
           (r.vel_ecef.valid_flags & zeb::data_gnss::VelEcef::ValidFlags::velocity) != 0;
}

// Latitude, longitude, height and NED velocity are not looked at, so a true result says nothing of
// them.
bool gnss_sample_measurable(const AntCalSampleGNSS& s) {
    return all_finite({s.pos_ecef[0], s.pos_ecef[1], s.pos_ecef[2], s.vel_ecef[0], s.vel_ecef[1],
                       s.vel_ecef[2]}) &&
           positive(s.pos_ecef_accuracy) && positive(s.vel_ecef_accuracy);
}

}  // namespace AntCal
