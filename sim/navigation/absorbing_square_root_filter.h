#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/navigation/householder_reflection.h"
#include "sim/navigation/information_row.h"
#include "sim/navigation/key_ordering.h"
#include "sim/navigation/keyed_factor_batch.h"
#include "sim/navigation/ring_buffer.h"
#include "sim/navigation/square_root_information_filter.h"
#include "sim/navigation/timed_variable_key.h"
#include "sim/navigation/variable_estimate.h"

namespace Navigation {

// The estimator template in its absorbing form, as the development build runs it: a square
// system of N equations over at most N keyed variables. Row k holds the coefficients of the
// variable at position k in every equation; equation i reads sum_k rows[k][i] x_k = rhs[i].
// Triangular form is rows[k][i] = 0 for i < k, so the last variable appears only in the last
// equation and dropping both marginalises it exactly: variables to be removed or de-weighted
// are first brought to the end of the order.
//
// A factor is folded into the existing equations, from the last to the first, by reflections
// that keep each pivot's sign; no equation is ever appended. The reflections, rows, estimate
// records, ring and key rule are the ones the appended-equations form uses.
template <std::size_t V, std::size_t S, EstimatorKey Key>
class BasicSquareRootInformationFilter<V, S, Key, AbsorbedFactors> {
    static_assert(V == S, "the absorbing form keeps one equation per possible variable");

  public:
    static constexpr std::size_t capacity = V;
    using KeyType = Key;
    using Row = BasicInformationRow<S, Key>;
    using Estimate = BasicVariableEstimate<Key>;
    using EstimateRing = RingBuffer<Estimate, V>;

    // Below this magnitude a pivot, and below it a row's sum of squares, counts as zero.
    static constexpr double pivot_limit = 2.220446049250313e-16;

    BasicSquareRootInformationFilter() { clear_all(); }

    // Empties the system: no variable, every equation zero (a variable created later starts
    // from empty equations, so a stale right-hand side may not survive). The last estimates
    // and both counters stay; `clear_all` resets those too.
    void reset() {
        rows_.clear();
        rhs_.fill(0.0);
    }

    void clear_all() {
        reset();
        estimates_ = EstimateRing{};
        refused_adds_ = 0;
        failed_solves_ = 0;
    }

    // --- observation --------------------------------------------------------------------------

    std::size_t variable_count() const { return rows_.size(); }
    const Key& key_at(std::size_t position) const { return row(position).key; }
    // Coefficient of the variable at `position` in equation `equation`.
    double coefficient(std::size_t position, std::size_t equation) const {
        return row(position).values[equation];
    }
    double right_hand_side(std::size_t equation) const { return rhs_[equation]; }
    bool has_variable(const Key& key) const { return position_of(key) < rows_.size(); }
    std::size_t position_of(const Key& key) const {
        for (std::size_t k = 0; k < rows_.size(); ++k) {
            if (row(k).key == key) return k;
        }
        return rows_.size();
    }

    // Factors refused: for lack of room, or because they could not be absorbed soundly (a
    // non-finite number, a key named twice, a marginalised key the factor does not name, a
    // column its batch had no slot for).
    std::uint64_t refused_adds() const { return refused_adds_; }
    // Solves that left no estimate although variables existed; the owner counts them.
    std::uint64_t failed_solves() const { return failed_solves_; }
    void count_failed_solve() { ++failed_solves_; }

    const EstimateRing& estimates() const { return estimates_; }
    void set_estimates(const EstimateRing& ring) { estimates_ = ring; }

    // --- variables ----------------------------------------------------------------------------

    // A prior value +- sigma on the variable, creating it when absent. A sigma that is not a
    // positive number carries no information and is ignored.
    void add_variable(const Key& key, double value, double sigma) {
        if (!(sigma > 0.0)) return;
        KeyedFactorBatch<1, 1, Key> prior;
        prior.append(key, {1.0 / sigma});
        prior.residual[0] = value / sigma;
        add_factor(prior);
    }

    // Moves the listed variables to the end of the order, in list order, creating absent ones
    // with empty rows. Returns the number of non-empty keys placed. The system is no longer
    // triangular afterwards: callers triangularise next.
    std::int64_t add_variables(std::span<const Key> list) {
        Slots slots{*this};
        return move_keys_to_end(slots, list);
    }

    // Marginalises the last m variables by dropping them with their (last) equations.
    void remove_last_variables(std::size_t m) {
        for (std::size_t r = 0; r < m && !rows_.empty(); ++r) {
            const std::size_t e = rows_.size() - 1;
            rhs_[e] = 0.0;
            for (std::size_t k = 0; k <= e; ++k) row(k).values[e] = 0.0;
            row(e) = Row{};
            rows_.pop_back();
        }
    }

    // --- factors ------------------------------------------------------------------------------

    // Adds a measurement or prior factor, down-weighting it when it does not fit (see
    // KeyedFactorBatch), and returns its whitened post-fit residual; zeros when it is empty or
    // refused. The batch's columns and residual are reordered and scaled in place.
    template <std::size_t R, std::size_t K>
    std::array<double, R> add_factor(KeyedFactorBatch<R, K, Key>& batch) {
        std::array<double, R> zero{};
        if (batch.column_count == 0) return zero;
        if (!admit(batch, {})) return zero;

        std::array<Key, K> list{};
        std::size_t count = 0;
        for (std::size_t c = 0; c < batch.column_count; ++c) {
            if (!batch.keys[c].empty() && batch.deweight_flags[c] == 0)
                list[count++] = batch.keys[c];
        }
        const std::size_t unflagged = count;
        for (std::size_t c = 0; c < batch.column_count; ++c) {
            if (!batch.keys[c].empty() && batch.deweight_flags[c] != 0)
                list[count++] = batch.keys[c];
        }
        const std::size_t flagged = count - unflagged;
        const std::span<const Key> order(list.data(), count);
        add_variables(order);
        triangularize();
        batch.order_columns(order);

        const double root_rows = std::sqrt(static_cast<double>(R));
        const double a = batch.outlier_threshold;
        const double b = batch.outlier_threshold_2;
        const double threshold_a = a * root_rows;
        const double threshold_b = b * root_rows;
        if (norm(batch.residual) > threshold_a && a > 0.0) {
            const double fit = norm(absorb_factor(batch, true));
            double w = 1.0;
            if (fit > 0.0 && fit > threshold_a) {
                w = threshold_a / fit;
                if (fit > threshold_b && b > 0.0) w *= threshold_b / fit;
            }
            for (std::size_t c = 0; c < batch.column_count; ++c) {
                for (double& entry : batch.column(c)) entry *= w;
            }
            for (double& entry : batch.residual) entry *= w;
            const double p = batch.deweight_power;
            const double g = std::pow(w, p);
            const std::size_t n = rows_.size();
            if (p > 0.0 && n >= batch.column_count && g < 1.0) {
                // The pivot equations of the flagged variables, which stand last: scaling them
                // lowers the information on those variables alone.
                for (std::size_t i = 0; i < flagged; ++i) scale_equation(n - flagged + i, g);
            }
        }
        return absorb_factor(batch, false);
    }

    // Adds a process factor as it is, then marginalises the listed variables of the previous
    // epoch (every non-empty key of `marginalised` must be one of the batch's keys). A refused
    // factor leaves the old variables in place.
    template <std::size_t R, std::size_t K>
    void add_factor_and_marginalize(KeyedFactorBatch<R, K, Key>& batch,
                                    std::span<const Key> marginalised) {
        if (batch.column_count == 0) return;
        if (!admit(batch, marginalised)) return;

        std::array<Key, K> list{};
        std::size_t count = 0;
        for (std::size_t c = 0; c < batch.column_count; ++c) {
            const Key& key = batch.keys[c];
            if (!key.empty() && !contains(marginalised, key)) list[count++] = key;
        }
        std::size_t removed = 0;
        for (const Key& key : marginalised) {
            if (key.empty()) continue;
            list[count++] = key;
            ++removed;
        }
        const std::span<const Key> order(list.data(), count);
        add_variables(order);
        triangularize();
        batch.order_columns(order);
        absorb_factor(batch, false);
        remove_last_variables(removed);
    }

    // Folds the batch's rows into the system, one equation at a time from the last to the
    // first, and returns the factor's post-fit residual. The batch's keyed columns must already
    // stand last, in the order of the last variables (order_columns); a slot without a key
    // names no variable and contributes nothing. Evaluating runs the same steps on copies of
    // the pivot entries: each step changes only its own equation, which no later step reads,
    // so the residual is the one keeping would give and the system is untouched.
    template <std::size_t R, std::size_t K>
    std::array<double, R> absorb_factor(const KeyedFactorBatch<R, K, Key>& batch,
                                        bool evaluate_only) {
        const std::size_t n = rows_.size();
        const std::size_t slots = batch.column_count;
        std::size_t c = 0;
        for (std::size_t s = 0; s < slots; ++s) c += batch.keys[s].empty() ? 0 : 1;
        std::array<double, R> result{};
        if (c > n) return result;
        // Entry 0 of each work vector carries the pivot-equation entry being reflected with it.
        std::array<std::array<double, R + 1>, V> work{};
        for (std::size_t t = 0; t < c; ++t) {
            const auto& column = batch.column(slots - c + t);
            for (std::size_t r = 0; r < R; ++r) work[n - c + t][r + 1] = column[r];
        }
        std::array<double, R + 1> out{};
        for (std::size_t r = 0; r < R; ++r) out[r + 1] = batch.residual[r];

        std::array<Row*, V> rows = row_pointers();
        for (std::size_t j = n; j-- > 0;) {
            const auto reflection = make_reflection(rows[j]->values[j], work[j], 1, R + 1);
            if (reflection.skip) continue;
            for (std::size_t k = 0; k <= j; ++k) {
                work[k][0] = rows[k]->values[j];
                apply_reflection(reflection, work[k], 0);
                if (!evaluate_only) rows[k]->values[j] = work[k][0];
            }
            out[0] = rhs_[j];
            apply_reflection(reflection, out, 0);
            if (!evaluate_only) rhs_[j] = out[0];
        }
        for (std::size_t r = 0; r < R; ++r) result[r] = out[r + 1];
        return result;
    }

    // Restores triangular form after a reordering, from the last variable to the second, and
    // makes the diagonal non-negative. A row that is numerically empty gets no reflection and
    // keeps its diagonal sign. On a triangular system with a non-negative diagonal nothing
    // changes.
    void triangularize() {
        const std::size_t n = rows_.size();
        std::array<Row*, V> rows = row_pointers();
        for (std::size_t j = n; j-- > 1;) {
            Row& pivot_row = *rows[j];
            double squares = 0.0;
            for (double entry : pivot_row.values) squares += entry * entry;
            if (squares < pivot_limit) {
                for (std::size_t i = 0; i < j; ++i) pivot_row.values[i] = 0.0;
                continue;
            }
            const auto reflection = make_reflection(pivot_row.values[j], pivot_row.values, 0, j);
            apply_reflection(reflection, rhs_, j);
            for (std::size_t k = 0; k <= j; ++k) apply_reflection(reflection, rows[k]->values, j);
            if (pivot_row.values[j] < 0.0) negate_equation(j, j);
            for (std::size_t i = 0; i < j; ++i) pivot_row.values[i] = 0.0;
        }
        if (n > 0 && rows[0]->values[0] < 0.0) negate_equation(0, 0);
    }

    // --- solve --------------------------------------------------------------------------------

    // Least-squares values and marginal sigmas of every variable, in variable order, pushed into
    // `out` (which is emptied first). A pivot below `pivot_limit` or a result that is not
    // finite leaves `out` empty: the system does not determine every variable.
    void solve(EstimateRing& out) {
        triangularize();
        out = EstimateRing{};
        const std::size_t n = rows_.size();
        std::array<Row*, V> rows = row_pointers();
        std::array<double, V> x{};
        for (std::size_t i = 0; i < n; ++i) {
            const double d = rows[i]->values[i];
            if (!(std::fabs(d) >= pivot_limit)) return;
            double sum = rhs_[i];
            for (std::size_t k = 0; k < i; ++k) sum -= rows[k]->values[i] * x[k];
            x[i] = sum / d;
        }
        // Column j of M^-T, where M M^T is the information; the variances are its squared
        // entries summed over j.
        std::array<double, V> variance{};
        std::array<double, V> u{};
        for (std::size_t j = 0; j < n; ++j) {
            u.fill(0.0);
            u[j] = 1.0 / rows[j]->values[j];
            variance[j] += u[j] * u[j];
            for (std::size_t i = j + 1; i < n; ++i) {
                double sum = 0.0;
                for (std::size_t k = j; k < i; ++k) sum -= rows[k]->values[i] * u[k];
                u[i] = sum / rows[i]->values[i];
                variance[i] += u[i] * u[i];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(x[i]) || !std::isfinite(variance[i])) return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(Estimate{x[i], std::sqrt(variance[i]), rows[i]->key, true});
        }
    }

    // The owner's epoch solve: the result becomes `estimates`, and a solve that left nothing
    // although variables exist is counted. Returns whether every variable got an estimate.
    bool solve_and_keep() {
        EstimateRing ring;
        solve(ring);
        estimates_ = ring;
        const bool failed = ring.empty() && !rows_.empty();
        if (failed) ++failed_solves_;
        return !failed;
    }

  private:
    struct Slots {
        BasicSquareRootInformationFilter& filter;
        std::size_t size() const { return filter.rows_.size(); }
        const Key& key_at(std::size_t i) const { return filter.row(i).key; }
        void swap(std::size_t i, std::size_t j) { filter.rows_.swap_positions(i, j); }
        bool append(const Key& key) {
            if (filter.rows_.full()) return false;
            Row fresh;
            fresh.key = key;
            filter.rows_.push_back(fresh);
            return true;
        }
    };

    Row& row(std::size_t position) { return rows_.at(position); }
    const Row& row(std::size_t position) const { return rows_.at(position); }

    std::array<Row*, V> row_pointers() {
        std::array<Row*, V> rows{};
        for (std::size_t k = 0; k < rows_.size(); ++k) rows[k] = &rows_.at(k);
        return rows;
    }

    void scale_equation(std::size_t equation, double factor) {
        rhs_[equation] *= factor;
        for (std::size_t k = 0; k < rows_.size(); ++k) row(k).values[equation] *= factor;
    }

    void negate_equation(std::size_t equation, std::size_t last_position) {
        rhs_[equation] = -rhs_[equation];
        for (std::size_t k = 0; k <= last_position; ++k) {
            row(k).values[equation] = -row(k).values[equation];
        }
    }

    template <std::size_t R>
    static double norm(const std::array<double, R>& values) {
        double sum = 0.0;
        for (double v : values) sum += v * v;
        return std::sqrt(sum);
    }

    static bool contains(std::span<const Key> keys, const Key& key) {
        for (const Key& k : keys) {
            if (!k.empty() && k == key) return true;
        }
        return false;
    }

    // The room check of both factor adds, plus what the system could not survive: a factor
    // needing more variables than fit, a non-finite number (it would poison every later
    // solve), a key named twice (it would become two variables), a key to marginalise that
    // the factor does not name (it would be created past the room check) or a batch that lost
    // a column (the factor would be absorbed with a term missing, and its sigmas would look
    // better than they are). Refusals are counted and change nothing.
    template <std::size_t R, std::size_t K>
    bool admit(const KeyedFactorBatch<R, K, Key>& batch, std::span<const Key> marginalised) {
        std::size_t missing = 0;
        bool sound = batch.lost_columns == 0;
        for (std::size_t c = 0; c < batch.column_count; ++c) {
            const Key& key = batch.keys[c];
            for (double entry : batch.column(c)) sound = sound && std::isfinite(entry);
            if (key.empty()) continue;
            for (std::size_t e = 0; e < c; ++e) sound = sound && !(batch.keys[e] == key);
            if (!has_variable(key)) ++missing;
        }
        for (double entry : batch.residual) sound = sound && std::isfinite(entry);
        for (const Key& key : marginalised) {
            if (key.empty()) continue;
            bool named = false;
            for (std::size_t c = 0; c < batch.column_count; ++c)
                named = named || batch.keys[c] == key;
            sound = sound && named;
        }
        if (!sound || rows_.size() + missing > V) {
            ++refused_adds_;
            return false;
        }
        return true;
    }

    // Rows live in the ring's slots; reordering exchanges slot-table entries only.
    RingBuffer<Row, V> rows_;
    std::array<double, V> rhs_{};
    EstimateRing estimates_;
    std::uint64_t refused_adds_ = 0;
    std::uint64_t failed_solves_ = 0;
};

// The development build's instances: capacity 64 for the navigation state, 2 for the clock
// fit, and its factor batches of R rows over K key slots.
template <std::size_t N>
using AbsorbingSquareRootFilter =
    BasicSquareRootInformationFilter<N, N, TimedVariableKey, AbsorbedFactors>;
template <std::size_t R, std::size_t K>
using TimedFactorBatch = KeyedFactorBatch<R, K, TimedVariableKey>;
using TimedVariableEstimate = BasicVariableEstimate<TimedVariableKey>;

// The oldest record of the ring whose key equals `key`; null when none does. Only keys are
// compared, not the valid flag.
template <class Estimate, std::size_t N, class Key>
const Estimate* find_estimate(const RingBuffer<Estimate, N>& ring, const Key& key) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (ring.at(i).key == key) return &ring.at(i);
    }
    return nullptr;
}

template <class Estimate, std::size_t N, class Key, std::size_t M>
std::array<const Estimate*, M> find_estimates(const RingBuffer<Estimate, N>& ring,
                                              const std::array<Key, M>& keys) {
    std::array<const Estimate*, M> found{};
    for (std::size_t m = 0; m < M; ++m) found[m] = find_estimate(ring, keys[m]);
    return found;
}

}  // namespace Navigation
