#pragma once

#include <array>

#include "sim/navigation/geomagnetic_coefficients.h"

// TEST ORACLE, not the filter's code: a deliberately plain, independent evaluation of a
// geomagnetic coefficient table, used only to derive reference values in the tests.
//
// It differs from the filter's synthesis in every step that could hide a mistake: the scalar
// potential V = a Σ (a/r)^(n+1) Σ (gₙᵐ cos mλ + hₙᵐ sin mλ) P̃ₙᵐ(cos θ) is evaluated with the
// classic Schmidt recursion (no Condon–Shortley phase), the field is −∇V taken by central
// differences in ECEF (no derivative formulas), and it is turned into north-east-down with the
// textbook ECEF-to-NED matrix (no geocentric-to-geodetic angle). Elapsed time is given in
// years directly, so the caller chooses the time convention.
struct ReferenceGeomagneticField {
    const GeomagneticCoefficients& table;
    double reference_radius_m;

    using Vector = std::array<double, 3>;

    // North, east, down in nT at a WGS-84 geodetic position.
    Vector ned_nT(double years_since_epoch, double latitude_deg, double longitude_deg,
                  double height_m) const;
    // The field −∇V in ECEF axes at an ECEF point.
    Vector ecef_nT(double years_since_epoch, const Vector& ecef_m) const;
    // Rate of change of ned_nT per year: the model is linear in time.
    Vector ned_rate_nT_per_year(double latitude_deg, double longitude_deg, double height_m) const;

    static Vector geodetic_to_ecef(double latitude_deg, double longitude_deg, double height_m);
    static Vector ecef_to_ned(double latitude_deg, double longitude_deg, const Vector& v);

  private:
    double potential(double years, double x, double y, double z) const;
};

// The published model's reference radius (the device uses the WGS-84 semi-major axis instead).
inline constexpr double published_reference_radius_m = 6371200.0;
