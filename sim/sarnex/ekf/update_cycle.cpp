/*
 * Corrects the estimate x and the upper-triangular factor S, where P = SᵀS, from one epoch's
 * stacked residuals. apply_measurement_stack drops unusable rows, builds the innovation factor,
 * turns and scales the rows until their innovations are uncorrelated with unit variance, and
 * derives a gain row for each. It then takes the rows in turn: x moves, S is inflated where
 * residuals are large, and a downdate takes out the resolved variance. The stack doubles as
 * workspace, with r, z and h overwritten on the way, so it has to be rebuilt before another call.
 * Bounds and per-state statistics come last because they describe the finished S.
 */
#include "sim/sarnex/ekf/update_cycle.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "sim/sarnex/kernels/factorisation/givens.h"
#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/factorisation/pivoted_qr.h"
#include "sim/sarnex/kernels/svd/svd.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {
namespace {

constexpr std::size_t kRows = kMaxMeasurementRows;

// The column runs fastest, so hr(2, 1) is 37 and the design elements of one measurement lie next
// to each other.
std::size_t hr(std::size_t row, std::size_t col) {  // 1-based, row-wise H
    return (row - 1) * kStates + (col - 1);
}

// With P = SᵀS, the norm of column c is √P(c, c), the standard deviation of state c.
double column_norm(const StateMatrix& s, std::size_t c) {
    std::array<double, kStates> column{};
    for (std::size_t r = 1; r <= kStates; ++r) {
        column[r - 1] = s[sm(r, c)];
    }
    return norm37(column);
}

// Multiplies the deviation of state c and its covariances with the other states by factor; with a
// positive factor the correlation coefficients do not change.
void scale_state_column(StateMatrix& s, std::size_t c, double factor) {
    for (std::size_t r = 1; r <= kStates; ++r) {
        s[sm(r, c)] *= factor;
    }
}

// Column sums of the element-wise squares of S·G, square-rooted: the standard deviations
// projected onto the observed directions.
PerState projected_sigma(const StateMatrix& s, const StateMatrix& g) {
    PerState out{};
    for (std::size_t c = 1; c <= kStates; ++c) {
        // Summing the squares of column c of S·G gives gᵀ·P·g for column g of G, a variance
        // obtained without forming P.
        double sum = 0.0;
        for (std::size_t r = 1; r <= kStates; ++r) {
            double element = 0.0;
            for (std::size_t k = 1; k <= kStates; ++k) {
                element += s[sm(r, k)] * g[sm(k, c)];
            }
            sum += pow_nan_safe(element, 2.0);
        }
        out[c - 1] = pow_nan_safe(sum, 0.5);
    }
    return out;
}

}  // namespace

// Residuals up to 1 keep s = 1, larger ones are weighted down, and the cap on c keeps s from
// falling below 1/limit. For shape 1 and e = 11, c = 1 + 100 / (90.1 + 10) ≈ 2 and s ≈ 0.5; shape
// 10 turns the same residual into c ≈ 10.9 and s ≈ 0.09 if the limit allows it.
void adaptive_noise_scale(const std::array<double, kMaxMeasurementRows>& e, double limit,
                          double shape, std::array<double, kMaxMeasurementRows>& s) {
    const double d = (limit < 1.0 || std::isnan(limit)) ? 1.0 : limit;
    const double b = (shape < 1.0 || std::isnan(shape)) ? 1.0 : shape;
    // Capping the shape at 10 keeps this at 0.1 or more, so the denominator below stays positive
    // even when bar is 1.
    const double constant = 90.1 - 10.0 * (std::min(b, 10.0) - 1.0);
    for (std::size_t i = 0; i < kRows; ++i) {
        const double bar = (e[i] < 1.0 || std::isnan(e[i])) ? 1.0 : e[i];
        double c = 1.0 + (bar - 1.0) * (bar - 1.0) / (constant + (bar - 1.0));
        c = std::min(c, d);
        s[i] = 1.0 / c;
    }
}

void limit_states(PerState& x, StateMatrix& s) {
    // The index group * 3 + i maps these bounds onto states 1–3, 4–6 and 7–9; later states are not
    // bounded here.
    const std::array<double, 3> limits{0.17, 1e6, 100.0};
    for (std::size_t group = 0; group < 3; ++group) {
        const double l = limits[group];
        for (std::size_t i = 1; i <= 3; ++i) {
            const std::size_t h = group * 3 + i;
            double& value = x[h - 1];
            if (value < -l || std::isnan(value)) {
                value = -l;
            }
            if (value > l) {
                value = l;
            }
            const double p = column_norm(s, h);
            // The factor l / p brings the deviation exactly onto the bound: in the third group p =
            // 250 gives 0.4 and a new deviation of 100.
            if (l < p) {
                scale_state_column(s, h, l / p);
            }
        }
    }
}

int cholesky_downdate(const StateMatrix& s, const PerState& v, StateMatrix& work) {
    // Copying before any test means that each early return still leaves a complete upper factor in
    // work.
    work = s;
    for (std::size_t c = 1; c <= kStates; ++c) {
        for (std::size_t r = c + 1; r <= kStates; ++r) {
            work[sm(r, c)] = 0.0;
        }
    }
    // The substitution below divides by every diagonal element, so a zero has to be caught first.
    for (std::size_t i = 1; i <= kStates; ++i) {
        if (work[sm(i, i)] == 0.0) {
            return 2;
        }
    }
    // Wᵀ·a = v, forward substitution.
    PerState a{};
    for (std::size_t j = 1; j <= kStates; ++j) {
        double sum = v[j - 1];
        for (std::size_t i = 1; i < j; ++i) {
            sum -= work[sm(i, j)] * a[i - 1];
        }
        a[j - 1] = sum / work[sm(j, j)];
    }
    // The squared norm equals vᵀ·P⁻¹·v, and at 1 or more P − v·vᵀ is no longer positive definite.
    // The negated comparison also turns away a NaN.
    const double norm = norm37(a);
    if (!(norm < 1.0)) {
        return 1;
    }
    double alpha = std::sqrt(1.0 - norm * norm);
    PerState cs{};
    PerState sn{};
    // Working from the last element to the first, the rotations gather a into alpha, whose
    // magnitude grows from √(1 − norm²) to 1.
    for (std::size_t i = kStates; i >= 1; --i) {
        double r = 0.0;
        givens_rotation(alpha, a[i - 1], cs[i - 1], sn[i - 1], r);
        alpha = r;
    }
    // The same rotations act on the factor and an extra row of zeros. Rows below j are zero in
    // column j, so starting at i = j loses nothing, and carried ends as v(j), the part split off.
    // For a single state with factor 5 and v = 3, a = 0.6 and alpha = 0.8, so the new factor is
    // 0.8·5 = 4, and 16 = 25 − 9.
    for (std::size_t j = 1; j <= kStates; ++j) {
        double carried = 0.0;
        for (std::size_t i = j; i >= 1; --i) {
            const double top = work[sm(i, j)];
            const double t = cs[i - 1] * carried + sn[i - 1] * top;
            work[sm(i, j)] = cs[i - 1] * top - sn[i - 1] * carried;
            carried = t;
        }
    }
    return 0;
}

// Works in two triangular passes, y = S·k and then Sᵀ·y, reading only the upper part of S. The
// buffer y lets the result overwrite k in place.
void covariance_times_rows(const StateMatrix& s,
                           std::array<double, kMaxMeasurementRows * kStates>& k, std::uint32_t n) {
    const std::uint32_t rows = std::min<std::uint32_t>(n, kRows);
    PerState y{};
    for (std::size_t l = 1; l <= rows; ++l) {
        for (std::size_t j = 1; j <= kStates; ++j) {
            double sum = 0.0;
            for (std::size_t i = j; i <= kStates; ++i) {
                sum += s[sm(j, i)] * k[hr(l, i)];
            }
            y[j - 1] = sum;
        }
        for (std::size_t i = 1; i <= kStates; ++i) {
            double sum = 0.0;
            for (std::size_t j = 1; j <= i; ++j) {
                sum += s[sm(j, i)] * y[j - 1];
            }
            k[hr(l, i)] = sum;
        }
    }
}

std::uint32_t refuse_nonfinite_rows(MeasurementStack& stack) {
    const std::uint32_t n = std::min<std::uint32_t>(stack.row_count, kRows);
    std::array<bool, kRows> bad{};
    std::uint32_t removed = 0;
    for (std::size_t l = 1; l <= n; ++l) {
        bool finite = std::isfinite(stack.z[l - 1]);
        for (std::size_t c = 1; c <= kStates && finite; ++c) {
            finite = std::isfinite(stack.h[hr(l, c)]);
        }
        // Row l and column l of the factor are both checked, so a non-finite entry at (l, m)
        // refuses both measurements it couples.
        for (std::size_t m = 1; m <= n && finite; ++m) {
            finite = std::isfinite(stack.r[rr(l, m)]) && std::isfinite(stack.r[rr(m, l)]);
        }
        bad[l - 1] = !finite;
        removed += finite ? 0 : 1;
    }
    if (removed == 0) {
        return 0;
    }
    // Compact the kept rows to the top.
    MeasurementStack kept{};
    std::size_t out = 0;
    for (std::size_t l = 1; l <= n; ++l) {
        if (bad[l - 1]) {
            continue;
        }
        ++out;
        kept.z[out - 1] = stack.z[l - 1];
        for (std::size_t c = 1; c <= kStates; ++c) {
            kept.h[hr(out, c)] = stack.h[hr(l, c)];
        }
    }
    // The kept rows' noise is the kept columns of the factor over all its rows: a correlated
    // block (the dual-antenna rows) keeps the share that a refused row's factor row carries into
    // the rows after it. Folded back into triangular form; a diagonal factor stays as it was,
    // up to the signs of its entries.
    for (std::size_t l = 1; l <= n; ++l) {
        // With factor rows (1, 0.5) and (0, 1), refusing the first measurement leaves the second a
        // variance of 0.5² + 1² = 1.25; copying its own factor row alone would give 1.
        std::array<double, kRows> row{};
        std::size_t out_col = 0;
        for (std::size_t m = 1; m <= n; ++m) {
            if (bad[m - 1]) {
                continue;
            }
            // This is finite even when factor row l belongs to a refused measurement, because a
            // non-finite entry here would have refused column m as well.
            row[out_col] = stack.r[rr(l, m)];
            ++out_col;
        }
        givens_add_row_48(kept.r, row, static_cast<unsigned>(out));
    }
    kept.row_count = static_cast<std::uint32_t>(out);
    stack = kept;
    return removed;
}

// Reads S_before_time_update and last_epoch_time without advancing them. When no row survives or
// the SVD fails, x and S stay as they were, while refused_rows is still refreshed.
void apply_measurement_stack(NavFilterState& state, const FilterConfiguration& config, double now) {
    MeasurementStack& stack = state.stack;
    UpdateWork& w = state.work;
    state.refused_rows = refuse_nonfinite_rows(stack);
    const std::uint32_t n = std::min<std::uint32_t>(stack.row_count, kRows);
    if (n == 0) {
        return;
    }
    StateMatrix& s = state.S;

    // 1. Observable subspace: columns of Q that the stack does not reach are removed.
    qr_pivoted_37x48(w.qr_scratch, stack.h, w.q, w.t, w.pivots);
    // H is stored row-wise, so the column-wise QR sees Hᵀ: the columns of Q are directions in
    // state space, and row l of T shows how strongly the measurements reach direction l.
    const auto t_at = [&](std::size_t l, std::size_t k) { return w.t[(k - 1) * kStates + l - 1]; };
    for (std::size_t l = 1; l <= kStates; ++l) {
        std::array<double, kRows> squares{};
        double cross = 0.0;
        for (std::size_t k = 1; k <= kRows; ++k) {
            squares[k - 1] = t_at(l, k) * t_at(l, k);
            cross += t_at(1, k) * t_at(l, k);
        }
        double j = 0.0;
        for (double v : squares) {
            j += v;
        }
        // The first test is absolute; the second compares with the leading row, for which the
        // ratio is 1.
        if (j < kMachineEpsilon || std::fabs(j / cross) < 1e-12) {
            for (std::size_t r = 1; r <= kStates; ++r) {
                w.q[sm(r, l)] = 0.0;
            }
        }
    }

    // 2. Innovation factor: RᵀR = H·P·Hᵀ + noise.
    for (std::size_t j = 1; j <= kStates; ++j) {
        // e is row j of S·Hᵀ. Folding it in adds e·eᵀ to RᵀR, so after all states the noise has
        // gained H·SᵀS·Hᵀ without a covariance being formed.
        std::array<double, kRows> e{};
        for (std::size_t r = 1; r <= n; ++r) {
            double sum = 0.0;
            for (std::size_t c = 1; c <= kStates; ++c) {
                sum += stack.h[hr(r, c)] * s[sm(j, c)];
            }
            e[r - 1] = sum;
        }
        givens_add_row_48(stack.r, e, n);
    }

    // 3. Whitening through the SVD of the innovation factor.
    w.hw = stack.h;
    if (!svd_48x48(w.svd_scratch, stack.r, w.u, w.sigma, w.v)) {
        // A factor the SVD cannot take leaves the state as it was.
        state.refused_rows += n;
        return;
    }
    {
        // With R = U·Σ·Vᵀ the innovation covariance is V·Σ²·Vᵀ, so applying Σ⁻¹·Vᵀ to both z and H
        // turns it into the identity.
        std::array<double, kRows> z{};
        for (std::size_t i = 1; i <= kRows; ++i) {
            double sum = 0.0;
            for (std::size_t k = 1; k <= kRows; ++k) {
                sum += w.v[rr(k, i)] * stack.z[k - 1];
            }
            z[i - 1] = sum;
        }
        stack.z = z;
        std::array<double, kRows> column{};
        for (std::size_t c = 1; c <= kStates; ++c) {
            for (std::size_t i = 1; i <= n; ++i) {
                double sum = 0.0;
                for (std::size_t k = 1; k <= n; ++k) {
                    sum += w.v[rr(k, i)] * stack.h[hr(k, c)];
                }
                column[i - 1] = sum;
            }
            for (std::size_t i = 1; i <= n; ++i) {
                w.hw[hr(i, c)] = column[i - 1];
            }
        }
        for (std::size_t l = 1; l <= n; ++l) {
            const double sigma = w.sigma[rr(l, l)];
            // A zero singular value leaves its row rotated but unscaled instead of dividing by
            // zero.
            if (sigma > 0.0) {
                stack.z[l - 1] /= sigma;
                for (std::size_t c = 1; c <= kStates; ++c) {
                    w.hw[hr(l, c)] /= sigma;
                }
            }
        }
    }

    // 4. Statistics of the whitened residuals.
    double squares = 0.0;
    for (double v : stack.z) {
        squares += v * v;
    }
    state.epoch_statistics[3] = squares;
    state.epoch_statistics[4] = static_cast<double>(static_cast<std::int32_t>(n));

    // 5. Gain rows, 6. disabled states get no correction.
    stack.h = w.hw;
    // With unit innovation covariance the gain of a row is P·h itself, so all gains can come from
    // the same S before the loop starts. w.hw keeps the whitened design rows for the inflation
    // test.
    covariance_times_rows(s, stack.h, n);
    // A zero gain keeps x unchanged for that state and puts a zero in its place in the downdate
    // vector.
    for (std::size_t m = 1; m <= kStates; ++m) {
        if (config.state_enabled[m - 1] == 0) {
            for (std::size_t l = 1; l <= kRows; ++l) {
                stack.h[hr(l, m)] = 0.0;
            }
        }
    }

    // 7. Adaptive scale.
    double limit = 1.0;
    double shape = 1.0;
    // Higher levels lower the smallest possible scale, from 0.1 to 1e-6, and steepen the curve;
    // any other level keeps limit 1, which makes every scale 1.
    switch (config.adaptive_filter_level) {
        case 1:
            limit = 10.0;
            shape = 1.0;
            break;
        case 2:
            limit = 1000.0;
            shape = 4.0;
            break;
        case 3:
            limit = 1e6;
            shape = 10.0;
            break;
        default:
            break;
    }
    std::array<double, kRows> e{};
    for (std::size_t i = 0; i < kRows; ++i) {
        e[i] = std::fabs(stack.z[i]);
    }
    std::array<double, kRows> scale{};
    adaptive_noise_scale(e, limit, shape, scale);

    // 8. Projector onto the observed directions.
    for (std::size_t c = 1; c <= kStates; ++c) {
        // Columns of Q zeroed in step 1 add nothing, so G keeps only the components along
        // directions the stack reaches.
        for (std::size_t r = 1; r <= kStates; ++r) {
            double sum = 0.0;
            for (std::size_t k = 1; k <= kStates; ++k) {
                sum += w.q[sm(r, k)] * w.q[sm(c, k)];
            }
            w.g[sm(r, c)] = sum;
        }
    }
    const double lockup = config.adaptive_filter_lockup_threshold;
    // The exponent is at most 1 and damps the inflation as the threshold grows: 0.5 or less gives
    // 1, a threshold of 2 gives 0.25.
    const double exponent = lockup > 0.5 ? 0.5 / lockup : 1.0;
    PerState e1{};
    PerState e2{};
    PerState e3{};
    const PerState& q = config.process_noise;

    // 9. Rows in order.
    for (std::size_t l = 1; l <= n; ++l) {
        const double sl = scale[l - 1];
        PerState k{};
        PerState h_row{};
        for (std::size_t c = 1; c <= kStates; ++c) {
            k[c - 1] = stack.h[hr(l, c)];
            h_row[c - 1] = w.hw[hr(l, c)];
        }
        // The scale enters squared, so sl = 0.5 leaves a quarter of the correction.
        const double weight = sl * sl;
        for (std::size_t c = 0; c < kStates; ++c) {
            state.x[c] += weight * stack.z[l - 1] * k[c];
        }
        const double h_norm = norm37(h_row);
        for (std::size_t m = 1; m <= kStates; ++m) {
            const double direction = std::fabs(h_row[m - 1]) / h_norm;
            const double gain = config.adaptive_inflation_gain[m - 1];
            // Only states this row touches are inflated, and only until √e1 reaches 100·q, so a
            // state with zero process noise is left alone. A zero row makes direction NaN, which
            // the negated test also skips.
            if (!(direction > 1e-6 && std::sqrt(e1[m - 1]) < 100.0 * q[m - 1] && gain > 0.0)) {
                continue;
            }
            double o = pow_nan_safe((1.0 / sl - 1.0) * gain + 1.0, exponent);
            const double p = column_norm(s, m);
            // One step may raise the deviation by at most 100·q. With q = 0.001, p = 0.2 and o = 2
            // the growth of 0.2 exceeds 0.1, so o becomes 1.5 and the deviation 0.3.
            if ((o - 1.0) * p > 100.0 * q[m - 1] && p > 0.0) {
                o = 100.0 * q[m - 1] / p + 1.0;
            }
            scale_state_column(s, m, o);
            e1[m - 1] += p * p * (o - 1.0);
        }
        PerState v{};
        for (std::size_t c = 0; c < kStates; ++c) {
            v[c] = weight * k[c];
        }
        // A failed downdate leaves S as it was apart from its (already zero) lower part.
        cholesky_downdate(s, v, w.downdate);
        s = w.downdate;
        const double s4 = pow_nan_safe(sl, 4.0);
        for (std::size_t r = 1; r <= kStates; ++r) {
            double sum = 0.0;
            for (std::size_t c = 1; c <= kStates; ++c) {
                sum += w.g[sm(r, c)] * k[c - 1];
            }
            const double square = pow_nan_safe(sum, 2.0);
            // e3 collects the projected square of the weighted vector v, and e2 that of the full
            // gain; they differ only once some row has been weighted down.
            e3[r - 1] += s4 * square;
            e2[r - 1] += square;
        }
    }

    // 10. Limits.
    limit_states(state.x, s);

    // 11. Adaptation record.
    AdaptationRecord& record = state.adaptation_record;
    const double elapsed = now - state.last_epoch_time;
    for (std::size_t l = 0; l < kStates; ++l) {
        record.flag_2[l] = 0;
        record.flag_1[l] = 0;
        record.inflation_sigma[l] = std::sqrt(e1[l]);
        // Flags a state when the full-weight reduction is more than 1 % of the process-noise
        // variance built up over elapsed and down-weighting has withheld part of it. Otherwise
        // flag_3 keeps its earlier value.
        if (e2[l] > 0.01 * q[l] * q[l] * elapsed && e2[l] > e3[l]) {
            record.flag_1[l] = 1;
            // The two thresholds give hysteresis: a ratio of 0.6 keeps a flag that is already set
            // but does not set a cleared one.
            const double threshold = record.flag_3[l] != 0 ? 0.8 : 0.5;
            record.flag_3[l] = threshold > state.adaptation_ratio[l] ? 1 : 0;
        }
    }

    // 12. Projected standard deviations before and after.
    const PerState before = projected_sigma(state.S_before_time_update, w.g);
    const PerState after = projected_sigma(s, w.g);
    for (std::size_t l = 0; l < kStates; ++l) {
        // The reduction is measured against the larger of the earlier deviation and the process
        // noise over elapsed, so a tiny earlier deviation cannot blow up the ratio.
        double o = q[l] * std::sqrt(std::fabs(elapsed));
        if (before[l] > o || std::isnan(o)) {
            o = before[l];
        }
        double& statistic = state.epoch_statistics[5 + l];
        // A running average with 5 % weight on the new value: a fall from 2 to 1, with o = 2, adds
        // 0.025 to 0.95 of the old statistic. A zero reference resets it.
        statistic = o > 0.0 ? (before[l] - after[l]) * 0.05 / o + 0.95 * statistic : 0.0;
    }
}

}  // namespace sarnex
