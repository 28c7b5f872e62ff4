/*
 * Turns the two mounting angles into one rotation vector with no x component, then chains its
 * matrix with the transposed attitude, taking ECEF vectors through body axes into vehicle axes.
 */
#include "sim/sarnex/ekf/vehicle_axes.h"

#include "sim/sarnex/kernels/geometry/rotations.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {

VehicleAxes vehicle_axes(double misalignment_1, double misalignment_2,
                         const std::array<double, 9>& attitude) {
    VehicleAxes axes{};
    const std::array<double, 3> rotation{0.0, misalignment_1, misalignment_2};
    rotation_vector_to_dcm(rotation, axes.body_to_vehicle);
    axes.ecef_to_vehicle = m3::mul(axes.body_to_vehicle, m3::transpose(attitude));
    return axes;
}

}  // namespace sarnex
