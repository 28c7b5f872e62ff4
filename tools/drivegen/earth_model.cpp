#include "tools/drivegen/earth_model.h"

namespace drivegen {

Vec3 ecef_from_geodetic(const Geodetic& p) {
  const double s = std::sin(p.latitude_rad), c = std::cos(p.latitude_rad);
  const double n = prime_vertical_radius_m(p.latitude_rad);
  return {(n + p.height_m) * c * std::cos(p.longitude_rad),
          (n + p.height_m) * c * std::sin(p.longitude_rad),
          (n * (1.0 - wgs84_e2) + p.height_m) * s};
}

Geodetic geodetic_from_ecef(const Vec3& r) {
  const double p = std::hypot(r.x, r.y);
  Geodetic g;
  g.longitude_rad = std::atan2(r.y, r.x);
  double lat = std::atan2(r.z, p * (1.0 - wgs84_e2));
  double h = 0.0;
  // Fixed-point iteration on latitude; converges to double precision in a handful of steps for
  // points near the surface, which is all a land or air vehicle reaches.
  for (int i = 0; i < 8; ++i) {
    const double s = std::sin(lat);
    const double n = prime_vertical_radius_m(lat);
    h = p * std::cos(lat) + r.z * s - wgs84_a_m * wgs84_a_m / n;
    lat = std::atan2(r.z, p * (1.0 - wgs84_e2 * n / (n + h)));
  }
  g.latitude_rad = lat;
  g.height_m = h;
  return g;
}

Mat3 ned_to_ecef(const Geodetic& p) {
  const double sl = std::sin(p.latitude_rad), cl = std::cos(p.latitude_rad);
  const double so = std::sin(p.longitude_rad), co = std::cos(p.longitude_rad);
  Mat3 c;
  // Columns are the north, east and down axes in ECEF.
  c.m[0] = {-sl * co, -so, -cl * co};
  c.m[1] = {-sl * so, co, -cl * so};
  c.m[2] = {cl, 0.0, -sl};
  return c;
}

double meridian_radius_m(double latitude_rad) {
  const double s = std::sin(latitude_rad);
  const double d = 1.0 - wgs84_e2 * s * s;
  return wgs84_a_m * (1.0 - wgs84_e2) / (d * std::sqrt(d));
}

double prime_vertical_radius_m(double latitude_rad) {
  const double s = std::sin(latitude_rad);
  return wgs84_a_m / std::sqrt(1.0 - wgs84_e2 * s * s);
}

double normal_gravity_m_s2(const Geodetic& p) {
  const double s2 = std::sin(p.latitude_rad) * std::sin(p.latitude_rad);
  const double h = p.height_m;
  return 9.7803253359 * (1.0 + 0.0019318526 * s2) / std::sqrt(1.0 - 0.00669438 * s2) *
         (1.0 - (3.15704e-7 - 2.10269e-9 * s2) * h + 7.37452e-14 * h * h);
}

Vec3 earth_rate_ned(double latitude_rad) {
  return {earth_rate_rad_s * std::cos(latitude_rad), 0.0, -earth_rate_rad_s * std::sin(latitude_rad)};
}

Vec3 transport_rate_ned(const Geodetic& p, const Vec3& v) {
  const double rn = prime_vertical_radius_m(p.latitude_rad) + p.height_m;
  const double rm = meridian_radius_m(p.latitude_rad) + p.height_m;
  return {v.y / rn, -v.x / rm, -v.y * std::tan(p.latitude_rad) / rn};
}

Vec3 gravitation_ecef(const Geodetic& p) {
  const Vec3 r = ecef_from_geodetic(p);
  const Vec3 gravity = ned_to_ecef(p) * Vec3{0.0, 0.0, normal_gravity_m_s2(p)};
  const Vec3 omega{0.0, 0.0, earth_rate_rad_s};
  // Gravity already contains the centrifugal pull -w x (w x r); add it back to get gravitation.
  return gravity + cross(omega, cross(omega, r));
}

Mat3 ecef_to_inertial(double t) { return rotation_about_z(earth_rate_rad_s * t); }

}  // namespace drivegen
