/*
 * Computes the tropospheric and ionospheric delays of a satellite signal in metres. The
 * tropospheric path takes a zenith delay from latitude and height and stretches it by a mapping
 * that depends on elevation alone; a second zenith model works from latitude tables. The
 * ionospheric path locates where the signal crosses the ionosphere, takes local time there and
 * evaluates a daytime cosine over a constant night level. No function keeps state, so calls may
 * come in any order.
 */
#include "tools/drivegen/atmosphere.h"

#include <algorithm>
#include <cmath>

#include "tools/drivegen/constellation.h"
#include "tools/drivegen/earth_model.h"

namespace drivegen {
namespace {

constexpr double gps_l1_hz = 1575.42e6;
constexpr double seconds_per_day = 86400.0;

// The standard atmosphere at sea level and its lapse rate.
constexpr double sea_level_pressure_hpa = 1013.25;
constexpr double sea_level_temperature_k = 288.15;
constexpr double temperature_lapse_k_m = 6.5e-3;
constexpr double relative_humidity = 0.5;

// The broadcast model works in semicircles.
constexpr double semicircle_rad = pi;

double polynomial(const std::array<double, 4>& c, double x) {
    return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
}

}  // namespace

BroadcastIonosphere generated_ionosphere() {
    // Typical values of a quiet day at mid-solar activity.
    return {{1.1176e-8, 7.4506e-9, -5.9605e-8, -5.9605e-8}, {90112.0, 0.0, -196608.0, -65536.0}};
}

double zenith_troposphere_delay_m(double latitude_rad, double height_m) {
    // Below the sea or above the weather the standard atmosphere stops meaning anything.
    const double h = std::clamp(height_m, 0.0, 10000.0);
    const double pressure_hpa = sea_level_pressure_hpa * std::pow(1.0 - 2.2557e-5 * h, 5.2568);
    const double temperature_k = sea_level_temperature_k - temperature_lapse_k_m * h;
    // Humidity stays at one half at every height, so vapour pressure falls only through
    // temperature; at sea level it is about 8.6 hPa.
    const double vapour_hpa = 6.108 * relative_humidity *
                              std::exp((17.15 * temperature_k - 4684.0) / (temperature_k - 38.45));
    const double gravity_term = 1.0 - 0.00266 * std::cos(2.0 * latitude_rad) - 0.00028e-3 * h;
    // At sea level and 45° latitude the gravity term is 1 and the result is about 2.39 m.
    return 0.0022768 * (pressure_hpa + (1255.0 / temperature_k + 0.05) * vapour_hpa) / gravity_term;
}

double unb3_average_zenith_delay_m(double latitude_rad, double height_m) {
    // Yearly averages at 15, 30, 45, 60 and 75 degrees of latitude: pressure hPa, temperature
    // K, water vapour pressure hPa, temperature lapse K/m, water vapour lapse rate.
    constexpr std::array<double, 5> pressure = {1013.25, 1017.25, 1015.75, 1011.75, 1013.00};
    constexpr std::array<double, 5> temperature = {299.65, 294.15, 283.15, 272.15, 263.65};
    constexpr std::array<double, 5> vapour = {26.31, 21.79, 11.66, 6.78, 4.11};
    constexpr std::array<double, 5> lapse = {6.30e-3, 6.05e-3, 5.58e-3, 5.39e-3, 4.53e-3};
    constexpr std::array<double, 5> vapour_lapse = {2.77, 3.15, 2.57, 1.81, 1.55};
    const double degrees = std::clamp(std::fabs(latitude_rad) / deg_to_rad, 15.0, 75.0);
    // At 75° the quotient is 4, and low + 1 would read past the tables; capped at 3, f becomes 1
    // and picks the last entry. At 52.5°, low is 2 and f is 0.5.
    const std::size_t low =
        std::min<std::size_t>(static_cast<std::size_t>((degrees - 15.0) / 15.0), 3);
    const double f = (degrees - 15.0 - 15.0 * static_cast<double>(low)) / 15.0;
    const auto at = [&](const std::array<double, 5>& v) {
        return (1.0 - f) * v[low] + f * v[low + 1];
    };
    const double p = at(pressure), t = at(temperature), e = at(vapour), beta = at(lapse),
                 lambda = at(vapour_lapse);
    constexpr double k1 = 77.604, k2_prime = 16.6, k3 = 377600.0;  // K/hPa, K/hPa, K²/hPa
    constexpr double dry_gas_j_kg_k = 287.054, g = 9.80665, g_mean = 9.784;
    // Height is not clamped here and must stay below t / beta, about 50.7 km at 45°, because pow
    // has no real result for a negative base with these exponents.
    const double base = 1.0 - beta * height_m / t;
    const double hydrostatic =
        1e-6 * k1 * dry_gas_j_kg_k * p / g_mean * std::pow(base, g / (dry_gas_j_kg_k * beta));
    const double mean_temperature = t * (1.0 - beta * dry_gas_j_kg_k / (g_mean * (lambda + 1.0)));
    // At 45° the height exponent is about 20.9 against 6.1 for the hydrostatic part, so the wet
    // delay fades much faster with height.
    const double wet = 1e-6 * (mean_temperature * k2_prime + k3) * dry_gas_j_kg_k /
                       (g_mean * (lambda + 1.0) - beta * dry_gas_j_kg_k) * e / t *
                       std::pow(base, (lambda + 1.0) * g / (dry_gas_j_kg_k * beta) - 1.0);
    return hydrostatic + wet;
}

double troposphere_mapping(double elevation_rad) {
    const double s = std::sin(elevation_rad);
    // The constants make the factor exactly 1 at the zenith, since 1.001² is 1.002001, and keep it
    // finite at the horizon, about 22.4.
    return 1.001 / std::sqrt(0.002001 + s * s);
}

double troposphere_delay_m(double latitude_rad, double height_m, double elevation_rad) {
    return zenith_troposphere_delay_m(latitude_rad, height_m) * troposphere_mapping(elevation_rad);
}

double klobuchar_l1_delay_m(const BroadcastIonosphere& ionosphere, double latitude_rad,
                            double longitude_rad, double elevation_rad, double azimuth_rad,
                            double gps_time_of_week_s) {
    const double elevation = std::max(elevation_rad, 0.0) / semicircle_rad;
    // Earth angle between the receiver and the pierce point, then the pierce point itself.
    const double earth_angle = 0.0137 / (elevation + 0.11) - 0.022;
    // The limit of 0.416 semicircles, about 74.9°, also keeps the cosine in the longitude's
    // divisor away from zero.
    const double pierce_latitude = std::clamp(
        latitude_rad / semicircle_rad + earth_angle * std::cos(azimuth_rad), -0.416, 0.416);
    const double pierce_longitude =
        longitude_rad / semicircle_rad +
        earth_angle * std::sin(azimuth_rad) / std::cos(pierce_latitude * semicircle_rad);
    const double magnetic_latitude =
        pierce_latitude + 0.064 * std::cos((pierce_longitude - 1.617) * semicircle_rad);
    double local_time_s =
        std::fmod(43200.0 * pierce_longitude + gps_time_of_week_s, seconds_per_day);
    // fmod keeps the sign of its input: longitude -0.5 at 10000 s gives -11600, which becomes
    // 74800.
    if (local_time_s < 0.0) local_time_s += seconds_per_day;
    const double slant = 1.0 + 16.0 * std::pow(0.53 - elevation, 3);
    const double amplitude_s = std::max(polynomial(ionosphere.alpha, magnetic_latitude), 0.0);
    // The 20-hour floor keeps the divisor of the phase positive whatever the coefficients give.
    const double period_s = std::max(polynomial(ionosphere.beta, magnetic_latitude), 72000.0);
    const double phase = 2.0 * pi * (local_time_s - 50400.0) / period_s;
    double delay_s = 5e-9;
    // The cosine peaks at 14:00 local time and is a truncated series, usable only within about a
    // quarter turn. With the shortest period it spans about five hours either side; outside it the
    // 5 ns level remains, about 1.5 m at the zenith.
    if (std::fabs(phase) < 1.57) {
        const double x2 = phase * phase;
        delay_s += amplitude_s * (1.0 - x2 / 2.0 + x2 * x2 / 24.0);
    }
    return light_speed_m_s * slant * delay_s;
}

double ionosphere_scale_to(double frequency_hz) {
    // A carrier at 1176.45 MHz gives a ratio of 1.339 and a factor of about 1.793.
    const double ratio = gps_l1_hz / frequency_hz;
    return ratio * ratio;
}

}  // namespace drivegen
