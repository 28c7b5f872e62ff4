#pragma once

#include <cstdint>
#include <span>

namespace sarnex {

// Stable ascending sort of 80 doubles in place. NaN values go last in their input order; -0.0 and
// +0.0 compare equal and keep their order. indices[k] is the 1-based input position of the value
// that ends at output position k.
void sort_ascending_80(std::span<double, 80> values, std::span<std::uint32_t, 80> indices);

}  // namespace sarnex
