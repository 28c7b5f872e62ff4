#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "sim/navigation/gps_clock_model.h"
#include "sim/navigation/ring_buffer.h"
#include "sim/navigation/square_root_information_filter.h"
#include "sim/navigation/variable_key.h"

namespace Navigation {

// Terms of the offset GPS - local at local time l: c0 + c1 x + c2 x^2 + n seconds with
// x = (l - t0) / scale, plus the three validity flags. The same record holds the published
// model and the pending changes that the next apply_pending adds to it.
struct ClockModelTerms {
    std::int64_t t0 = 0;  // local ns, origin of the polynomial
    double c0 = 0.0;      // s, fractional offset at t0, kept in [0, 1)
    double c1 = 0.0;      // s/s, rate of the offset
    double c2 = 0.0;      // 1/s, curvature of the offset
    std::int64_t n = 0;   // whole seconds of the offset
    bool fit_valid = false;
    bool time_of_week_known = false;
    bool week_known = false;
};

// Quadratic model of the sensor clock against GPS, refitted once per GPS second over the local
// times of the last MarkCount whole GPS seconds. The fractional part of the offset comes from
// the fit; the whole seconds are aligned from GPS time itself (the owner's correction or the
// week and time-of-week references).
//
// A fit result is handed over in two stages: `fit` writes only the pending block and
// `apply_pending` publishes it, so conversions always see a complete model.
template <std::size_t MarkCount = 8>
class QuadraticGpsClockModel final : public GpsClockModel {
public:
    static constexpr std::int64_t nanoseconds_per_week = 604'800'000'000'000;
    // Bounds on a fitted rate and curvature; a sensor clock outside them is taken as a bad fit.
    static constexpr double rate_limit = 0.05;
    static constexpr double curvature_limit = 0.005;

    std::int64_t to_gps_time(std::int64_t local_ns) const override {
        const double x = seconds_since(local_ns, model_.t0);
        const double fraction = (model_.c0 + model_.c1 * x) + model_.c2 * x * x;
        return add(local_ns, offset_ns(model_.n, fraction));
    }

    std::int64_t to_local_time(std::int64_t gps_ns) const override {
        std::int64_t local = subtract(gps_ns, offset_ns(model_.n, model_.c0));
        // A fixed three Newton steps: from the offset at the origin this settles to the
        // nanosecond for any rate the fit accepts.
        for (int step = 0; step < 3; ++step) {
            const double error = static_cast<double>(subtract(gps_ns, to_gps_time(local)));
            const double slope = (1.0 + model_.c1) + 2.0 * model_.c2 * seconds_since(local, model_.t0);
            if (slope != 0.0) local = add(local, to_int64(error / slope));
        }
        return local;
    }

    // A negative GPS time gives a negative time of week (remainder of a truncating division).
    double time_of_week(std::int64_t local_ns) const override {
        return static_cast<double>(to_gps_time(local_ns) % nanoseconds_per_week) * 1e-9;
    }

    std::int64_t week(std::int64_t local_ns) const override {
        return to_gps_time(local_ns) / nanoseconds_per_week;
    }

    bool fit_valid() const override { return model_.fit_valid; }
    bool time_of_week_known() const override { return model_.time_of_week_known; }
    bool week_known() const override { return model_.week_known; }

    void set_week(std::int64_t local_ns, std::uint16_t week) override {
        week_reference_local_ns_ = local_ns;
        week_reference_ = week;
    }

    // A time of week outside [0, 604800) s (or not a number) is not a time of week; it is
    // ignored rather than folded into the model.
    void set_time_of_week(std::int64_t local_ns, double time_of_week_s) override {
        if (!(time_of_week_s >= 0.0 && time_of_week_s < 604800.0)) return;
        time_of_week_reference_local_ns_ = local_ns;
        time_of_week_reference_s_ = static_cast<std::int32_t>(time_of_week_s);
    }

    // Records the local time of a whole GPS second. A mark more than the reset gap after the
    // newest starts a new series; marks that are not positive or fall within half a second
    // of the newest are ignored.
    void add_time_mark(std::int64_t local_ns) {
        if (!marks_.empty() && local_ns > add(marks_.back(), reset_gap_ns_)) marks_.clear();
        if (local_ns <= 0) return;
        if (!marks_.empty() && local_ns <= add(marks_.back(), scale_ / 2)) return;
        marks_.push_back(local_ns);
        mark_added_ = true;
    }

    std::int64_t last_time_mark() const { return marks_.empty() ? 0 : marks_.back(); }

    void fit(std::int64_t now_ns) {
        const std::int64_t newest = last_time_mark();
        const bool stale = add(newest, reset_gap_ns_) < now_ns ||
                           add(last_fit_time_ns_, reset_gap_ns_) < now_ns;
        if (pending_ || (!mark_added_ && !stale)) return;
        busy_ = true;
        mark_added_ = false;
        if (stale) {
            rebase_stale(newest);
        } else {
            rebase(newest);
            if (marks_.full()) fit_marks();
            // Whole seconds move into n so that the published c0 stays in [0, 1).
            const double whole = std::floor(pending_changes_.c0 + model_.c0);
            pending_changes_.c0 -= whole;
            pending_changes_.n = add(pending_changes_.n, to_int64(whole));
        }
        pending_ = true;
        busy_ = false;
    }

    void apply_pending() {
        if (!busy_ && pending_) {
            if (week_reference_local_ns_ > 0) {
                const auto modelled = static_cast<std::uint16_t>(week(week_reference_local_ns_));
                const std::int64_t weeks =
                    static_cast<std::int64_t>(week_reference_) - static_cast<std::int64_t>(modelled);
                pending_changes_.week_known = true;
                pending_changes_.n = add(pending_changes_.n, weeks * 604800 * (1'000'000'000 / scale_));
                week_reference_local_ns_ = 0;
            }
            if (time_of_week_reference_local_ns_ > 0) {
                const std::int64_t modelled =
                    (to_gps_time(time_of_week_reference_local_ns_) % nanoseconds_per_week) /
                    1'000'000'000;
                pending_changes_.time_of_week_known = true;
                pending_changes_.n =
                    add(pending_changes_.n,
                        (time_of_week_reference_s_ - modelled) * (1'000'000'000 / scale_));
                time_of_week_reference_local_ns_ = 0;
            }
            publish();
        }
        if (clear_marks_requested_) {
            marks_.clear();
            clear_marks_requested_ = false;
        }
    }

    // Forgets marks, model, pending changes and references. The fit bookkeeping (last fit
    // time, a fit result waiting to be published) is kept.
    void reset() {
        marks_.clear();
        model_ = ClockModelTerms{};
        pending_changes_ = ClockModelTerms{};
        mark_added_ = false;
        week_reference_local_ns_ = 0;
        week_reference_ = 0;
        time_of_week_reference_local_ns_ = 0;
        time_of_week_reference_s_ = 0;
    }

    const ClockModelTerms& published() const { return model_; }
    // The owner adds its whole-second correction here before `fit`.
    ClockModelTerms& pending_changes() { return pending_changes_; }
    const RingBuffer<std::int64_t, MarkCount>& time_marks() const { return marks_; }
    bool result_pending() const { return pending_; }

private:
    using ClockFit = SquareRootInformationFilter<3, MarkCount>;

    // Stale model: re-base at the newest mark with the same offset there, no rate or
    // curvature, and nothing valid.
    void rebase_stale(std::int64_t newest) {
        const double x = seconds_since(newest, model_.t0);
        pending_changes_.t0 = subtract(newest, model_.t0);
        pending_changes_.c0 = model_.c1 * x + model_.c2 * x * x;
        pending_changes_.c1 = -model_.c1;
        pending_changes_.c2 = -model_.c2;
        pending_changes_.fit_valid = false;
        pending_changes_.time_of_week_known = false;
        pending_changes_.week_known = false;
        last_fit_time_ns_ = newest;
    }

    // Moves the origin to the newest mark; a fitted model stays the same function of time.
    void rebase(std::int64_t newest) {
        const std::int64_t shift = marks_.empty() ? 0 : subtract(newest, model_.t0);
        pending_changes_.t0 = shift;
        if (model_.fit_valid) {
            const double x = static_cast<double>(shift) / static_cast<double>(scale_);
            pending_changes_.c0 = model_.c1 * x + model_.c2 * x * x;
            pending_changes_.c1 = 2.0 * model_.c2 * x;
            pending_changes_.fit_valid = true;
        }
        pending_changes_.time_of_week_known |= model_.time_of_week_known;
        pending_changes_.week_known |= model_.week_known;
    }

    // Least-squares corrections of c0, c1 and c2 from the marks: each mark is a whole GPS
    // second, so its fractional offset relative to the newest one is known exactly.
    void fit_marks() {
        const std::int64_t origin = add(model_.t0, pending_changes_.t0);
        const double p0 = model_.c0 + pending_changes_.c0;
        const double p1 = model_.c1 + pending_changes_.c1;
        const double p2 = model_.c2 + pending_changes_.c2;

        ClockFit clock_fit;
        const VariableKey keys[3] = {VariableKey(VariableType::SolverParameter, 0, 0),
                                     VariableKey(VariableType::SolverParameter, 1, 0),
                                     VariableKey(VariableType::SolverParameter, 2, 0)};
        for (const VariableKey& key : keys) clock_fit.add_variable(key);
        clock_fit.set_row_count(MarkCount);
        const std::int64_t within_second = origin % scale_;
        const double fraction =
            within_second == 0 ? 0.0
                               : 1.0 - static_cast<double>(within_second) / static_cast<double>(scale_);
        for (std::size_t j = 0; j < marks_.size(); ++j) {
            const double tau = seconds_since(marks_.at(j), origin);
            const double measured = std::round(tau) - tau + fraction;
            const double predicted = p0 + tau * p1 + tau * tau * p2;
            clock_fit.column_entry(keys[0], j) = 1.0;
            clock_fit.column_entry(keys[1], j) = tau;
            clock_fit.column_entry(keys[2], j) = tau * tau;
            clock_fit.right_hand_side_entry(j) = measured - predicted;
        }
        clock_fit.solve();
        const auto a0 = clock_fit.get_estimate(keys[0]);
        const auto a1 = clock_fit.get_estimate(keys[1]);
        const auto a2 = clock_fit.get_estimate(keys[2]);
        // An unsolvable fit neither accepts nor rejects: the re-based model is published.
        if (!(a0.valid && a1.valid && a2.valid)) return;

        const double rate = model_.c1 + pending_changes_.c1 + a1.value;
        const double curvature = model_.c2 + pending_changes_.c2 + a2.value;
        const bool accepted = -rate_limit < rate && rate < rate_limit &&
                              -curvature_limit < curvature && curvature < curvature_limit;
        if (accepted) {
            pending_changes_.c0 += a0.value;
            pending_changes_.c1 += a1.value;
            pending_changes_.c2 += a2.value;
            pending_changes_.fit_valid = true;
            last_fit_time_ns_ = origin;
        } else {
            clear_marks_requested_ = true;
        }
        carry_whole_second(accepted);
    }

    // The measured fractions wrap at whole seconds; a jump of the fitted offset against the
    // direction of the rate is such a wrap and moves a whole second into n.
    void carry_whole_second(bool accepted) {
        if (!model_.fit_valid) {
            if (accepted) pending_changes_.n = add(pending_changes_.n, 1);
            return;
        }
        const double jump = pending_changes_.c0;
        if (model_.c1 > 0.0 && jump < -0.5) {
            pending_changes_.n = add(pending_changes_.n, 1);
        } else if (model_.c1 < 0.0 && jump > 0.5) {
            pending_changes_.n = add(pending_changes_.n, -1);
        }
    }

    void publish() {
        model_.t0 = add(model_.t0, pending_changes_.t0);
        model_.c0 += pending_changes_.c0;
        model_.c1 += pending_changes_.c1;
        model_.c2 += pending_changes_.c2;
        model_.n = add(model_.n, pending_changes_.n);
        model_.fit_valid = pending_changes_.fit_valid;
        model_.time_of_week_known = pending_changes_.time_of_week_known;
        model_.week_known = pending_changes_.week_known;
        pending_changes_ = ClockModelTerms{};
        pending_ = false;
    }

    // Nanosecond arithmetic saturates instead of overflowing: a wild local time gives a wild
    // but defined answer, never undefined behaviour.
    static std::int64_t add(std::int64_t a, std::int64_t b) {
        std::int64_t sum = 0;
        if (!__builtin_add_overflow(a, b, &sum)) return sum;
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }

    static std::int64_t subtract(std::int64_t a, std::int64_t b) {
        std::int64_t difference = 0;
        if (!__builtin_sub_overflow(a, b, &difference)) return difference;
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }

    static std::int64_t multiply(std::int64_t a, std::int64_t b) {
        std::int64_t product = 0;
        if (!__builtin_mul_overflow(a, b, &product)) return product;
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    }

    // Truncation toward zero, saturating; not-a-number becomes 0.
    static std::int64_t to_int64(double value) {
        if (!(value == value)) return 0;
        if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }

    double seconds_since(std::int64_t local_ns, std::int64_t origin_ns) const {
        return static_cast<double>(subtract(local_ns, origin_ns)) / static_cast<double>(scale_);
    }

    // trunc((fraction + whole) * scale) without forming the sum in double: at GPS-epoch
    // magnitudes (n ~ 1.4e9 s) a double resolves only about 256 ns.
    std::int64_t offset_ns(std::int64_t whole_s, double fraction_s) const {
        const double fraction_ns = fraction_s * static_cast<double>(scale_);
        const std::int64_t whole_ns = multiply(whole_s, scale_);
        const std::int64_t below = add(whole_ns, to_int64(std::floor(fraction_ns)));
        if (below >= 0) return below;
        return add(whole_ns, to_int64(std::ceil(fraction_ns)));
    }

    RingBuffer<std::int64_t, MarkCount> marks_;
    ClockModelTerms model_;
    ClockModelTerms pending_changes_;
    std::int64_t scale_ = 1'000'000'000;           // local-time units per model second
    std::int64_t reset_gap_ns_ = 10'000'000'000;  // marks or fits older than this are stale
    std::int64_t last_fit_time_ns_ = 0;
    bool busy_ = false;
    bool mark_added_ = false;
    bool pending_ = false;
    bool clear_marks_requested_ = false;
    std::int64_t week_reference_local_ns_ = 0;  // 0: no reference
    std::uint16_t week_reference_ = 0;
    std::int64_t time_of_week_reference_local_ns_ = 0;  // 0: no reference
    std::int32_t time_of_week_reference_s_ = 0;
};

extern template class QuadraticGpsClockModel<8>;

}  // namespace Navigation
