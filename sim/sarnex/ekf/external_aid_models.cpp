/*
 * Brings an external position or velocity to ECEF with a single sigma and lends it to the receiver
 * models. Each update rewrites its record in place, passes a copy in the receiver layout through
 * the model and takes value, sigma and status back.
 */
#include "sim/sarnex/ekf/external_aid_models.h"

#include <cmath>

#include "sim/sarnex/kernels/geometry/geodetic.h"

namespace sarnex {
namespace {

constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kExternalAidSource = 3.0;

// Keeps the sum of the three variances: sigmas of 1, 2 and 2 have length 3 and become 1.732 each,
// again 9 in all.
void make_spherical(std::array<double, 3>& sigma) {
    const double length =
        std::sqrt(sigma[0] * sigma[0] + sigma[1] * sigma[1] + sigma[2] * sigma[2]);
    sigma.fill(length / kSqrt3);
}

}  // namespace

void external_position_update(ModelContext& context, ExternalPositionRecord& record,
                              const LeverArms& arms, const GnssTotals& totals, bool rows_enabled) {
    if (record.kind == 0) return;
    if (record.kind == 2) {
        const std::array<double, 3> geodetic = record.position;
        // The kind stays 2 after the conversion, so a record may pass through here only once; a
        // second pass would take ECEF metres for degrees.
        geodetic_deg_to_ecef(geodetic[0], geodetic[1], geodetic[2], record.position);
    }
    // Equal sigmas on all axes look the same in any frame, which is why they need no rotation
    // along with the values.
    make_spherical(record.sigma);
    if (!rows_enabled) return;
    // The receiver model works on the receiver's record layout, which the external block shares.
    GnssPositionRecord as_receiver{record.time, record.position, record.sigma, record.kind,
                                   record.status};
    gnss_position_update(context, as_receiver, arms, totals, kExternalAidSource);
    record.position = as_receiver.value;
    record.sigma = as_receiver.sigma;
    record.status = as_receiver.status;
}

void external_velocity_update(ModelContext& context, ExternalVelocityRecord& record,
                              const std::array<double, 9>& ecef_to_ned, const LeverArms& arms,
                              const GnssTotals& totals, bool rows_enabled) {
    if (record.kind == 0) return;
    if (record.kind == 2) {
        // Column-major: element (row i, column k) sits at k * 3 + i.
        const std::array<double, 3> ned = record.velocity;
        for (std::size_t k = 0; k < 3; ++k) {
            // Runs down column k, which is ECEF axis k seen in NED, and so applies the transpose.
            record.velocity[k] = ned[0] * ecef_to_ned[k * 3] + ned[1] * ecef_to_ned[k * 3 + 1] +
                                 ned[2] * ecef_to_ned[k * 3 + 2];
        }
    }
    make_spherical(record.sigma);
    if (!rows_enabled) return;
    GnssVelocityRecord as_receiver{record.time, record.velocity, record.sigma, record.kind,
                                   record.status};
    gnss_velocity_update(context, as_receiver, arms, totals, kExternalAidSource);
    record.velocity = as_receiver.value;
    record.sigma = as_receiver.sigma;
    record.status = as_receiver.status;
}

}  // namespace sarnex
