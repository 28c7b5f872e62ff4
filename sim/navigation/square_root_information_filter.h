#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/navigation/householder_reflection.h"
#include "sim/navigation/information_row.h"
#include "sim/navigation/ring_buffer.h"
#include "sim/navigation/variable_estimate.h"
#include "sim/navigation/variable_key.h"

namespace Navigation {

// What a key type must offer: a default (empty) value, copies and equality. Each build of the
// filter brings its own key layout and equality rule.
template <class Key>
concept EstimatorKey = std::regular<Key>;

// How factors reach the triangle, and so which end of the variable order is marginalised.
// AppendedEquations (the GNSS/INS build): factor equations are appended as new columns and
// eliminated, each variable's pivot equation is the last one naming it, and variables leave
// from the front. AbsorbedFactors (the development build, absorbing_square_root_filter.h): the
// system stays square, factor rows are folded into the existing equations by reflections, each
// variable's pivot equation is the first one naming it, and variables leave from the end.
struct AppendedEquations {};
struct AbsorbedFactors {};

// Keyed-variable least-squares estimator in square-root information form.
//
// Variables are scalars named by keys. Each variable is one row holding its coefficients in
// every equation (column), so the stored matrix M is the transpose of the usual square-root
// factor R: R[j][i] = M[i][j]. Once triangular, M[i][j] = 0 for j > i and the estimate solves
// R x = z. Factors arrive whitened (unit variance per equation) and are merged by Householder
// re-triangularisation.
//
// V bounds the variables and S the equations; all storage is inline. The same template is the
// navigation state (64 x 80), the factor container (64 x 16), small prior factors and the
// little clock-fit and heading-peak solvers, and other builds instantiate it with their own
// limits and key layout.
template <std::size_t V, std::size_t S, EstimatorKey Key, class Elimination = AppendedEquations>
class BasicSquareRootInformationFilter {
  public:
    using KeyType = Key;
    using Row = BasicInformationRow<S, Key>;
    using Estimate = BasicVariableEstimate<Key>;
    using WeightEntry = BasicWeightMemoryEntry<Key>;
    using Request = BasicWeightRequest<Key>;
    static constexpr std::size_t variable_capacity = V;
    static constexpr std::size_t equation_capacity = S;
    static constexpr std::size_t key_list_capacity = V < 64 ? 64 : V;
    using KeyList = RingBuffer<Key, key_list_capacity>;

    // Below this magnitude a pivot is taken as zero: the system does not determine its variable.
    static constexpr double pivot_limit = 2.220446049250313e-16;

    struct AppendResult {
        std::uint64_t rows = 0;
        std::uint64_t variables = 0;
        bool accepted = false;  // false when the factor was refused and nothing changed
    };

    template <std::size_t V2, std::size_t S2, EstimatorKey K2, class E2>
    friend class BasicSquareRootInformationFilter;

    // --- variables -----------------------------------------------------------------------

    // A new variable joins the end of the order with zero coefficients in every equation in
    // use. There is no duplicate check: callers look the key up first. The estimates no
    // longer cover every variable, so the next solve has to run.
    bool add_variable(const Key& key) {
        if (rows_.full()) return false;
        Row row;
        row.key = key;
        row.resize(column_count_);
        rows_.push_back(row);
        solved_ = false;
        return true;
    }

    bool has_variable(const Key& key) const { return row_index(key) < rows_.size(); }

    std::size_t row_index(const Key& key) const {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_.at(i).key == key) return i;
        }
        return rows_.size();
    }

    KeyList variable_keys() const {
        KeyList keys;
        for (std::size_t i = 0; i < rows_.size(); ++i) keys.push_back(rows_.at(i).key);
        return keys;
    }

    template <class List>
    static bool contains_key(const List& keys, const Key& key) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys.at(i) == key) return true;
        }
        return false;
    }

    std::size_t variable_count() const { return rows_.size(); }
    std::uint64_t column_count() const { return column_count_; }
    const Row& row_at(std::size_t position) const { return rows_.at(position); }
    const Row& right_hand_side() const { return rhs_; }
    bool is_triangular() const { return triangular_; }
    bool is_solved() const { return solved_; }
    // Factors refused because they would overflow the system, carried non-finite numbers or
    // lost a column or its rows while they were written.
    std::uint64_t refused_factor_count() const { return refused_factors_; }
    // Columns or row counts this instance, used as a factor container, could not take since
    // its last `clear`; a factor with any is refused whole.
    std::uint64_t lost_entries() const { return lost_entries_; }

    // --- direct writers (small solvers fill their systems through these) -------------------

    // Writable coefficient of `key` in equation `column`. Asking for an unknown key or an
    // entry outside the row yields a scratch entry that nothing reads.
    double& column_entry(const Key& key, std::size_t column) {
        const std::size_t position = row_index(key);
        if (position == rows_.size() || column >= rows_.at(position).used) return scratch_entry();
        mark_changed();
        return rows_.at(position).values[column];
    }

    // Writable row of `key`; an unknown key yields a scratch row that nothing reads.
    Row& find_column(const Key& key) {
        const std::size_t position = row_index(key);
        if (position == rows_.size()) {
            scratch_row_ = Row{};
            return scratch_row_;
        }
        mark_changed();
        return rows_.at(position);
    }

    // Writable right-hand side entry j (a scratch entry outside the entries in use).
    double& right_hand_side_entry(std::size_t j) {
        if (j >= rhs_.used) return scratch_entry();
        mark_changed();
        return rhs_.values[j];
    }

    // --- equations -------------------------------------------------------------------------

    // Every row is zero-extended (or cut) to `count` equations; the right-hand side is left
    // alone, as the factor operations size it themselves.
    bool set_column_count(std::size_t count) {
        if (count > S) return false;
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_.at(i).resize(count);
        column_count_ = count;
        return true;
    }

    void drop_columns(std::size_t k) {
        for (std::size_t i = 0; i < rows_.size(); ++i) shorten(rows_.at(i), k);
        column_count_ -= std::min<std::uint64_t>(k, column_count_);
        shorten(rhs_, k);
    }

    static void drop_leading_columns(Row& row, std::size_t k) {
        if (k >= row.used) {
            row.used = 0;
            return;
        }
        std::copy(row.values.begin() + static_cast<std::ptrdiff_t>(k),
                  row.values.begin() + row.used, row.values.begin());
        row.used = static_cast<std::uint8_t>(row.used - k);
    }

    // Removes the front variable together with its pivot equation. On a triangular system
    // that equation is the only one naming the variable, so dropping both marginalises it
    // exactly; the system is triangularised first when it is not.
    bool marginalize_front_variable() {
        if (rows_.empty()) return false;
        triangularize();
        rows_.pop_front();
        for (std::size_t i = 0; i < rows_.size(); ++i) drop_leading_columns(rows_.at(i), 1);
        drop_leading_columns(rhs_, 1);
        if (column_count_ > 0) --column_count_;
        solved_ = false;
        return true;
    }

    // --- triangularisation and solve ---------------------------------------------------------

    void triangularize() {
        if (triangular_) return;
        solved_ = false;
        extend_all_to_column_count();
        const std::size_t n = rows_.size();
        const std::size_t pivots = std::min<std::size_t>(n, column_count_);
        for (std::size_t i = 0; i < pivots; ++i) {
            Row& pivot_row = rows_.at(i);
            const auto reflection =
                make_reflection(pivot_row.values[i], pivot_row.values, i + 1, pivot_row.used);
            apply_to_system(reflection, i, false);
            for (std::size_t j = i + 1; j < column_count_; ++j) pivot_row.values[j] = 0.0;
            pivot_row.values[i] = pivot_row.values[i] > 0.0 ? reflection.norm : -reflection.norm;
        }
        triangular_ = true;
    }

    // Estimates and marginal standard deviations of every variable. Fails, leaving no
    // estimate, when the system does not determine every variable: fewer equations than
    // variables (then the previous estimates stay), a pivot below `pivot_limit`, or a result
    // that is not finite.
    bool solve() {
        const std::size_t n = rows_.size();
        if (column_count_ < n) return false;
        if (!triangular_) {
            triangularize();
        } else if (solved_) {
            return true;
        }
        solved_ = false;
        estimates_.clear();

        std::array<const double*, V> m{};
        for (std::size_t i = 0; i < n; ++i) m[i] = rows_.at(i).values.data();
        std::array<double, V> x{};
        for (std::size_t i = n; i-- > 0;) {
            const double pivot = m[i][i];
            if (!(std::fabs(pivot) >= pivot_limit)) return false;
            double sum = rhs_.entry(i);
            for (std::size_t j = i + 1; j < n; ++j) sum -= m[j][i] * x[j];
            x[i] = sum / pivot;
        }
        std::array<double, V> variance{};
        std::array<double, V> u{};
        for (std::size_t j = 0; j < n; ++j) {
            // Column j of R^-1; the variances are the row sums of its squares.
            u[j] = 1.0 / m[j][j];
            variance[j] += u[j] * u[j];
            for (std::size_t k = j; k-- > 0;) {
                double sum = 0.0;
                for (std::size_t l = k + 1; l <= j; ++l) sum += m[l][k] * u[l];
                u[k] = -sum / m[k][k];
                variance[k] += u[k] * u[k];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(x[i]) || !std::isfinite(variance[i])) return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            estimates_.push_back(Estimate{x[i], std::sqrt(variance[i]), rows_.at(i).key, true});
        }
        solved_ = true;
        return true;
    }

    // --- estimates ---------------------------------------------------------------------------

    const RingBuffer<Estimate, V>& estimates() const { return estimates_; }

    std::size_t find_estimate_index(const Key& key) const {
        for (std::size_t i = 0; i < estimates_.size(); ++i) {
            if (estimates_.at(i).key == key) return i;
        }
        return estimates_.size();
    }

    Estimate get_estimate(const Key& key) const {
        const std::size_t i = find_estimate_index(key);
        return i < estimates_.size() ? estimates_.at(i) : Estimate{};
    }

    template <std::size_t N>
    RingBuffer<Estimate, N> get_estimates(const RingBuffer<Key, N>& keys) const {
        RingBuffer<Estimate, N> result;
        for (std::size_t i = 0; i < keys.size(); ++i) result.push_back(get_estimate(keys.at(i)));
        return result;
    }

    // --- reordering and weighting --------------------------------------------------------------

    // Brings the listed variables to the front in list order by exchanging slot-table
    // entries; rows in between keep their places. Unknown keys are passed over. A changed
    // order is no longer triangular, so the next solve re-triangularises.
    template <class List>
    void move_to_front(const List& keys) {
        std::size_t front = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            for (std::size_t i = front; i < rows_.size(); ++i) {
                if (rows_.at(i).key == keys.at(k)) {
                    if (i != front) {
                        rows_.swap_positions(front, i);
                        mark_changed();
                    }
                    ++front;
                    break;
                }
            }
        }
    }

    void scale_columns(std::span<const double> weights) {
        const std::size_t count =
            std::min<std::size_t>({static_cast<std::size_t>(column_count_), S, weights.size()});
        for (std::size_t j = 0; j < count; ++j) {
            if (j < rhs_.used) rhs_.values[j] *= weights[j];
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                Row& row = rows_.at(i);
                if (j < row.used) row.values[j] *= weights[j];
            }
        }
    }

    // Applies the epoch's de-weighting: the variables are brought to the front, smallest
    // weight first, and after re-triangularisation the pivot equation of each (its
    // information given the variables behind it) is scaled by its weight.
    void apply_variable_weights() {
        std::array<WeightEntry, V> entries{};
        std::size_t count = 0;
        for (std::size_t i = 0; i < weight_memory_.size(); ++i) {
            // Weights go to pivot equations by position, so an entry whose variable has gone
            // would shift every later weight onto the wrong variable: it is dropped.
            if (has_variable(weight_memory_.at(i).key)) entries[count++] = weight_memory_.at(i);
        }
        std::stable_sort(
            entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
            [](const WeightEntry& a, const WeightEntry& b) { return a.weight < b.weight; });
        RingBuffer<Key, V> keys;
        std::array<double, V> weights{};
        for (std::size_t i = 0; i < count; ++i) {
            keys.push_back(entries[i].key);
            weights[i] = entries[i].weight;
        }
        move_to_front(keys);
        triangular_ = false;
        triangularize();
        scale_columns(std::span<const double>(weights.data(), count));
        weight_memory_.clear();
    }

    const RingBuffer<WeightEntry, V>& weight_memory() const { return weight_memory_; }

    // --- factor containers -----------------------------------------------------------------------
    // A factor is assembled in an instance of this same template used as a plain matrix: its
    // variables (columns of the factor) are the rows here and its equations the columns.

    // Empties the variables and equations; estimates, weight memory and flags stay.
    void clear() {
        rows_.clear();
        column_count_ = 0;
        rhs_.key = Key{};
        rhs_.used = 0;
        lost_entries_ = 0;
    }

    // A factor container sized too small for its factor is a programming error: debug builds
    // stop here, and otherwise the loss is remembered so that the factor is refused whole
    // instead of being merged with a row or a term missing.
    bool set_row_count(std::size_t count) {
        const bool fits = set_column_count(count);
        assert(fits && "factor container has too few equations for the factor's rows");
        if (!fits) {
            ++lost_entries_;
            return false;
        }
        rhs_.resize(count);
        return true;
    }

    bool add_column(const Key& key) {
        const bool fits = add_variable(key);
        assert(fits && "factor container has too few variables for the factor's columns");
        if (!fits) ++lost_entries_;
        return fits;
    }

    template <class List>
    void add_columns(const List& keys) {
        for (std::size_t i = 0; i < keys.size(); ++i) add_column(keys.at(i));
    }

    // Residual entries 0, 1, ... of the factor; values beyond its rows are not part of it.
    void set_residual(std::span<const double> values) {
        const std::size_t count = std::min<std::size_t>(values.size(), rhs_.used);
        for (std::size_t k = 0; k < count; ++k) rhs_.values[k] = values[k];
    }

    // Divides each listed row by its standard deviation; a row whose deviation is not
    // positive is zeroed so that it carries no information.
    void whiten_rows(std::span<const double> sigmas) {
        const std::size_t count = std::min<std::size_t>(sigmas.size(), column_count_);
        for (std::size_t r = 0; r < count; ++r) {
            const double f = sigmas[r] > 0.0 ? 1.0 / sigmas[r] : 0.0;
            if (r < rhs_.used) rhs_.values[r] *= f;
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                Row& row = rows_.at(i);
                if (r < row.used) row.values[r] *= f;
            }
        }
    }

    // --- merging factors -------------------------------------------------------------------------

    // Appends the factor's equations, times w, as new columns, creating its missing variables
    // at the end of the order. Refused as a whole, changing nothing, when it would need more
    // than V variables or S equations, when it carries a value that is not finite (one such
    // value would poison every later solve), or when its container lost a column or its rows.
    template <std::size_t V2, std::size_t S2>
    AppendResult append_factor_rows(const BasicSquareRootInformationFilter<V2, S2, Key>& factor,
                                    double w) {
        const std::size_t n = rows_.size();
        const std::size_t m = column_count_;
        const std::size_t factor_rows = factor.column_count_;
        const std::size_t factor_columns = factor.rows_.size();

        std::array<std::size_t, V2> position{};
        std::array<Key, V2> new_keys{};
        std::size_t new_count = 0;
        for (std::size_t c = 0; c < factor_columns; ++c) {
            const Key& key = factor.rows_.at(c).key;
            std::size_t p = row_index(key);
            if (p == n) {
                // A key named twice by one factor is one variable; its coefficients add.
                std::size_t earlier = 0;
                while (earlier < new_count && !(new_keys[earlier] == key)) ++earlier;
                if (earlier == new_count) new_keys[new_count++] = key;
                p = n + earlier;
            }
            position[c] = p;
        }
        if (n + new_count > V || m + factor_rows > S || factor.lost_entries_ != 0 ||
            !factor_is_finite(factor, w)) {
            ++refused_factors_;
            return AppendResult{};
        }

        set_column_count(m + factor_rows);
        rhs_.resize(m + factor_rows);
        for (std::size_t k = 0; k < new_count; ++k) add_variable(new_keys[k]);
        for (std::size_t c = 0; c < factor_columns; ++c) {
            const auto& column = factor.rows_.at(c);
            Row& row = rows_.at(position[c]);
            for (std::size_t k = 0; k < factor_rows; ++k) row.values[m + k] += w * column.entry(k);
        }
        for (std::size_t k = 0; k < factor_rows; ++k) rhs_.values[m + k] = w * factor.rhs_.entry(k);
        triangular_ = false;
        return AppendResult{factor_rows, new_count, true};
    }

    // Merges the factor at weight w by an incremental QR update that starts at the first
    // variable the factor names and, for rows already in the triangle, eliminates only the
    // new equations. Returns the factor's rows of the transformed right-hand side: the
    // whitened post-fit residuals times w when the factor adds no variable. A refused factor
    // returns zeros.
    template <std::size_t V2, std::size_t S2>
    std::array<double, S2> add_factor(const BasicSquareRootInformationFilter<V2, S2, Key>& factor,
                                      double w) {
        std::array<double, S2> residuals{};
        triangularize();
        const std::size_t a = column_count_;
        const AppendResult appended = append_factor_rows(factor, w);
        if (!appended.accepted) return residuals;

        const std::size_t n = rows_.size();
        const std::size_t m = column_count_;
        for (std::size_t i = first_row_named_by(factor); i < n && i < m; ++i) {
            const std::size_t first = i < a ? a : i + 1;
            if (first >= m) continue;
            Row& pivot_row = rows_.at(i);
            const auto reflection =
                make_reflection(pivot_row.values[i], pivot_row.values, first, pivot_row.used);
            apply_to_system(reflection, i, false);
            for (std::size_t j = i + 1; j < m; ++j) pivot_row.values[j] = 0.0;
        }
        for (std::size_t k = 0; k < appended.rows; ++k) residuals[k] = rhs_.values[a + k];
        if (m > n) drop_columns(m - n);
        triangular_ = true;
        solved_ = false;
        return residuals;
    }

    // The residuals `add_factor` would return, without keeping anything: only the factor's
    // own new equations are transformed (pivot entries are used but not written), and they
    // and any variables the factor created are taken off again afterwards.
    template <std::size_t V2, std::size_t S2>
    std::array<double, S2> evaluate_factor(
        const BasicSquareRootInformationFilter<V2, S2, Key>& factor, double w) {
        std::array<double, S2> residuals{};
        triangularize();
        const std::size_t b = column_count_;
        const bool was_solved = solved_;
        const AppendResult appended = append_factor_rows(factor, w);
        if (!appended.accepted) return residuals;

        const std::size_t n = rows_.size();
        const std::size_t m = column_count_;
        for (std::size_t i = first_row_named_by(factor); i < n && i < m; ++i) {
            // Below column b only the pivot entry is read; from b on everything is scratch.
            const bool kept_pivot = i < b;
            const std::size_t first = kept_pivot ? b : i + 1;
            if (first >= m) continue;
            Row& pivot_row = rows_.at(i);
            const auto reflection =
                make_reflection(pivot_row.values[i], pivot_row.values, first, pivot_row.used);
            apply_to_system(reflection, i, kept_pivot);
        }
        for (std::size_t k = 0; k < appended.rows; ++k) residuals[k] = rhs_.values[b + k];

        drop_columns(appended.rows);
        for (std::uint64_t k = 0; k < appended.variables; ++k) rows_.pop_back();
        triangular_ = true;
        solved_ = was_solved;  // the variables it created are gone again
        return residuals;
    }

    // Adds a measurement factor with its weight lowered when it does not fit: t is the RMS of
    // its whitened post-fit residuals at the nominal weight w; above a the weight is divided
    // by (t - a + 1) and above b once more by (t - b + 1). Each request folds t^-power into the
    // running geometric mean of its variable's de-weighting for this epoch. With
    // `monitor_only` nothing is kept. Returns the post-fit residuals at w, then at the
    // adapted weight.
    template <std::size_t V2, std::size_t S2>
    std::array<double, 2 * S2> add_robust(
        const BasicSquareRootInformationFilter<V2, S2, Key>& batch, double w, double a, double b,
        std::span<const Request> requests, bool monitor_only) {
        std::array<double, 2 * S2> result{};
        const std::size_t rows = batch.column_count_;
        if (rows == 0) return result;

        // A factor the evaluation refuses is refused once, asks for no de-weighting and is
        // not tried again at another weight.
        const std::uint64_t refused_before = refused_factors_;
        const std::array<double, S2> nominal = evaluate_factor(batch, w);
        if (refused_factors_ != refused_before) return result;
        double sum = 0.0;
        for (double r : nominal) sum += r * r;
        const double t = std::sqrt(sum) / std::sqrt(static_cast<double>(rows));

        double adapted_weight = w;
        if (t > 1.0) {
            if (t > a) adapted_weight /= (t - a + 1.0);
            if (t > b) adapted_weight /= (t - b + 1.0);
        }

        std::array<double, S2> adapted{};
        if (monitor_only) {
            adapted = evaluate_factor(batch, adapted_weight);
        } else {
            for (const Request& request : requests) {
                merge_weight(request.key, t > 1.0 ? std::pow(t, -request.power) : 1.0);
            }
            adapted = add_factor(batch, adapted_weight);
        }
        std::copy(nominal.begin(), nominal.end(), result.begin());
        std::copy(adapted.begin(), adapted.end(), result.begin() + S2);
        return result;
    }

  private:
    static void shorten(Row& row, std::size_t k) {
        row.used = static_cast<std::uint8_t>(row.used - std::min<std::size_t>(k, row.used));
    }

    void mark_changed() {
        triangular_ = false;
        solved_ = false;
    }

    double& scratch_entry() {
        scratch_value_ = 0.0;
        return scratch_value_;
    }

    void extend_all_to_column_count() {
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_.at(i).extend_to(column_count_);
        rhs_.extend_to(column_count_);
    }

    // Right-hand side first, then every row from the pivot row on; rows before it have no
    // entries in the reflected columns.
    void apply_to_system(const HouseholderReflection<S>& reflection, std::size_t pivot,
                         bool keep_pivot) {
        if (reflection.skip) return;
        rhs_.extend_to(reflection.end);
        apply_reflection(reflection, rhs_.values, pivot, keep_pivot);
        for (std::size_t r = pivot; r < rows_.size(); ++r) {
            Row& target = rows_.at(r);
            target.extend_to(reflection.end);
            apply_reflection(reflection, target.values, pivot, keep_pivot);
        }
    }

    template <std::size_t V2, std::size_t S2>
    std::size_t first_row_named_by(
        const BasicSquareRootInformationFilter<V2, S2, Key>& factor) const {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            for (std::size_t c = 0; c < factor.rows_.size(); ++c) {
                if (rows_.at(i).key == factor.rows_.at(c).key) return i;
            }
        }
        return rows_.size();
    }

    template <std::size_t V2, std::size_t S2>
    static bool factor_is_finite(const BasicSquareRootInformationFilter<V2, S2, Key>& factor,
                                 double w) {
        if (!std::isfinite(w)) return false;
        const std::size_t rows = factor.column_count_;
        for (std::size_t k = 0; k < rows; ++k) {
            if (!std::isfinite(factor.rhs_.entry(k))) return false;
        }
        for (std::size_t c = 0; c < factor.rows_.size(); ++c) {
            for (std::size_t k = 0; k < rows; ++k) {
                if (!std::isfinite(factor.rows_.at(c).entry(k))) return false;
            }
        }
        return true;
    }

    // Running geometric mean of the weights requested for one variable in this epoch. A weight
    // that is not a positive finite number is ignored rather than merged into the mean.
    void merge_weight(const Key& key, double g) {
        if (!(std::isfinite(g) && g > 0.0)) return;
        for (std::size_t i = 0; i < weight_memory_.size(); ++i) {
            WeightEntry& entry = weight_memory_.at(i);
            if (entry.key == key) {
                const double c = static_cast<double>(entry.count);
                entry.weight = std::pow(entry.weight, c / (c + 1.0)) * std::pow(g, 1.0 / (c + 1.0));
                ++entry.count;
                return;
            }
        }
        weight_memory_.push_back(WeightEntry{key, 1, g});
    }

    RingBuffer<Row, V> rows_;
    std::uint64_t column_count_ = 0;
    Row rhs_;
    RingBuffer<Estimate, V> estimates_;
    RingBuffer<WeightEntry, V> weight_memory_;
    bool triangular_ = false;
    bool solved_ = false;
    std::uint64_t refused_factors_ = 0;
    std::uint64_t lost_entries_ = 0;
    Row scratch_row_;
    double scratch_value_ = 0.0;
};

template <std::size_t V, std::size_t S>
using SquareRootInformationFilter = BasicSquareRootInformationFilter<V, S, VariableKey>;

}  // namespace Navigation
