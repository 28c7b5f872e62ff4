/*
 * Turns the double differences between the two antennas into heading rows of the filter's
 * measurement stack. The widened sigmas come first, since the noise factor and the appended rows
 * both read them. The update then admits the block, takes the attitude at the block's time and
 * fixes which slots go in. From that choice it builds one joint noise factor, appends the rows one
 * by one and last writes the factor over their part of the stack's covariance. Slot numbers,
 * packed column numbers and stack rows are three different counts, tied together by the used flags
 * and row_of.
 */
#include "sim/sarnex/ekf/dual_antenna_model.h"

#include <cmath>

#include "sim/sarnex/kernels/arrays/reductions.h"
#include "sim/sarnex/kernels/factorisation/givens.h"
#include "sim/sarnex/kernels/factorisation/householder_qr.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/navigator/history_ring.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

using Vec3 = std::array<double, 3>;

constexpr std::size_t kSlots = kMeasurementRows;
// One row for each slot's own sigma and three for the noise that the slots share: 8 + 3 = 11, the
// height that qr_11x8 works on.
constexpr std::size_t kQrRows = kSlots + 3;
// Noise added along the down direction and along the baseline, m.
constexpr double kShapingSigma = 25.0;
constexpr double kWidening = 0.0625;  // 0.25²

Vec3 line_of_sight(const PseudorangeBlock& block, std::size_t i) {
    return {block.line_of_sight_x[i], block.line_of_sight_y[i], block.line_of_sight_z[i]};
}

using m3::cross;
using m3::dot;

}  // namespace

void widen_dual_antenna_sigmas(DualAntennaMeasurementSet& set) {
    std::array<double, kSlots>& sigma = set.pseudorange.sigma;
    for (double& s : sigma) {
        s = s * s + kWidening;
    }
    sqrt_8(sigma);
}

std::array<double, 64> dual_antenna_noise_factor(const PseudorangeBlock& block,
                                                 const std::array<bool, 8>& used,
                                                 const std::array<double, 3>& down,
                                                 const std::array<double, 3>& baseline_unit) {
    // A tiny diagonal to start from keeps the triangle regular when both directions are zero.
    // Folding in d and u as rows gives a 3x3 triangle whose transpose times itself is the sum of
    // their outer products and that diagonal.
    std::array<double, 9> s3{1e-12, 0.0, 0.0, 0.0, 1e-12, 0.0, 0.0, 0.0, 1e-12};
    std::array<double, 9> folded{};
    const Vec3 d{kShapingSigma * down[0], kShapingSigma * down[1], kShapingSigma * down[2]};
    const Vec3 u{kShapingSigma * baseline_unit[0], kShapingSigma * baseline_unit[1],
                 kShapingSigma * baseline_unit[2]};
    givens_add_row_3x3(s3, d, folded);
    givens_add_row_3x3(folded, u, s3);

    // The used rows' columns, packed to the front in slot order: the leading k×k triangle of the
    // QR is then the factor of exactly their covariance. Cutting a factor of all eight rows would
    // lose the share that a dropped lower row carries into the rows after it.
    std::array<double, kQrRows * kSlots> m{};
    std::size_t column = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (!used[i]) {
            continue;
        }
        // The own sigma sits on a row no other column uses, so two different columns multiply to
        // their shared w parts alone, which is their covariance. A line of sight straight down,
        // square to the baseline, with sigma 0.65 gets a variance of about 0.4225 + 625 and so
        // hardly counts; a horizontal one across the baseline keeps about 0.4225.
        double* c = m.data() + column * kQrRows;
        c[i] = block.sigma[i];
        const Vec3 w = m3::mul(s3, line_of_sight(block, i));
        c[kSlots + 0] = w[0];
        c[kSlots + 1] = w[1];
        c[kSlots + 2] = w[2];
        ++column;
    }
    std::array<double, kQrRows * kSlots> qr{};
    qr_11x8(m, qr);
    std::array<double, 64> factor{};
    for (std::size_t c = 0; c < column; ++c) {
        for (std::size_t r = 0; r <= c; ++r) {
            factor[c * kSlots + r] = qr[c * kQrRows + r];
        }
    }
    return factor;
}

void dual_antenna_heading_update(ModelContext& context, DualAntennaMeasurementSet& set,
                                 const std::array<double, 9>& ecef_to_ned,
                                 const DualAntennaArms& arms) {
    PseudorangeBlock& block = set.pseudorange;
    bool any = false;
    for (std::uint8_t level : block.level) {
        any = any || level != 0;
    }
    if (!admit_measurement(context, block.status, any, block.time, 1)) {
        return;
    }
    const NavigationStateAtTime nav = state_at_time(context.history, block.time);
    Vec3 b{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The baseline runs from antenna 2 to antenna 1, and this sign decides the signs of the
        // lever arm columns below.
        b[i] = (arms.antenna_1[i] + arms.error_1[i]) - (arms.antenna_2[i] + arms.error_2[i]);
    }
    const Vec3 beta = m3::mul(nav.attitude, b);
    const double length = norm3(b);
    Vec3 u{};
    Vec3 d{};
    if (length > 0.0) {
        u = {beta[0] / length, beta[1] / length, beta[2] / length};
        // The matrix is column-major, so elements 2, 5 and 8 are its third row: the down axis in
        // ECEF.
        d = {ecef_to_ned[2], ecef_to_ned[5], ecef_to_ned[8]};
    }

    // Which rows go in is known before any is appended: level 5, in slot order, while the budget
    // lasts.
    std::array<bool, kSlots> used{};
    std::array<std::uint32_t, kSlots> row_of{};  // 1-based stack row of each used slot
    // Foretells the stack row of each slot, which holds only if each append below takes exactly
    // one row, over the gate or not. With 45 rows in the stack, three more slots get rows 46 to 48
    // and the rest are dropped.
    std::uint64_t next = static_cast<std::uint64_t>(context.stack.row_count) + 1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (block.level[i] >= kDualAntennaUsableLevel && next <= kMaxMeasurementRows) {
            used[i] = true;
            row_of[i] = static_cast<std::uint32_t>(next);
            ++next;
        }
    }
    const std::array<double, 64> factor = dual_antenna_noise_factor(block, used, d, u);

    const double dt = block.time - context.now;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (!used[i]) {
            block.value[i] = 0.0;
            block.level[i] = 0;
            continue;
        }
        const Vec3 e = line_of_sight(block, i);
        const double z = block.value[i] - dot(e, beta);
        // A small rotation p moves the baseline by p × beta, and e · (p × beta) equals p · (beta ×
        // e), hence this order of the product. The lever arm columns are e turned back into body
        // axes, since the arms are held there.
        const Vec3 attitude = cross(beta, e);
        const Vec3 lever = m3::mul_transposed(nav.attitude, e);
        PerState h{};
        for (std::size_t k = 0; k < 3; ++k) {
            h[ES_ATTITUDE - 1 + k] = attitude[k];
            h[ES_LEVER_ARM_1 - 1 + k] = lever[k];
            h[ES_LEVER_ARM_2 - 1 + k] = -lever[k];
        }
        if (append_row(context, h, z, block.sigma[i], dt, kDualAntennaGate)) {
            block.status |= MEAS_OVER_GATE;
        }
        block.value[i] = z;
        block.status |= MEAS_APPLIED;
    }

    // The correlated block replaces the single standard deviation of each row.
    std::size_t ci = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (!used[i]) {
            continue;
        }
        // ci and cj count used slots, i and j all slots. With slots 0, 2 and 5 used, the pair (0,
        // 5) reads column 2, row 0 of the factor, element 16. Starting j at i fills the upper
        // triangle only.
        std::size_t cj = ci;
        for (std::size_t j = i; j < kSlots; ++j) {
            if (!used[j]) {
                continue;
            }
            context.stack.r[rr(row_of[i], row_of[j])] = factor[cj * kSlots + ci];
            ++cj;
        }
        ++ci;
    }
}

}  // namespace sarnex
