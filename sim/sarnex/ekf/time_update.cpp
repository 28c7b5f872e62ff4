/*
 * Carries the filter's square-root covariance from the previous epoch to the current one. The
 * history records between the two epochs are averaged into a mean attitude, a rotation and a
 * velocity change, and from these the dynamics matrix F is built. F and the decay rates then form
 * the transition that is applied to S, after which S is made triangular again and process noise is
 * folded in. The local frame in the filter state must be current before the update, since its
 * gravity enters F. F stays in the filter state afterwards.
 */
#include "sim/sarnex/ekf/time_update.h"

#include <cmath>
#include <span>

#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/geometry/rotations.h"

namespace sarnex {
namespace {

// Column-major 3×3 products.
std::array<double, 9> multiply3(const std::array<double, 9>& a, const std::array<double, 9>& b) {
    std::array<double, 9> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                sum += a[k * 3 + r] * b[c * 3 + k];
            }
            out[c * 3 + r] = sum;
        }
    }
    return out;
}

std::array<double, 9> transpose3(const std::array<double, 9>& a) {
    std::array<double, 9> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            out[c * 3 + r] = a[r * 3 + c];
        }
    }
    return out;
}

std::array<double, 3> times3(const std::array<double, 9>& a, const std::array<double, 3>& v) {
    std::array<double, 3> out{};
    for (std::size_t r = 0; r < 3; ++r) {
        out[r] = a[r] * v[0] + a[3 + r] * v[1] + a[6 + r] * v[2];
    }
    return out;
}

// row and col are the 1-based numbers of the block's first state, as sm expects.
void put_block(StateMatrix& f, int row, int col, const std::array<double, 9>& block) {
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            f[sm(row + r, col + c)] = block[c * 3 + r];
        }
    }
}

// a·diag(d)
std::array<double, 9> scale_columns(const std::array<double, 9>& a,
                                    const std::array<double, 3>& d) {
    std::array<double, 9> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            out[c * 3 + r] = a[c * 3 + r] * d[c];
        }
    }
    return out;
}

}  // namespace

// Averages the valid records in (t0, t1]; the open start keeps a record on an epoch boundary from
// counting in two intervals. At least two records with different times are needed, as a single one
// cannot supply both ends. On an early return attitude_sum holds a plain sum and the other members
// keep their defaults, so callers test span before using anything else.
MeanAttitude mean_attitude_between(double t0, double t1, const HistoryRing& history,
                                   const MeanAttitude& defaults) {
    MeanAttitude out = defaults;
    out.attitude_sum.fill(0.0);
    int count = 0;
    double t_min = t1;
    double t_max = t0;
    const HistoryRecord* earliest = nullptr;
    const HistoryRecord* latest = nullptr;
    for (const HistoryRecord& record : history) {
        if (!(record.valid != 0 && t0 < record.time && record.time <= t1)) {
            continue;
        }
        ++count;
        for (std::size_t i = 0; i < 9; ++i) {
            out.attitude_sum[i] += record.attitude[i];
        }
        if (record.time < t_min) {
            t_min = record.time;
            earliest = &record;
        } else if (record.time > t_max) {
            t_max = record.time;
            latest = &record;
        }
    }
    if (earliest == nullptr || latest == nullptr || count == 0) {
        return out;
    }
    const double span = latest->time - earliest->time;
    if (!(span > 0.0)) {
        return out;
    }
    out.mid_time = (latest->time + earliest->time) / 2.0;
    for (std::size_t i = 0; i < 3; ++i) {
        out.velocity_difference[i] = latest->velocity[i] - earliest->velocity[i];
    }
    // The relative rotation comes out in the body axes of the earliest record, so its vector is
    // turned to ECEF axes with that record's attitude.
    std::array<double, 9> relative = multiply3(transpose3(earliest->attitude), latest->attitude);
    std::array<double, 3> phi{};
    dcm_to_rotation_vector(relative, phi);
    out.rotation_vector = times3(earliest->attitude, phi);
    out.span = span;
    // The result is the mean attitude times the span, in effect the integral of the attitude. Four
    // records over 0.3 s whose element is 1 give 4 / 4 · 0.3 = 0.3.
    for (double& element : out.attitude_sum) {
        element = element / count * span;
    }
    return out;
}

void build_dynamics(const HistoryRing& history, double t_prev, double now,
                    const LocalFrameRecord& local_frame, StateMatrix& f) {
    f.fill(0.0);
    const MeanAttitude mean = mean_attitude_between(t_prev, now, history, MeanAttitude{});
    const double span = mean.span;
    // Without a usable interval F stays zero, and the transition is then the identity less the
    // decay.
    if (!(span > 0.0)) {
        return;
    }
    std::array<double, 9> m{};
    for (std::size_t i = 0; i < 9; ++i) {
        // Dividing by the span undoes the scaling in mean_attitude_between and gives the plain
        // mean attitude.
        m[i] = mean.attitude_sum[i] / span;
    }
    std::array<double, 3> omega{};
    std::array<double, 3> force{};
    for (std::size_t i = 0; i < 3; ++i) {
        omega[i] = mean.rotation_vector[i] / span;
        // Specific force is acceleration less gravity; at rest the velocity change is zero and the
        // force is the negated gravity vector.
        force[i] = mean.velocity_difference[i] / span - local_frame.gravity_ecef_mps2[i];
    }
    std::array<double, 9> minus_m{};
    for (std::size_t i = 0; i < 9; ++i) {
        minus_m[i] = -m[i];
    }
    const std::array<double, 9> mt = transpose3(m);
    put_block(f, ES_ATTITUDE, ES_GYRO_BIAS, minus_m);
    // A scale error acts per body axis in proportion to the rate on that axis, so the rate is
    // turned into body axes, multiplied in, and the result carried back to ECEF axes by the mean
    // attitude.
    put_block(f, ES_ATTITUDE, ES_GYRO_SCALE, scale_columns(m, times3(mt, omega)));
    put_block(f, ES_POSITION, ES_VELOCITY, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // −skew(f̄), column-major
    const std::array<double, 9> minus_skew{0.0,       -force[2], force[1], force[2], 0.0,
                                           -force[0], -force[1], force[0], 0.0};
    put_block(f, ES_VELOCITY, ES_ATTITUDE, minus_skew);
    put_block(f, ES_VELOCITY, ES_ACCEL_BIAS, minus_m);
    put_block(f, ES_VELOCITY, ES_ACCEL_SCALE, scale_columns(m, times3(mt, force)));
    f[sm(ES_CLOCK_BIAS_1, ES_CLOCK_DRIFT_1)] = 1.0;
    f[sm(ES_CLOCK_BIAS_2, ES_CLOCK_DRIFT_2)] = 1.0;
}

// Gives each state the rate at which it is pulled back towards zero: a larger limit means a slower
// pull. With noise 0.01, limit 1 and tau 0.25 s the rate is 0.5 · 0.01 / (0.5 · 1) = 0.01 per
// second. A zero limit or a zero tau gives no decay instead of a division by zero.
PerState decay_rates(const FilterConfiguration& config, double tau) {
    PerState k{};
    const double root = std::sqrt(tau);
    for (std::size_t j = 0; j < kStates; ++j) {
        const double denominator = root * config.state_limit[j];
        k[j] = denominator > 0.0 ? 0.5 * config.process_noise[j] / denominator : 0.0;
    }
    return k;
}

// Works on S alone, with P = SᵀS: multiplying by Φᵀ on the right gives ΦPΦᵀ, the reflections
// restore the triangle without changing SᵀS, and the rotations add the process noise. The noise
// step relies on S being triangular, so the order must be kept.
void propagate_covariance(StateMatrix& s, const StateMatrix& f, const PerState& k, double tau,
                          const FilterConfiguration& config) {
    // S ← S·Φᵀ, one row at a time from its old values.
    std::array<double, kStates> row{};
    for (std::size_t i = 1; i <= kStates; ++i) {
        for (std::size_t c = 1; c <= kStates; ++c) {
            // Every new element of the row needs all the old ones, so the row is copied before it
            // is overwritten.
            row[c - 1] = s[sm(i, c)];
        }
        for (std::size_t j = 1; j <= kStates; ++j) {
            // (S·Φᵀ)(i, j) = Σ_c S(i, c)·Φ(j, c)
            double sum = 0.0;
            for (std::size_t c = 1; c <= kStates; ++c) {
                double phi = tau * f[sm(j, c)];
                if (c == j) {
                    // The diagonal holds one less the decay: a rate of 0.01 over 0.1 s gives
                    // 0.999.
                    phi = 1.0 + (phi - tau * k[j - 1]);
                }
                sum += row[c - 1] * phi;
            }
            s[sm(i, j)] = sum;
        }
    }

    // Householder re-triangularisation, column by column.
    for (std::size_t j = 1; j <= kStates; ++j) {
        double sigma2 = 0.0;
        for (std::size_t r = j + 1; r <= kStates; ++r) {
            sigma2 += s[sm(r, j)] * s[sm(r, j)];
        }
        const double d = s[sm(j, j)];
        const double n2 = d * d + sigma2;
        const double alpha = std::sqrt(n2);
        // The reflection maps the column to +alpha, so the diagonal comes out non-negative. With 3
        // on the diagonal and a single 4 below it, alpha is 5, head is -2 and vtv is 4 + 16 = 20.
        const double head = d - alpha;
        const double vtv = head * head + sigma2;
        // A column that is zero, or already zero below a positive diagonal, needs no reflection
        // and would lead to a division by zero.
        if (!(n2 > 0.0 && vtv > 0.0)) {
            continue;
        }
        for (std::size_t c = j; c <= kStates; ++c) {
            double dot = head * s[sm(j, c)];
            for (std::size_t r = j + 1; r <= kStates; ++r) {
                dot += s[sm(r, j)] * s[sm(r, c)];
            }
            const double factor = 2.0 * dot / vtv;
            if (c == j) {
                continue;  // column j is set below from its known image
            }
            s[sm(j, c)] -= factor * head;
            for (std::size_t r = j + 1; r <= kStates; ++r) {
                s[sm(r, c)] -= factor * s[sm(r, j)];
            }
        }
        // The entries below the diagonal serve as the reflection vector for all later columns, so
        // column j may be overwritten only after that loop.
        s[sm(j, j)] = alpha;
        for (std::size_t r = j + 1; r <= kStates; ++r) {
            s[sm(r, j)] = 0.0;
        }
    }

    // Process noise, one Givens-folded row per enabled state.
    const double root = std::sqrt(tau);
    for (std::size_t j = 1; j <= kStates; ++j) {
        if (config.state_enabled[j - 1] == 0) {
            continue;
        }
        row.fill(0.0);
        // Appending this row to S adds tau times the squared noise to P(j, j): noise 0.2 over 0.25
        // s gives an entry of 0.1 and adds 0.01.
        row[j - 1] = root * config.process_noise[j - 1];
        for (std::size_t k_col = 1; k_col <= kStates; ++k_col) {
            // The angle is chosen so that the rotation moves the row's entry into the diagonal and
            // leaves zero behind: a diagonal of 3 and an entry of 4 become 5 and 0. Entries
            // further right change as well, which is why the sweep runs through all remaining
            // columns.
            const double theta = atan2_nan_safe(row[k_col - 1], s[sm(k_col, k_col)]);
            const double sn = std::sin(theta);
            const double cs = std::cos(theta);
            for (std::size_t m = k_col; m <= kStates; ++m) {
                const double top = s[sm(k_col, m)];
                const double bottom = row[m - 1];
                s[sm(k_col, m)] = cs * top + sn * bottom;
                row[m - 1] = cs * bottom - sn * top;
            }
            for (std::size_t r = k_col + 1; r <= kStates; ++r) {
                s[sm(r, k_col)] = 0.0;
            }
        }
    }
}

// Starts the epoch with a fresh correction vector x and brings S to the current time. Only the
// states with decaying totals get a non-zero x here; all others start at zero.
void time_update(NavFilterState& state, double t_prev, double now, const HistoryRing& history,
                 const FilterConfiguration& config) {
    state.x.fill(0.0);
    const double dt = now - t_prev;
    StateMatrix& f = state.F;
    build_dynamics(history, t_prev, now, state.local_frame, f);
    // A long gap is propagated as at most 5 s, though the averages in F still cover the whole
    // interval.
    const double tau = dt > 5.0 ? 5.0 : dt;
    // When time runs backwards F is cleared and S stays as it was, with x at zero.
    if (tau < 0.0) {
        f.fill(0.0);
        return;
    }
    // Clearing both row and column cuts a disabled state off, so it neither drives other states
    // nor is driven by them.
    for (std::size_t j = 1; j <= kStates; ++j) {
        if (config.state_enabled[j - 1] == 0) {
            for (std::size_t i = 1; i <= kStates; ++i) {
                f[sm(j, i)] = 0.0;
                f[sm(i, j)] = 0.0;
            }
        }
    }
    const PerState k = decay_rates(config, tau);

    // The totals decay towards zero at the rate the limit and the process noise allow.
    const auto restart = [&](int first_state, int first_slot, int count) {
        for (int i = 0; i < count; ++i) {
            const std::size_t j = static_cast<std::size_t>(first_state + i);
            double fx = 0.0;
            for (std::size_t c = 1; c <= kStates; ++c) {
                fx += f[sm(j, c)] * state.x[c - 1];
            }
            // The decay enters as a correction against the posted total: a total of 0.5 with a
            // rate of 0.01 over 1 s adds -0.005 to x.
            state.x[j - 1] = state.x[j - 1] + tau * fx -
                             tau * k[j - 1] * state.posted_sensor_errors[first_slot + i];
        }
    };
    // Each call pairs the first state of a group with the slot of its total in the posted sensor
    // errors; the two numberings differ, so they must be changed together.
    restart(ES_ACCEL_BIAS, 1, 3);
    restart(ES_GYRO_BIAS, 4, 3);
    restart(ES_LEVER_ARM_1, 21, 6);
    restart(ES_MISALIGNMENT, 33, 2);

    // The covariance uses the same F, rates and tau as the totals above, so both describe the same
    // decay.
    propagate_covariance(state.S, f, k, tau, config);
}

}  // namespace sarnex
