/*
 * Uses the magnetic field as a heading reference by projecting it on magnetic east, where the
 * expected value is zero. The projection, its attitude derivative and the residual all come from
 * the field vector turned into ECEF.
 */
#include "sim/sarnex/ekf/magnetometer_model.h"

#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/kernels/scalar/degree_trig.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {

void magnetometer_update(ModelContext& context, MagnetometerRecord& record,
                         const std::array<double, 9>& ecef_to_ned, double declination_deg) {
    using Vec3 = std::array<double, 3>;
    if (!admit_measurement(context, record.status, record.valid != 0, record.time, 1)) {
        return;
    }
    // Applied once admitted; a navigator still in coarse alignment then gives no row.
    record.status |= MEAS_APPLIED;
    const NavigationStateAtTime nav = state_at_time(context.history, record.time);
    if (nav.mode <= 1) {
        return;
    }
    double sin_d = declination_deg;
    double cos_d = declination_deg;
    sind(sin_d);
    cosd(cos_d);
    Vec3 magnetic_east{};
    Vec3 q{};
    for (std::size_t k = 0; k < 3; ++k) {
        // Magnetic east is true east turned by the declination: at 0 degrees it equals true east,
        // at 90 degrees it points true south. It has no down part, so the vertical field does not
        // enter the residual.
        magnetic_east[k] = -sin_d * ecef_to_ned[3 * k] + cos_d * ecef_to_ned[3 * k + 1];
        q[k] = nav.attitude[k] * record.field[0] + nav.attitude[3 + k] * record.field[1] +
               nav.attitude[6 + k] * record.field[2];
    }
    // Expected minus predicted, where the expected value is zero, hence the leading 0.0.
    const double z =
        0.0 - (magnetic_east[0] * q[0] + magnetic_east[1] * q[1] + magnetic_east[2] * q[2]);
    Vec3 attitude{};
    cross3(q, magnetic_east, attitude);
    PerState h{};
    for (std::size_t k = 0; k < 3; ++k) {
        h[ES_ATTITUDE - 1 + k] = attitude[k];
    }
    // One row needs one sigma, so the first element stands for the whole projection.
    const double sigma = record.sigma[0];
    if (append_row(context, h, z, sigma, record.time - context.now, kMagnetometerGate)) {
        record.status |= MEAS_OVER_GATE;
    }
    record.field = {z, 0.0, 0.0};
}

}  // namespace sarnex
