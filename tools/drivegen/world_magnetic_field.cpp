#include "tools/drivegen/world_magnetic_field.h"

#include <chrono>
#include <cmath>

namespace drivegen {
namespace {

// Leap seconds between GPS time and UTC; none has been added since 2017.
constexpr double gps_minus_utc_s = 18.0;

}  // namespace

double decimal_year_of_gps_seconds(double gps_seconds) {
    using namespace std::chrono;
    const double utc_since_gps_epoch_s = gps_seconds - gps_minus_utc_s;
    const double whole_days = std::floor(utc_since_gps_epoch_s / 86400.0);
    const sys_days day = sys_days{1980y / January / 6} + days{static_cast<int>(whole_days)};
    const year_month_day date{day};
    const year y = date.year();
    const double year_start_s =
        static_cast<double>((sys_days{y / January / 1} - sys_days{1980y / January / 6}).count()) *
        86400.0;
    const double year_length_s =
        static_cast<double>(
            (sys_days{(y + years{1}) / January / 1} - sys_days{y / January / 1}).count()) *
        86400.0;
    return static_cast<int>(y) + (utc_since_gps_epoch_s - year_start_s) / year_length_s;
}

WorldMagneticField::WorldMagneticField()
    : model_(
          wmm2025_coefficients(),
          [] {
              Navigation::Timestamp epoch;
              epoch.ns = WorldMagneticModel::wmm2025_epoch_gps_ns;
              epoch.valid = true;
              return epoch;
          }(),
          published_wmm_reference_radius_m) {}

Vec3 WorldMagneticField::ned_gauss(const Geodetic& position, double gps_seconds) {
    // The library counts elapsed time in 52-week years; hand it the instant at which that count
    // equals the calendar years elapsed since the release's epoch.
    const double years = decimal_year_of_gps_seconds(gps_seconds) - model_.coefficients->epoch_year;
    Navigation::Timestamp t = model_.model_epoch;
    t.ns += std::llround(years * static_cast<double>(WorldMagneticModel::model_year_s) * 1e9);
    Navigation::Llh at;
    at.latitude = position.latitude_rad;
    at.longitude = position.longitude_rad;
    at.height = position.height_m;
    at.valid = true;
    model_.magnetic_field(t, at);
    constexpr double gauss_per_nt = 1e-5;
    return Vec3{model_.field.value[0], model_.field.value[1], model_.field.value[2]} * gauss_per_nt;
}

}  // namespace drivegen
