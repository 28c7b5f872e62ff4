#pragma once
// The delays the atmosphere lays on a satellite signal, as the generator puts them into raw
// observations: a tropospheric delay (Saastamoinen zenith delay of a standard atmosphere,
// mapped to the elevation) that every signal shares, and the delay of the drive's own broadcast
// ionosphere model (Klobuchar), given for GPS L1 and scaled to other carriers by the square of
// the frequency ratio. The ionosphere delays the code and advances the carrier phase by the same
// amount; the troposphere delays both.

#include <array>

namespace drivegen {

// The eight broadcast coefficients of the ionosphere model (seconds per semicircle^n).
struct BroadcastIonosphere {
    std::array<double, 4> alpha{};
    std::array<double, 4> beta{};
};

// The coefficients every generated ephemeris set broadcasts and every raw observation carries.
BroadcastIonosphere generated_ionosphere();

// Zenith delay of a standard atmosphere (1013.25 hPa, 15 °C, 50 % humidity at sea level) at an
// ellipsoidal height, m.
double zenith_troposphere_delay_m(double latitude_rad, double height_m);

// Zenith delay of the UNB3 model's yearly averages (Leandro, Santos and Langley), interpolated in
// latitude between 15° and 75° and held beyond, at an ellipsoidal height, m. The receivers'
// engines take this model out of their ranges: a drive laid with it carries no troposphere
// error, only the receiver's own approximations.
double unb3_average_zenith_delay_m(double latitude_rad, double height_m);

// The zenith delay carried to an elevation; grows to about ten times the zenith delay at 5°.
double troposphere_mapping(double elevation_rad);

double troposphere_delay_m(double latitude_rad, double height_m, double elevation_rad);

// The broadcast model's delay on GPS L1, m (never negative): for a receiver at latitude and
// longitude, a satellite at elevation and azimuth (clockwise from north), at a GPS time of week.
double klobuchar_l1_delay_m(const BroadcastIonosphere& ionosphere, double latitude_rad,
                            double longitude_rad, double elevation_rad, double azimuth_rad,
                            double gps_time_of_week_s);

// The factor that takes an L1 ionosphere delay to a carrier of the given frequency.
double ionosphere_scale_to(double frequency_hz);

}  // namespace drivegen
