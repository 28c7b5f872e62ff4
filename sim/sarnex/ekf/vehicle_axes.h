#pragma once

#include <array>

// The vehicle axes the odometer and the wheeled-vehicle constraint refer to: the body axes turned
// by the two estimated mounting misalignment angles.

namespace sarnex {

struct VehicleAxes {
    std::array<double, 9> body_to_vehicle;  // R_m, column-major
    std::array<double, 9> ecef_to_vehicle;  // V = R_m·Aᵀ, column-major
};

// misalignment_1, misalignment_2: rotations about the body y and z axes (rad); attitude: body to
// ECEF, column-major.
VehicleAxes vehicle_axes(double misalignment_1, double misalignment_2,
                         const std::array<double, 9>& attitude);

}  // namespace sarnex
