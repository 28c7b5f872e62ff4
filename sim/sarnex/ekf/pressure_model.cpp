/*
 * Turns a pressure record into one altitude row of the measurement stack. The record is admitted
 * first, then the navigation height at the record's own time is compared with the pressure
 * altitude, and append_row refers the row to the epoch. Residual, altitude sigma and status bits
 * go back into the record.
 */
#include "sim/sarnex/ekf/pressure_model.h"

#include <cmath>

#include "sim/sarnex/kernels/geometry/geodetic.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {
namespace {

constexpr double kSeaLevel_hPa = 1013.25;
constexpr double kAtmosphereScale_m = 44307.69396;
constexpr double kAtmosphereExponent = 0.190284;
// kAtmosphereScale_m · kAtmosphereExponent, the slope of the altitude at sea-level pressure.
constexpr double kAltitudeSlope_m = 8431.045237484639;

}  // namespace

double standard_atmosphere_altitude_m(double pressure_hPa) {
    return kAtmosphereScale_m *
           (1.0 - pow_nan_safe(pressure_hPa / kSeaLevel_hPa, kAtmosphereExponent));
}

// This is the slope of the altitude formula times the pressure sigma. At 1013.25 hPa the power
// term is 1, so a sigma of 1 hPa gives 8431.045 / 1013.25, about 8.32 m.
double pressure_altitude_sigma_m(double pressure_hPa, double sigma_hPa) {
    return std::fabs(sigma_hPa / kSeaLevel_hPa *
                     pow_nan_safe(pressure_hPa / kSeaLevel_hPa, kAtmosphereExponent - 1.0) *
                     kAltitudeSlope_m);
}

void pressure_altitude_update(ModelContext& context, PressureRecord& record,
                              const LocalFrameRecord& frame, double bias_m, int bias_state) {
    if (!admit_measurement(context, record.status, record.valid != 0, record.time, 1)) {
        return;
    }
    record.status |= MEAS_APPLIED;
    const NavigationStateAtTime nav = state_at_time(context.history, record.time);
    const double sigma = pressure_altitude_sigma_m(record.pressure_hPa, record.sigma);
    record.altitude_sigma = sigma;
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    ecef_to_geodetic(nav.position, latitude, longitude, height);
    const double z = standard_atmosphere_altitude_m(record.pressure_hPa) - (height + bias_m);

    PerState h{};
    const std::array<double, 9>& l = frame.ecef_to_ned;
    // Height grows along the up axis, and the third row of the local frame matrix points down,
    // hence the minus sign.
    for (std::size_t c = 0; c < 3; ++c) {
        h[static_cast<std::size_t>(ES_POSITION - 1) + c] = -l[c * 3 + 2];  // −down
    }
    // A bias state outside 1 to 37 leaves the row without a bias column instead of writing past
    // its end.
    if (bias_state >= 1 && bias_state <= static_cast<int>(kStates)) {
        h[static_cast<std::size_t>(bias_state - 1)] = 1.0;
    }
    if (append_row(context, h, z, sigma, record.time - context.now, 3.0)) {
        record.status |= MEAS_OVER_GATE;
    }
    record.residual = z;
}

}  // namespace sarnex
