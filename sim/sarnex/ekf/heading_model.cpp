/*
 * Compares an external heading with the azimuth that the attitude history gives for the same
 * instant, and offers the difference to the measurement stack as one row. The north and east parts
 * of the body x axis serve both the prediction and its derivative.
 */
#include "sim/sarnex/ekf/heading_model.h"

#include <numbers>

#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {

void heading_update(ModelContext& context, HeadingRecord& record,
                    const std::array<double, 9>& ecef_to_ned) {
    using Vec3 = std::array<double, 3>;
    if (!admit_measurement(context, record.status, record.valid != 0, record.time, 1)) {
        return;
    }
    // Applied once admitted, as every model marks it; a navigator still in coarse alignment
    // then gives no row (status 0x03 without a row, as the device reports it).
    record.status |= MEAS_APPLIED;
    const NavigationStateAtTime nav = state_at_time(context.history, record.time);
    if (nav.mode <= 1) {
        return;
    }
    const Vec3 a{nav.attitude[0], nav.attitude[1], nav.attitude[2]};
    const Vec3 north{ecef_to_ned[0], ecef_to_ned[3], ecef_to_ned[6]};
    const Vec3 east{ecef_to_ned[1], ecef_to_ned[4], ecef_to_ned[7]};
    const double n = north[0] * a[0] + north[1] * a[1] + north[2] * a[2];
    const double e = east[0] * a[0] + east[1] * a[1] + east[2] * a[2];
    const double psi = atan2_nan_safe(e, n);

    constexpr double pi = std::numbers::pi;
    // A heading of 3.1 against an azimuth of -3.1 differs by 6.2, which wraps to about -0.083. One
    // wrap is enough for headings within ±2π, because the azimuth itself stays within ±π.
    double z = record.heading_rad - psi;
    if (z > pi) {
        z -= 2.0 * pi;
    }
    if (z < -pi) {
        z += 2.0 * pi;
    }

    Vec3 a_east{};
    Vec3 a_north{};
    cross3(a, east, a_east);
    cross3(a, north, a_north);
    // The derivative of atan2(e, n) is (n·de - e·dn) / (n² + e²), with de and dn taken from the
    // cross products. For a level body pointing north the row is the down axis.
    const double level = n * n + e * e;
    PerState h{};
    for (std::size_t k = 0; k < 3; ++k) {
        h[ES_ATTITUDE - 1 + k] = (n * a_east[k] - e * a_north[k]) / level;
    }
    if (append_row(context, h, z, record.sigma, record.time - context.now, kHeadingGate)) {
        record.status |= MEAS_OVER_GATE;
    }
    record.heading_rad = z;
}

}  // namespace sarnex
