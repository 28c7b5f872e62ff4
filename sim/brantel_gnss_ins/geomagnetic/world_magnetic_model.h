#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/navigation/geomagnetic_coefficients.h"
#include "sim/navigation/timestamp.h"
#include "sim/navigation/value_types.h"

// Geomagnetic main field and secular variation (degree and order 12) at a geodetic position,
// in the local geodetic north-east-down frame. The filter evaluates it once per epoch at its
// reference position; the magnetometer update and the declination read `field`.
//
// Two conventions differ from the published model on purpose and are kept because the device
// flies with them: the reference radius of the spherical harmonics is the WGS-84 semi-major axis
// (the published model uses 6371200 m), and elapsed time is counted in units of 52 weeks
// (31449600 s) rather than calendar years.
// The table the filter flies with, compiled in from WMM2025.COF.
const GeomagneticCoefficients& wmm2025_coefficients();

class WorldMagneticModel {
  public:
    static constexpr double wgs84_semi_major_axis_m = 6378137.0;
    static constexpr double wgs84_eccentricity_squared = 0.0066943799901413165;
    static constexpr double wgs84_one_minus_eccentricity_squared = 0.9933056200098587;

    // 2025-01-01 00:00:00 UTC as GPS time (18 leap seconds).
    static constexpr std::int64_t wmm2025_epoch_gps_ns = 1'419'724'818'000'000'000;
    static constexpr std::int64_t model_year_s = 52LL * 604'800;
    static constexpr std::int64_t validity_before_epoch_ns = 52LL * 604'800 * 1'000'000'000;
    static constexpr std::int64_t validity_after_epoch_ns = 312LL * 604'800 * 1'000'000'000;

    // Inside the polar cap the horizontal derivative terms divide by cos φ' and are left out;
    // the field is then marked not valid.
    static constexpr double polar_cap_cos_latitude = 0.01;

    // Legendre values P̃ₙᵐ for n = 1..13 (degree 13 feeds the derivative of degree 12).
    static constexpr int legendre_degree = geomagnetic_degree + 1;
    static constexpr std::size_t legendre_count =
        static_cast<std::size_t>(legendre_degree * (legendre_degree + 3) / 2);
    static constexpr std::size_t legendre_index(int n, int m) {
        return static_cast<std::size_t>(n * (n + 1) / 2 + m - 1);
    }

    // The built-in WMM2025 release with the device's conventions.
    WorldMagneticModel();

    // Another release (or another reference radius), with the same validity window around its
    // epoch: 52 weeks before to 312 weeks after.
    WorldMagneticModel(const GeomagneticCoefficients& coefficients, Navigation::Timestamp epoch,
                       double reference_radius_m);

    // Evaluates the field at a geodetic position (rad, rad, m) and GPS time. An invalid time
    // means the model epoch; times outside the validity window are clamped into it. A position
    // that is not valid, or not a usable number, leaves every member as it was.
    void magnetic_field(const Navigation::Timestamp& gps_time, const Navigation::Llh& position);

    // Schmidt semi-normalised associated Legendre values at x = sin φ', t = cos φ'.
    void legendre_functions(double x, double t);

    Navigation::Timestamp time;  // the last evaluation's time after fallback and clamping
    Navigation::Llh position;    // the last evaluation's position
    Navigation::VectorEstimate<double, 3> field;  // north, east, down in nT; sigma always zero
    std::array<double, legendre_count> legendre{};
    Navigation::Timestamp model_epoch;
    Navigation::Timestamp validity_start;
    Navigation::Timestamp validity_end;
    const GeomagneticCoefficients* coefficients;
    double reference_radius_m;
};
