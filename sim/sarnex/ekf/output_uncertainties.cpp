/*
 * Turns the square-root covariance into one standard deviation per navigator output. Each output
 * is written as a linear combination of error states, and its sigma is the norm of S times those
 * weights, so P is never formed. Outputs in NED axes or derived from the attitude get their
 * weights through the local frame matrix, while outputs that are states themselves read a single
 * column of S.
 */
#include "sim/sarnex/ekf/output_uncertainties.h"

#include "sim/sarnex/kernels/arrays/reductions.h"
#include "sim/sarnex/kernels/geometry/rotations.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

constexpr double kThreeSigma = 3.0;

// The state weights of a weight vector w given in NED axes on the three states from first on:
// a = Lᵀ·w.
PerState ned_weights(const m3::Mat& l, const m3::Vec& w, int first) {
    // The states are in ECEF axes, so a NED weight has to be turned back with the transpose before
    // it can multiply them.
    const m3::Vec a = m3::mul_transposed(l, w);
    PerState weights{};
    for (std::size_t i = 0; i < 3; ++i) {
        weights[static_cast<std::size_t>(first - 1) + i] = a[i];
    }
    return weights;
}

// σ of one state: the norm of its column of S.
double state_sigma(const StateMatrix& s, int state) {
    // P(c, c) is the sum of the squares of column c of S, which equals combination_sigma with a
    // single weight of 1 but without the full product.
    PerState squares{};
    const std::size_t c = static_cast<std::size_t>(state);
    for (std::size_t i = 1; i <= kStates; ++i) {
        squares[i - 1] = pow_nan_safe(s[sm(i, c)], 2.0);
    }
    return pow_nan_safe(sum_37(squares), 0.5);
}

m3::Vec unit(std::size_t axis) {
    m3::Vec u{};
    u[axis] = 1.0;
    return u;
}

}  // namespace

double combination_sigma(const StateMatrix& s, const PerState& a) {
    PerState squares{};
    for (std::size_t i = 1; i <= kStates; ++i) {
        double sum = 0.0;
        for (std::size_t j = 1; j <= kStates; ++j) {
            sum += s[sm(i, j)] * a[j - 1];
        }
        squares[i - 1] = pow_nan_safe(sum, 2.0);
    }
    return pow_nan_safe(sum_37(squares), 0.5);
}

void compute_output_uncertainties(const StateMatrix& s, const HistoryRecord& latest,
                                  const LocalFrameRecord& frame, OutputValues& out) {
    // Clearing first is what leaves zeros in the entries that no loop below writes, such as entry
    // 0.
    out.fill(0.0);
    const m3::Mat& l = frame.ecef_to_ned;
    const m3::Mat b = m3::mul(l, latest.attitude);

    for (std::size_t k = 0; k < 3; ++k) {
        out[1 + k] = combination_sigma(s, ned_weights(l, unit(k), ES_ATTITUDE));
    }

    std::array<double, 4> q{};
    dcm_to_quaternion(b, q);
    // The sign of a whole row has no effect, because only the norm of the combination is used.
    const m3::Vec quaternion_rows[4] = {
        {q[1], q[2], q[3]}, {q[0], q[3], -q[2]}, {-q[3], q[0], q[1]}, {q[2], -q[1], q[0]}};
    for (std::size_t k = 0; k < 4; ++k) {
        out[4 + k] = combination_sigma(s, ned_weights(l, quaternion_rows[k], ES_ATTITUDE));
    }

    for (std::size_t c = 0; c < 3; ++c) {
        const m3::Vec b_column{b[3 * c], b[3 * c + 1], b[3 * c + 2]};
        for (std::size_t r = 0; r < 3; ++r) {
            // A small rotation changes a matrix column by a cross product with it, so element (r,
            // c) has the weights unit(r) × column c. Elements are stored by column: r = 1, c = 2
            // goes to 8 + 6 + 1 = 15.
            out[8 + 3 * c + r] =
                combination_sigma(s, ned_weights(l, m3::cross(unit(r), b_column), ES_ATTITUDE));
        }
    }

    // Positions carry the factor three and velocities do not. The NED position value is written
    // twice, at 23 to 25 and again at 29 to 31.
    for (std::size_t k = 0; k < 3; ++k) {
        out[17 + k] = kThreeSigma * state_sigma(s, ES_POSITION + static_cast<int>(k));
        out[20 + k] = state_sigma(s, ES_VELOCITY + static_cast<int>(k));
        const double position_ned =
            kThreeSigma * combination_sigma(s, ned_weights(l, unit(k), ES_POSITION));
        out[23 + k] = position_ned;
        out[29 + k] = position_ned;
        out[26 + k] = combination_sigma(s, ned_weights(l, unit(k), ES_VELOCITY));
    }

    for (int state = ES_ACCEL_BIAS; state <= ES_GYRO_BIAS + 2; ++state) {
        out[static_cast<std::size_t>(32 + state - ES_ACCEL_BIAS)] = state_sigma(s, state);
    }
    // The state number plus 30 is the output index, so the last state, 37, lands at 67.
    for (int state = ES_CLOCK_BIAS_1; state <= static_cast<int>(kStates); ++state) {
        out[static_cast<std::size_t>(state + 30)] = state_sigma(s, state);
    }
}

}  // namespace sarnex
