#pragma once

#include <array>

#include "sim/sarnex/records/filter_status.h"

namespace sarnex {

// What the navigator (every step) and the EKF (every epoch) leave for the output translation.
// Filter entry k is the uncertainty of navigator entry k.
struct SimulationOutput {
    std::array<double, 80> navigator;
    std::array<double, 80> filter;
    FilterStatus status;
    std::array<double, 4> dual_antenna_heading;  // time, heading, sigma, valid byte
    double dt;
};

}  // namespace sarnex
