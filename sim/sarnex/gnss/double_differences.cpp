/*
 * Forms double-differenced carrier phases from two receivers, with their geometry and noise, for
 * L1 and for the L1 − L2 wide lane. The selection step must run first: it replaces the phases of
 * r1 by differences between the receivers and ranks the slots by uncertainty. Each builder then
 * walks that ranking, pairs slots of one constellation, and fills one row per pair with phase,
 * design and frequencies. The noise of all pairs is reduced to an 8 × 8 triangular factor by QR.
 * Because the selection overwrites r1, it may run only once on a block.
 */
#include "sim/sarnex/gnss/double_differences.h"

#include <algorithm>
#include <cmath>

#include "sim/sarnex/gnss/engine_constants.h"
#include "sim/sarnex/kernels/factorisation/householder_qr.h"
#include "sim/sarnex/kernels/arrays/sort_ascending.h"
#include "sim/sarnex/kernels/arrays/triangular_clearing.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {
namespace {

constexpr std::uint8_t kFullyValid = kPseudorangeAvailable | kCarrierPhaseAvailable;

// Guards the index number − 1 and the table pointer: Galileo numbers run to 36, the others to 32.
bool has_state(const SatelliteStates& states, std::uint8_t code, unsigned number) {
    const SatelliteStateTable* table = states.of(code);
    if (table == nullptr || number < 1 || number > 36) return false;
    if (code != kConstellationGalileo && number > 32) return false;
    return table->computed[number - 1] != 0;
}

// Unit vector from the midpoint to the satellite of a slot.
std::array<double, 3> direction_to(const SatelliteStates& states, std::uint8_t code,
                                   unsigned number, const std::array<double, 3>& midpoint) {
    // The pointer and the number are used unchecked, so the slot must already have passed
    // has_state.
    const SatelliteStateTable& t = *states.of(code);
    const std::size_t k = number - 1;
    const std::array<double, 3> d = {t.x[k] - midpoint[0], t.y[k] - midpoint[1],
                                     t.z[k] - midpoint[2]};
    const double n = norm3(d);
    return {d[0] / n, d[1] / n, d[2] / n};
}

// The frequencies encode the state of a row: −1 for no pair, 0 for a pair that lacks full
// validity, positive for a usable row.
void clear_rows(DoubleDifferenceSet& set) {
    set = DoubleDifferenceSet{};
    set.reference_frequency.fill(-1.0);
    set.other_frequency.fill(-1.0);
}

// Position of a slot in the working list, adding it when new.
template <std::size_t N>
std::size_t list_position(std::array<std::size_t, N>& list, std::array<double, N>& sigma,
                          std::size_t& count, std::size_t slot, double slot_sigma) {
    // A slot that serves several pairs must keep one position, because the shared position is what
    // carries the correlation between those pairs into the factor.
    for (std::size_t i = 0; i < count; ++i) {
        if (list[i] == slot) return i;
    }
    // There is no bounds check: the callers size the list for 8 pairs, with two slots each for L1
    // and four for the wide lane.
    list[count] = slot;
    sigma[count] = slot_sigma;
    return count++;
}

// The first slot of the same satellite on a frequency below the L1/L2 split.
std::size_t l2_partner(const RawObservationBlock& b, std::size_t s) {
    // Returns kRawSlots when there is none, so the result must be compared with it before it is
    // used as an index.
    for (std::size_t i = 0; i < kRawSlots; ++i) {
        if (b.constellation[i] == b.constellation[s] && b.satellite_id[i] == b.satellite_id[s] &&
            b.carrier_frequency[i] < kL1L2Split_Hz)
            return i;
    }
    return kRawSlots;
}

struct Pair {
    std::size_t reference = 0;
    std::size_t other = 0;
};

// Pairs a slot with the best-ranked earlier slot of its constellation that belongs to another
// satellite. Ranked G5, G12, E3, G7, E9 this gives G5–G12, G5–G7 and E3–E9; E3 gets no row of its
// own, having no earlier partner. It stops at 8 pairs, which favours the lowest uncertainties.
template <typename Qualifies>
int select_pairs(const RawObservationBlock& b, const std::array<std::uint32_t, kRawSlots>& order,
                 Qualifies qualifies, std::array<Pair, 8>& pairs) {
    int count = 0;
    for (std::size_t i = 1; i < kRawSlots && count < 8; ++i) {
        // The ranking holds slot numbers counted from 1.
        const std::size_t s = order[i] - 1;
        if (!qualifies(s)) continue;
        for (std::size_t j = 0; j < i; ++j) {
            const std::size_t r = order[j] - 1;
            if (qualifies(r) && b.constellation[r] == b.constellation[s] &&
                b.satellite_id[r] != b.satellite_id[s]) {
                pairs[static_cast<std::size_t>(count++)] = {r, s};
                break;
            }
        }
    }
    return count;
}

}  // namespace

// Can be less than the number of pairs formed, since pairs without full validity carry frequency
// 0.
int DoubleDifferenceSet::usable_rows() const {
    int n = 0;
    for (double f : reference_frequency) {
        if (f > 0.0) ++n;
    }
    return n;
}

void select_dual_antenna_satellites(RawObservationBlock& r1, const RawObservationBlock& r2,
                                    const SatelliteStates& states,
                                    std::array<std::uint32_t, kRawSlots>& order) {
    for (std::size_t s = 0; s < kRawSlots; ++s) {
        const unsigned number = r1.satellite_id[s];
        if (r1.availability[s] < 2 || number == 0 || number > 36) continue;
        const std::uint8_t code = r1.constellation[s];
        if (!has_state(states, code, number)) {
            r1.availability[s] = 0;
            continue;
        }
        const std::uint8_t own = r1.availability[s];
        // Cleared first, so the slot survives only if a matching slot of r2 with enough
        // availability restores it below.
        r1.availability[s] = 0;
        for (std::size_t i = 0; i < kRawSlots; ++i) {
            // The frequencies must be exactly equal, as phases in cycles of different wavelengths
            // cannot be subtracted. GLONASS channels therefore have to be assigned in both blocks
            // beforehand.
            if (r2.constellation[i] != code || r2.satellite_id[i] != number ||
                r2.carrier_frequency[i] != r1.carrier_frequency[s])
                continue;
            if (r2.availability[i] > 1) {
                r1.carrier_phase[s] -= r2.carrier_phase[i];
                // Independent errors add as squares: 0.03 and 0.04 give 0.05.
                r1.phase_uncertainty[s] =
                    std::sqrt(r1.phase_uncertainty[s] * r1.phase_uncertainty[s] +
                              r2.phase_uncertainty[i] * r2.phase_uncertainty[i]);
                // The difference is only as valid as the weaker of its two sides, and its lock
                // time is the shorter one. A NaN lock time in r2 leaves that of r1 in force.
                r1.availability[s] = std::min(own, r2.availability[i]);
                if (!std::isnan(r2.lock_time[i]))
                    r1.lock_time[s] = std::min(r1.lock_time[s], r2.lock_time[i]);
            }
            break;
        }
    }
    // Sorts a copy, because the uncertainties in r1 must stay in slot order. Unavailable slots are
    // ranked too, so the builders have to filter them out.
    std::array<double, kRawSlots> keys = r1.phase_uncertainty;
    sort_ascending_80(keys, order);
}

void build_l1_double_differences(const std::array<double, 3>& midpoint,
                                 const RawObservationBlock& b,
                                 const std::array<std::uint32_t, kRawSlots>& order,
                                 const SatelliteStates& states, DoubleDifferenceSet& set) {
    clear_rows(set);
    // A NaN lock time fails the comparison, so such a slot is not paired.
    auto qualifies = [&b](std::size_t s) {
        return b.availability[s] > 1 && b.carrier_frequency[s] > kL1L2Split_Hz &&
               b.lock_time[s] > 3.0f;
    };
    std::array<Pair, 8> pairs{};
    const int count = select_pairs(b, order, qualifies, pairs);

    std::array<std::size_t, 16> list{};
    std::array<double, 16> list_sigma{};
    std::size_t listed = 0;
    // One row per distinct slot, one column per pair, holding +σ for the reference and −σ for the
    // other. The product columnsᵀ · columns is then the covariance of the pairs: with σ 0.03 for a
    // shared reference and 0.04 for the others, the diagonal is 0.0025 and the off-diagonal
    // 0.0009.
    std::array<double, 128> columns{};  // 16 × 8
    for (int k = 0; k < count; ++k) {
        const std::size_t row = static_cast<std::size_t>(k);
        const Pair p = pairs[row];
        set.reference_slot[row] = p.reference;
        set.other_slot[row] = p.other;
        const std::size_t ref_at =
            list_position(list, list_sigma, listed, p.reference, b.phase_uncertainty[p.reference]);
        const std::size_t other_at =
            list_position(list, list_sigma, listed, p.other, b.phase_uncertainty[p.other]);
        columns[ref_at + 16 * row] = list_sigma[ref_at];
        columns[other_at + 16 * row] = -list_sigma[other_at];
        set.constellations[b.constellation[p.reference] - 1] = 1;
        // The noise column is already filled at this point, so a pair lacking full validity still
        // takes part in the factor, while its phase and design stay zero.
        if (b.availability[p.reference] != kFullyValid || b.availability[p.other] != kFullyValid) {
            set.reference_frequency[row] = 0.0;
            set.other_frequency[row] = 0.0;
            continue;
        }
        const double f_r = b.carrier_frequency[p.reference];
        const double f_o = b.carrier_frequency[p.other];
        const auto u_r = direction_to(states, b.constellation[p.reference],
                                      b.satellite_id[p.reference], midpoint);
        const auto u_o =
            direction_to(states, b.constellation[p.other], b.satellite_id[p.other], midpoint);
        set.phase[row] = b.carrier_phase[p.reference] - b.carrier_phase[p.other];
        for (std::size_t i = 0; i < 3; ++i) {
            // Cycles per metre of baseline, about 5.26 times the difference of directions on L1.
            // Each direction has its own frequency because GLONASS satellites differ. The signs
            // are opposite to those of the phase, since a range shortens as the receiver moves
            // towards the satellite.
            set.design[row + 8 * i] = (f_o * u_o[i] - f_r * u_r[i]) / kLightSpeed_m_s;
        }
        set.reference_frequency[row] = f_r;
        set.other_frequency[row] = f_o;
    }
    // QR keeps columnsᵀ · columns unchanged, so the triangle is a factor of the covariance of the
    // pairs. With 8 columns the rows below the eighth are zero and only the top 8 × 8 block is
    // copied.
    std::array<double, 128> factored{};
    qr_16x8(columns, factored);
    zero_below_diagonal_16x8(factored);
    for (std::size_t c = 0; c < 8; ++c) {
        for (std::size_t r = 0; r < 8; ++r) set.factor[r + 8 * c] = factored[r + 16 * c];
    }
}

void build_widelane_double_differences(const std::array<double, 3>& midpoint,
                                       const RawObservationBlock& b,
                                       const std::array<std::uint32_t, kRawSlots>& order,
                                       const SatelliteStates& states, DoubleDifferenceSet& set) {
    clear_rows(set);
    // Both bands of the satellite need phase and at least 10 s of lock, because a wide-lane phase
    // uses them together.
    auto qualifies = [&b](std::size_t s) {
        if (!(b.carrier_frequency[s] > kL1L2Split_Hz && b.availability[s] > 1 &&
              b.lock_time[s] >= 10.0f))
            return false;
        const std::size_t l2 = l2_partner(b, s);
        return l2 < kRawSlots && b.availability[l2] > 1 && b.lock_time[l2] >= 10.0f;
    };
    std::array<Pair, 8> pairs{};
    const int count = select_pairs(b, order, qualifies, pairs);

    std::array<std::size_t, 32> list{};
    std::array<double, 32> list_sigma{};
    std::size_t listed = 0;
    std::array<double, 256> columns{};  // 32 × 8
    for (int k = 0; k < count; ++k) {
        const std::size_t row = static_cast<std::size_t>(k);
        const Pair p = pairs[row];
        // The partners can be looked up again without a check, since both slots passed the test
        // above, which requires one.
        const std::size_t slots[4] = {p.reference, l2_partner(b, p.reference), p.other,
                                      l2_partner(b, p.other)};
        // Signs in (φ1_r − φ1_o) − (φ2_r − φ2_o).
        const double signs[4] = {1.0, -1.0, -1.0, 1.0};
        set.reference_slot[row] = p.reference;
        set.other_slot[row] = p.other;
        bool fully_valid = true;
        for (int i = 0; i < 4; ++i) {
            const std::size_t at =
                list_position(list, list_sigma, listed, slots[i], b.phase_uncertainty[slots[i]]);
            // The two bands count as independent errors, so four slots of σ 0.01 give a pair a σ
            // of 0.02.
            columns[at + 32 * row] = signs[i] * list_sigma[at];
            fully_valid = fully_valid && b.availability[slots[i]] == kFullyValid;
        }
        set.constellations[b.constellation[p.reference] - 1] = 1;
        if (!fully_valid) {
            set.reference_frequency[row] = 0.0;
            set.other_frequency[row] = 0.0;
            continue;
        }
        // The difference of the bands is the wide-lane frequency: for GPS 1575.42 − 1227.60 =
        // 347.82 MHz, a wavelength of 0.86 m. It is positive because the two bands lie on either
        // side of the split, as the usable-row test requires.
        const double f_r = b.carrier_frequency[slots[0]] - b.carrier_frequency[slots[1]];
        const double f_o = b.carrier_frequency[slots[2]] - b.carrier_frequency[slots[3]];
        const auto u_r = direction_to(states, b.constellation[p.reference],
                                      b.satellite_id[p.reference], midpoint);
        const auto u_o =
            direction_to(states, b.constellation[p.other], b.satellite_id[p.other], midpoint);
        // Follows the order of the signs above, so the phase matches the noise column of its row.
        set.phase[row] = (b.carrier_phase[slots[0]] - b.carrier_phase[slots[2]]) -
                         (b.carrier_phase[slots[1]] - b.carrier_phase[slots[3]]);
        for (std::size_t i = 0; i < 3; ++i) {
            set.design[row + 8 * i] = (f_o * u_o[i] - f_r * u_r[i]) / kLightSpeed_m_s;
        }
        set.reference_frequency[row] = f_r;
        set.other_frequency[row] = f_o;
    }
    std::array<double, 256> factored{};
    qr_32x8(columns, factored);
    zero_below_diagonal_32x8(factored);
    for (std::size_t c = 0; c < 8; ++c) {
        for (std::size_t r = 0; r < 8; ++r) set.factor[r + 8 * c] = factored[r + 32 * c];
    }
}

}  // namespace sarnex
