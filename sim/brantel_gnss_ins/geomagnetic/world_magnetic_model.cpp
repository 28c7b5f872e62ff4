/*
 * Evaluates a spherical-harmonic magnetic field at a geodetic position and time. An evaluation
 * clamps the time, converts the position to geocentric, fills the Legendre table and sums the
 * harmonics in the geocentric frame, then rotates the result into the geodetic north-east-down
 * frame. Results and the Legendre table live in the object, so each accepted call overwrites those
 * of the one before.
 */
#include "sim/brantel_gnss_ins/geomagnetic/world_magnetic_model.h"

#include <cmath>
#include <numbers>

namespace {

using Navigation::Timestamp;

constexpr double machine_epsilon = 2.220446049250313e-16;

Timestamp valid_time(std::int64_t ns) {
    Timestamp t;
    t.ns = ns;
    t.valid = true;
    return t;
}

// The latitude bound also keeps the cosine of latitude from going negative, which to_geocentric
// and the divisions by it rely on.
bool usable(const Navigation::Llh& position) {
    return position.valid && std::isfinite(position.latitude) &&
           std::isfinite(position.longitude) && std::isfinite(position.height) &&
           std::fabs(position.latitude) <= std::numbers::pi / 2;
}

// √(2(n − m)!/(n + m)!) for m ≥ 1, 1 for m = 0: the WMM's Schmidt semi-normalisation.
double schmidt_factor(int n, int m) {
    if (m == 0) return 1.0;
    double ratio = 1.0;  // (n + m)!/(n − m)!
    // The product runs over just the factors that do not cancel between the two factorials. For n
    // = 2, m = 1 it is 2·3 = 6, giving √(2/6) ≈ 0.577.
    for (int k = n - m + 1; k <= n + m; ++k) ratio *= k;
    return std::sqrt(2.0 / ratio);
}

struct GeocentricPosition {
    double radius_m;
    double sin_latitude;
    double latitude;
    double cos_latitude;
};

// Goes through the distance from the spin axis (rho) and the height above the equatorial plane
// (z), because the harmonics need the angle at the Earth's centre, not the ellipsoid normal's
// angle.
GeocentricPosition to_geocentric(const Navigation::Llh& position) {
    constexpr double a = WorldMagneticModel::wgs84_semi_major_axis_m;
    constexpr double e2 = WorldMagneticModel::wgs84_eccentricity_squared;
    const double sin_phi = std::sin(position.latitude);
    const double prime_vertical = a / std::sqrt(1.0 - e2 * sin_phi * sin_phi);
    const double z = (prime_vertical * WorldMagneticModel::wgs84_one_minus_eccentricity_squared +
                      position.height) *
                     sin_phi;
    const double rho = (prime_vertical + position.height) * std::cos(position.latitude);
    GeocentricPosition g;
    g.radius_m = std::sqrt(rho * rho + z * z);
    g.sin_latitude = z / g.radius_m;
    g.latitude = std::asin(g.sin_latitude);
    g.cos_latitude = std::sqrt(1.0 - g.sin_latitude * g.sin_latitude);
    return g;
}

}  // namespace

WorldMagneticModel::WorldMagneticModel()
    : WorldMagneticModel(wmm2025_coefficients(), valid_time(wmm2025_epoch_gps_ns),
                         wgs84_semi_major_axis_m) {}

// Keeps a pointer to the coefficient table, not a copy, so the table must outlive the model.
WorldMagneticModel::WorldMagneticModel(const GeomagneticCoefficients& table,
                                       Navigation::Timestamp epoch, double radius_m)
    : model_epoch(epoch),
      validity_start(valid_time(epoch.ns - validity_before_epoch_ns)),
      validity_end(valid_time(epoch.ns + validity_after_epoch_ns)),
      coefficients(&table),
      reference_radius_m(radius_m) {
    model_epoch.valid = true;
}

void WorldMagneticModel::magnetic_field(const Navigation::Timestamp& gps_time,
                                        const Navigation::Llh& at) {
    // Returning before any member is written keeps the previous field, time and validity together
    // as one consistent result.
    if (!usable(at)) return;

    Timestamp effective = gps_time.valid ? gps_time : model_epoch;
    if (effective.ns > validity_end.ns) {
        effective = validity_end;
    } else if (effective.ns < validity_start.ns) {
        effective = validity_start;
    }
    time = effective;
    position = at;

    const GeocentricPosition geocentric = to_geocentric(at);
    const bool polar_cap = geocentric.cos_latitude < polar_cap_cos_latitude;
    // Negative before the epoch. The clamping above limits it to −1 at the start of the window and
    // 312/52 = 6 at its end, which bounds how far the secular variation is extrapolated.
    const double years =
        Navigation::elapsed_seconds(model_epoch, effective) / static_cast<double>(model_year_s);

    // Must run before the sum, which reads the table up to degree n + 1.
    legendre_functions(geocentric.sin_latitude, geocentric.cos_latitude);

    const double tan_latitude = polar_cap ? 0.0 : geocentric.sin_latitude / geocentric.cos_latitude;
    const double radius_ratio = reference_radius_m / geocentric.radius_m;
    double north = 0.0;  // geocentric frame
    double east = 0.0;
    double down = 0.0;
    // Starts at the square so that the multiplication at the top of the loop gives the cube for n
    // = 1.
    double radial_power = radius_ratio * radius_ratio;
    for (int n = 1; n <= geomagnetic_degree; ++n) {
        radial_power *= radius_ratio;  // (a/r)^(n+2)
        for (int m = 0; m <= n; ++m) {
            const GeomagneticTerm& term = coefficients->terms[geomagnetic_term_index(n, m)];
            const double g = term.g_nT + term.g_rate_nT_per_year * years;
            const double h = term.h_nT + term.h_rate_nT_per_year * years;
            const double cos_m = std::cos(m * at.longitude);
            const double sin_m = std::sin(m * at.longitude);
            const double harmonic = g * cos_m + h * sin_m;
            const double p = legendre[legendre_index(n, m)];
            down -= (n + 1) * radial_power * harmonic * p;
            if (!polar_cap) {
                // Derivative of the Legendre value with respect to geocentric latitude, taken from
                // degrees n and n + 1 at the same order. For n = 1, m = 0 the value is sin φ' and
                // this works out to cos φ'.
                const double dp = (n + 1) * tan_latitude * p -
                                  std::sqrt(double((n + 1) * (n + 1) - m * m)) *
                                      legendre[legendre_index(n + 1, m)] / geocentric.cos_latitude;
                north -= radial_power * harmonic * dp;
                if (m >= 1) {
                    east +=
                        radial_power * m * (g * sin_m - h * cos_m) * p / geocentric.cos_latitude;
                }
            } else if (m == 1) {
                // P̃ₙ¹/cos φ' tends to √(n(n+1)/2) at the pole.
                east += radial_power * (g * sin_m - h * cos_m) * std::sqrt(n * (n + 1) / 2.0);
            }
        }
    }

    // Geocentric minus geodetic latitude, the small angle between the two verticals. It is
    // negative in the northern hemisphere at the surface and zero on the equator; east is the
    // rotation axis and so stays unchanged.
    const double psi = geocentric.latitude - at.latitude;
    field.value[0] = north * std::cos(psi) - down * std::sin(psi);
    field.value[1] = east;
    field.value[2] = down * std::cos(psi) + north * std::sin(psi);
    field.sigma = Navigation::Vector3(0);
    // A height far inside the Earth overflows the radial powers; such a field is no field.
    field.valid = !polar_cap && std::isfinite(field.value[0]) && std::isfinite(field.value[1]) &&
                  std::isfinite(field.value[2]);
}

void WorldMagneticModel::legendre_functions(double x, double t) {
    // Unnormalised Pₙᵐ with the Condon–Shortley phase. The recursion runs upwards in n from the
    // sectoral value Pₘᵐ = −(2m − 1)·t·Pₘ₋₁ᵐ⁻¹; a recursion in m that divides by t = cos φ'
    // cancels catastrophically towards the poles (errors of nT from about 84° latitude and of
    // thousands of nT at 87°, still outside the polar cap), while this one stays accurate.
    double p[legendre_degree + 1][legendre_degree + 1] = {};
    // At the pole every value of order 1 and above is set to exactly zero instead of carrying
    // rounding residue up the recursion.
    const bool at_pole = std::fabs(t) < machine_epsilon;
    p[0][0] = 1.0;
    for (int m = 0; m <= legendre_degree; ++m) {
        if (m > 0) p[m][m] = at_pole ? 0.0 : -(2 * m - 1) * t * p[m - 1][m - 1];
        // The first value above the diagonal has a single predecessor, so it seeds the two-term
        // recursion below. For m = 0 that recursion gives P₂ = (3x·x − 1)/2.
        if (m + 1 <= legendre_degree) p[m + 1][m] = (2 * m + 1) * x * p[m][m];
        for (int n = m + 2; n <= legendre_degree; ++n) {
            p[n][m] = ((2 * n - 1) * x * p[n - 1][m] - (n + m - 1) * p[n - 2][m]) / (n - m);
        }
    }
    // Degree 0 is skipped: it has no slot in the table, whose index 0 belongs to n = 1, m = 0.
    for (int n = 1; n <= legendre_degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            // Cancels the alternating sign of the recursion. For n = m = 1 the recursion gives −t,
            // the sign is −1 and the factor is 1, so the stored value is t = cos φ'.
            const double sign = (m % 2 == 0) ? 1.0 : -1.0;
            legendre[legendre_index(n, m)] = schmidt_factor(n, m) * sign * p[n][m];
        }
    }
}
