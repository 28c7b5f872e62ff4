/*
 * Derives the Earth-related data for a filter epoch: local frame, gravity, Earth rate and
 * declination from the newest history record, then a fix with an optional reference direction, and
 * an origin for relative positions. The magnetometer branch of the alignment aid reads the
 * declination from the local frame, so that frame has to be filled first. The memory object
 * carries the latitude seed, the geomagnetic cache and the last chosen origin from call to call.
 */
#include "sim/sarnex/navigator/navigation_frame.h"

#include <algorithm>
#include <cmath>

#include "sim/sarnex/kernels/scalar/degree_trig.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/navigator/history_ring.h"
#include "sim/sarnex/navigator/local_level.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

using m3::Mat;
using m3::Vec;

constexpr double wgs84_a = 6378137.0;
// The squared eccentricity appears with three slightly different roundings, one for each formula
// that uses it, so merging them would change the last digits of the results.
constexpr double geodetic_e2 = 0.00669437999014133;
constexpr double gravity_e2 = 0.00669437999014;
constexpr double reference_e2 = 0.0066943799901413165;
constexpr double reference_one_minus_e2 = 0.9933056200098587;
constexpr double b_over_a = 0.9966471893352525;
// Second eccentricity squared times the semi-minor axis, in metres: 0.0067394967 * 6356752.3 is
// about 42841.31.
constexpr double ep2_b = 42841.31151331366;
constexpr double earth_rate = 7.292115e-05;
constexpr double standard_gravity = 9.80665;

// Clamp that lets a NaN through unchanged.
double clamp_keep_nan(double value, double low, double high) {
    if (std::isnan(value)) return value;
    return std::min(std::max(value, low), high);
}

// sind works in place; taking the angle by value lets the result be used inside an expression
// without touching the caller's variable.
double sind_of(double deg) {
    sind(deg);
    return deg;
}
double cosd_of(double deg) {
    cosd(deg);
    return deg;
}

// Same layout as ecef_to_ned_deg, but with std::sin and std::cos on radians, so at a pole some
// entries come out as tiny values instead of exact zeros.
Mat ned_matrix(double lat_rad, double lon_rad) {
    const double sf = std::sin(lat_rad), cf = std::cos(lat_rad);
    const double sl = std::sin(lon_rad), cl = std::cos(lon_rad);
    return {-sf * cl, -sl, -cf * cl, -sf * sl, cl, -cf * sl, cf, 0.0, -sf};
}

// Row 2 of a column-major matrix lies at 3c + 2, hence 2, 5 and 8.
Vec down_row(const Mat& ecef_to_ned) { return {ecef_to_ned[2], ecef_to_ned[5], ecef_to_ned[8]}; }

}  // namespace

void reset_navigation_frame_memory(NavigationFrameMemory& memory) {
    reset_geomagnetic_cache(memory.geomagnetic);
    memory.reduced_latitude = 0.0;
    memory.reference_position = {0, 0, 0};
}

GeodeticPosition bowring_geodetic(const std::array<double, 3>& ecef_m, double& reduced_latitude) {
    const double x = ecef_m[0], y = ecef_m[1], z = ecef_m[2];
    const double p = std::sqrt(x * x + y * y);
    double lat = 0.0;
    // Starting from the previous call's result saves rounds when the position has moved little.
    double beta = reduced_latitude;
    for (int round = 0; round < 5; ++round) {
        const double sb = std::sin(beta), cb = std::cos(beta);
        // Numerator and denominator are passed separately, so nothing is divided at the poles,
        // where p is 0.
        lat = atan2_nan_safe(z + ep2_b * sb * sb * sb, p - geodetic_e2 * wgs84_a * cb * cb * cb);
        const double next = atan2_nan_safe(b_over_a * std::sin(lat), std::cos(lat));
        // The test is for exact equality: the loop ends early only when a round reproduces the
        // same double.
        const bool settled = next == beta;
        beta = next;
        if (settled) break;
    }
    reduced_latitude = beta;
    const double lon = atan2_nan_safe(y, x);
    const double sf = std::sin(lat);
    const double n = wgs84_a / std::sqrt(1.0 - geodetic_e2 * sf * sf);
    // This form avoids dividing by cos(lat), which vanishes at the poles. On the equator it
    // reduces to p - n.
    const double height = p * std::cos(lat) + (z + geodetic_e2 * n * sf) * sf - n;
    return {lat, lon, height};
}

double normal_gravity(double lat_rad, double h) {
    const double s = std::sin(lat_rad);
    const double s2 = s * s;
    // At the equator and zero height the corrections vanish and 9.7803253359 is left; at 1000 m
    // there the last bracket is about 1 - 0.000316, which lowers gravity by roughly 0.0031.
    return 9.7803253359 * (1.0 + 0.00193185265241 * s2) / std::sqrt(1.0 - gravity_e2 * s2) *
           (1.0 - 2.0 * (1.006802597171564 - 2.0 * s2 / 298.257223563) * h / 6378137.0 +
            3.0 * h * h / 40680631590769.0);
}

void compute_navigation_frame(const HistoryRing& ring_copy, const FilterConfiguration& config,
                              NavigationFrameMemory& memory, LocalFrameRecord& local_frame) {
    // The chosen record may be marked as not valid; its valid byte is passed on to the local frame
    // instead of stopping the computation.
    const HistoryRecord& latest = ring_copy[newest_history_slot(ring_copy)];
    const GeodeticPosition geo = bowring_geodetic(latest.position, memory.reduced_latitude);
    const double lat_deg_raw = geo.lat_rad * kRadToDeg;
    const double lon_deg_raw = geo.lon_rad * kRadToDeg;
    const double lat_deg = clamp_keep_nan(lat_deg_raw, -90.0, 90.0);
    const double lon_deg = clamp_keep_nan(lon_deg_raw, -180.0, 180.0);
    // The matrix uses the unclamped angles; the clamped ones go to the geomagnetic model and, for
    // latitude, to normal gravity.
    Mat matrix = ned_matrix(lat_deg_raw * kDegToRad, lon_deg_raw * kDegToRad);

    // The model takes the height through feet and back, as the device does, and never below
    // the ellipsoid.
    const double model_height_m =
        clamp_keep_nan(geo.height_m * 3.280839895013123 * 0.3048, 0.0, 1e6);
    const GeomagneticField field =
        geomagnetic_field(memory.geomagnetic, wmm2015_coefficients(), lat_deg, lon_deg,
                          model_height_m / 1000.0, sarnex_geomagnetic_year);
    // Angle from north towards east: equal north and east components give 45 degrees.
    const double model_declination_rad = atan2_nan_safe(field.east_nT, field.north_nT);

    Vec gravity{};
    double declination_rad = 0.0;
    // Mode 255 replaces the Earth geometry with a fixed frame: identity matrix, gravity along the
    // third axis and zero declination, even when a manual declination is enabled.
    if (latest.mode == 255) {
        gravity = {0.0, 0.0, standard_gravity};
        matrix = m3::identity();
    } else {
        const double g = normal_gravity(lat_deg * kDegToRad, geo.height_m);
        // The down row is a unit vector in ECEF, so scaling it gives gravity directly in ECEF
        // axes.
        gravity = m3::scale(g, down_row(matrix));
        declination_rad =
            config.manual_declination_enabled ? config.manual_declination : model_declination_rad;
    }
    local_frame.gravity_ecef_mps2 = gravity;
    local_frame.ecef_to_ned = matrix;
    // Outside mode 3 the rate is zero, which also removes the Coriolis and Earth-turn terms
    // wherever the navigator integrates with this frame.
    local_frame.earth_rate_ecef_radps = latest.mode == 3 ? Vec{0.0, 0.0, earth_rate} : Vec{0, 0, 0};
    local_frame.declination_deg = declination_rad * kRadToDeg;
    local_frame.valid = latest.valid;
    local_frame.reserved = {};
}

void compute_alignment_aid(const AlignmentAidSources& sources, const HistoryRecord& latest,
                           const FilterStatus& status_source, const FilterConfiguration& config,
                           const LocalFrameRecord& local_frame, AlignmentAidRecord& aid) {
    // Clearing first means that an exit without a usable source leaves both valid flags at 0.
    aid = AlignmentAidRecord{};
    // Array order is priority. Position and velocity come from the same fix, and a fix lacking
    // either one is passed over.
    for (const AidingFix& fix : sources.fixes) {
        if (fix.position_kind != 0 && fix.velocity_valid != 0) {
            aid.position_ecef_m = fix.position_ecef_m;
            aid.velocity_ecef_mps = fix.velocity_ecef_mps;
            aid.position_valid = 1;
            break;
        }
    }
    // A fix copied above stays in the record; only the direction is left out.
    if (latest.valid == 0 || status_source.filter_mode == 0) return;

    const Mat c_en = ecef_to_ned_at(aid.position_ecef_m);
    const bool fix_found = aid.position_valid != 0;
    const std::uint8_t selector = config.heading_alignment_selector;

    // The selector bits are tried in the order antennas, velocity, magnetometer. The first two
    // branches return, so a later source can't overwrite their direction.
    if ((selector & 0x01) != 0 && sources.dual_antenna_quality == 3) {
        const Vec body = m3::sub(config.antenna_1_lever_arm, config.antenna_2_lever_arm);
        aid.direction_body = m3::scale(1.0 / norm3(body), body);
        const Vec& baseline = sources.dual_antenna_baseline_ecef_m;
        aid.direction_ned = m3::mul(c_en, m3::scale(1.0 / norm3(baseline), baseline));
        aid.direction_valid = 1;
        return;
    }
    const double speed = norm3(aid.velocity_ecef_mps);
    if ((selector & 0x02) != 0 && speed >= 4.0 && fix_found) {
        aid.direction_ned = m3::mul(c_en, m3::scale(1.0 / speed, aid.velocity_ecef_mps));
        aid.direction_body = {1.0, 0.0, 0.0};
        // At exactly 4.0 the direction is written but not marked valid, and the return still keeps
        // the magnetometer out.
        aid.direction_valid = speed > 4.0 ? 1 : 0;
        return;
    }
    if ((selector & 0x04) != 0 && (fix_found || config.manual_declination_enabled != 0) &&
        sources.magnetometer.valid != 0 && latest.valid != 0) {
        const Vec down_in_body = m3::mul_transposed(latest.attitude, down_row(c_en));
        // Crossing down with the field drops the field's vertical part and leaves a horizontal
        // vector towards magnetic east, in body axes.
        const Vec v = m3::cross(down_in_body, sources.magnetometer.field);
        const double length = norm3(v);
        aid.direction_body = m3::scale(1.0 / length, v);
        const double declination = local_frame.declination_deg;
        // Magnetic east in NED. With a declination of 90 degrees magnetic north is true east, so
        // magnetic east is south: (-1, 0, 0).
        aid.direction_ned = {-sind_of(declination), cosd_of(declination), 0.0};
        // A short cross product means a weak field or one nearly parallel to down, whose direction
        // is poorly defined.
        aid.direction_valid = length > 0.02 ? 1 : 0;
    }
}

void update_reference_position(const std::array<ReferencePointSource, 2>& receivers,
                               const FilterConfiguration& config, NavigationFrameMemory& memory,
                               LocalFrameRecord& local_frame) {
    const std::array<double, 3>& c = config.relative_position_coordinates;
    switch (config.relative_position_frame) {
        case 0:
            // Receiver 1 has priority. When neither point is set, the remembered origin stays in
            // force.
            if (receivers[0].count != 0) {
                memory.reference_position = receivers[0].position_ecef_m;
            } else if (receivers[1].count != 0) {
                memory.reference_position = receivers[1].position_ecef_m;
            }
            break;
        case 1:
            memory.reference_position = c;
            break;
        case 2: {
            // Here the coordinates are latitude and longitude in degrees, then height in metres:
            // (0, 0, 100) gives (6378237, 0, 0).
            const double sin_lat = sind_of(c[0]);
            const double cos_lat = cosd_of(c[0]);
            const double n = wgs84_a / std::sqrt(1.0 - reference_e2 * sin_lat * sin_lat);
            memory.reference_position = {(n + c[2]) * cos_lat * cosd_of(c[1]),
                                         (n + c[2]) * cos_lat * sind_of(c[1]),
                                         (reference_one_minus_e2 * n + c[2]) * sin_lat};
            break;
        }
        default:
            // Any other frame value also clears the remembered origin, so a later change back to
            // frame 0 starts from zero until a receiver point is set.
            memory.reference_position = {0, 0, 0};
            break;
    }
    local_frame.reference_position_ecef_m = memory.reference_position;
}

}  // namespace sarnex
