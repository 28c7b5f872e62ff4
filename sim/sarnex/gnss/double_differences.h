#pragma once
// Carrier-phase single differences between the two antennas and the double differences formed
// from them, per constellation against its satellite with the smallest phase sigma: one set on
// L1, one on the wide lane (L1 − L2).

#include <array>
#include <cstdint>

#include "sim/sarnex/gnss/satellite_orbits.h"
#include "sim/sarnex/records/gnss_receiver_input.h"

namespace sarnex {

struct DoubleDifferenceSet {
    static constexpr std::size_t kRows = 8;
    std::array<double, kRows> phase{};  // cycles, reference minus other
    // Carrier (or wide-lane) frequencies of the row's two satellites, Hz: −1 for a row not
    // formed, 0 for a row zeroed because a slot was not fully valid.
    std::array<double, kRows> reference_frequency{};
    std::array<double, kRows> other_frequency{};
    std::array<double, 64> factor{};  // upper triangular, RᵀR = covariance (cycles²)
    std::array<double, 24> design{};  // 8 × 3, cycles per metre of baseline
    std::array<std::uint8_t, 3> constellations{};  // GPS, GLONASS, Galileo
    // The (L1) slots of each row's two satellites, 0-based; kept for inspection.
    std::array<std::size_t, kRows> reference_slot{};
    std::array<std::size_t, kRows> other_slot{};
    // Rows formed and fully valid.
    int usable_rows() const;
};

// Turns rover 1's raw copy into single differences (rover 1 minus rover 2) of the satellites
// with a state and carrier phase at both antennas, and orders its slots by phase sigma
// (order holds 1-based slot numbers).
void select_dual_antenna_satellites(RawObservationBlock& rover1, const RawObservationBlock& rover2,
                                    const SatelliteStates& states,
                                    std::array<std::uint32_t, kRawSlots>& order);

void build_l1_double_differences(const std::array<double, 3>& midpoint,
                                 const RawObservationBlock& single_differences,
                                 const std::array<std::uint32_t, kRawSlots>& order,
                                 const SatelliteStates& states, DoubleDifferenceSet& set);

void build_widelane_double_differences(const std::array<double, 3>& midpoint,
                                       const RawObservationBlock& single_differences,
                                       const std::array<std::uint32_t, kRawSlots>& order,
                                       const SatelliteStates& states, DoubleDifferenceSet& set);

}  // namespace sarnex
