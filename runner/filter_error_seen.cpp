#include "runner/filter_error_seen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "runner/median_spread.h"

namespace runner {

namespace {

// Both receivers' solutions of one epoch are stamped alike; this much apart still counts.
constexpr double same_epoch_s = 0.002;

// One epoch: per axis, the mean and the difference of the two receivers' residuals, each over
// the filter's sigma there. An epoch only one receiver solved holds its residual as the mean,
// and no difference.
struct SharedResidual {
    double time_s = 0.0;
    NedVector mean{}, difference{};
};

std::optional<SharedResidual> shared(double t, const std::optional<AntennaResidual>& a,
                                     const std::optional<AntennaResidual>& b) {
    if (!a || !b) return std::nullopt;
    SharedResidual s{t, {}, {}};
    for (int i = 0; i < 3; ++i) {
        const double sigma = a->filter_sigma[i];
        if (!(sigma > 0.0) || !std::isfinite(sigma) || !std::isfinite(a->value[i]) ||
            !std::isfinite(b->value[i]))
            return std::nullopt;
        s.mean[i] = (a->value[i] + b->value[i]) / 2 / sigma;
        s.difference[i] = (a->value[i] - b->value[i]) / sigma;
    }
    return s;
}

// The solution of `series` stamped within same_epoch_s of `t`.
template <class Series>
const auto* at_epoch(const Series& series, double t) {
    const auto& s = series.samples;
    const auto it = std::lower_bound(s.begin(), s.end(), t - same_epoch_s,
                                     [](const auto& x, double key) { return x.first < key; });
    return it != s.end() && it->first <= t + same_epoch_s ? &*it : nullptr;
}

std::vector<SharedResidual> shared_positions(const ZEB_Data& in, const FilterAtAntenna& one,
                                             const FilterAtAntenna& two, double start_s,
                                             double stop_s) {
    using Flags = zeb::data_gnss::PosLlh::ValidFlags;
    constexpr std::uint16_t fixed = Flags::lat_lon | Flags::ellipsoid_height;
    std::vector<SharedResidual> epochs;
    for (const auto& [t, first] : in.gnss_pos_llh[0].samples) {
        if (t < start_s || t > stop_s || (first.valid_flags & fixed) != fixed) continue;
        const auto* second = at_epoch(in.gnss_pos_llh[1], t);
        if (second == nullptr || (second->second.valid_flags & fixed) != fixed) continue;
        if (auto s = shared(t, one.position(t, first), two.position(second->first, second->second)))
            epochs.push_back(*s);
    }
    return epochs;
}

// Receivers 1 and 2: whether their epochs are taken.
using Receivers = std::array<bool, 2>;
constexpr Receivers both_receivers = {true, true};

// The solutions of either receiver of `receivers` at epochs the other did not solve (one silent,
// or the two stamped apart): each its own residual. `solved` tells a solution that holds the
// kind, `residual(r, t, solution)` its residual against the filter at receiver r's antenna.
template <class Series, class Solved, class Residual>
std::vector<SharedResidual> lone_epochs(const std::array<const Series*, 2>& series,
                                        const Solved& solved, const Residual& residual,
                                        double start_s, double stop_s, Receivers receivers) {
    std::vector<SharedResidual> epochs;
    for (std::size_t r = 0; r < 2; ++r) {
        if (!receivers[r]) continue;
        for (const auto& [t, solution] : series[r]->samples) {
            if (t < start_s || t > stop_s || !solved(solution)) continue;
            const auto* other = at_epoch(*series[1 - r], t);
            if (other != nullptr && solved(other->second)) continue;
            const auto a = residual(r, t, solution);
            if (auto s = shared(t, a, a)) epochs.push_back(*s);
        }
    }
    std::sort(epochs.begin(), epochs.end(),
              [](const SharedResidual& x, const SharedResidual& y) { return x.time_s < y.time_s; });
    return epochs;
}

std::vector<SharedResidual> lone_positions(const ZEB_Data& in,
                                           const std::array<const FilterAtAntenna*, 2>& filters,
                                           double start_s, double stop_s,
                                           Receivers receivers = both_receivers) {
    return lone_epochs(
        std::array{&in.gnss_pos_llh[0], &in.gnss_pos_llh[1]},
        [](const auto& p) {
            using Flags = zeb::data_gnss::PosLlh::ValidFlags;
            constexpr std::uint16_t fixed = Flags::lat_lon | Flags::ellipsoid_height;
            return (p.valid_flags & fixed) == fixed;
        },
        [&](std::size_t r, double t, const auto& p) { return filters[r]->position(t, p); },
        start_s, stop_s, receivers);
}

std::vector<SharedResidual> lone_velocities(const ZEB_Data& in,
                                            const std::array<const FilterAtAntenna*, 2>& filters,
                                            double start_s, double stop_s,
                                            Receivers receivers = both_receivers) {
    return lone_epochs(
        std::array{&in.gnss_vel_ned[0], &in.gnss_vel_ned[1]},
        [](const auto& v) {
            return (v.valid_flags & zeb::data_gnss::VelNed::ValidFlags::velocity) != 0;
        },
        [&](std::size_t r, double t, const auto& v) { return filters[r]->velocity(t, v); },
        start_s, stop_s, receivers);
}

std::vector<SharedResidual> shared_velocities(const ZEB_Data& in, const FilterAtAntenna& one,
                                              const FilterAtAntenna& two, double start_s,
                                              double stop_s) {
    using Flags = zeb::data_gnss::VelNed::ValidFlags;
    std::vector<SharedResidual> epochs;
    for (const auto& [t, first] : in.gnss_vel_ned[0].samples) {
        if (t < start_s || t > stop_s || (first.valid_flags & Flags::velocity) == 0) continue;
        const auto* second = at_epoch(in.gnss_vel_ned[1], t);
        if (second == nullptr || (second->second.valid_flags & Flags::velocity) == 0) continue;
        if (auto s = shared(t, one.velocity(t, first), two.velocity(second->first, second->second)))
            epochs.push_back(*s);
    }
    return epochs;
}

// A variance taken robustly: the values beyond four of their spread (by the median) left out, a
// jump both receivers share among them, and the mean square of the rest, which wastes fewer of
// them than the median does.
struct Variance {
    double value = 0.0;
    std::size_t count = 0;
};

Variance trimmed_variance(std::vector<double> values) {
    if (values.empty()) return {};
    std::vector<double> sizes(values.size());
    std::transform(values.begin(), values.end(), sizes.begin(),
                   [](double x) { return std::fabs(x); });
    const double limit = 4.0 * spread_of(sizes);
    Variance v;
    for (double x : values) {
        if (std::fabs(x) > limit) continue;
        v.value += x * x;
        ++v.count;
    }
    if (v.count > 0) v.value /= static_cast<double>(v.count);
    return v;
}

// The filter's error variance over its sigma squared on axes [first, last] of the epochs in
// [from, to), with the standard error of that estimate: each variance of n normal values is
// known to within sqrt(2 / n) of itself.
struct ErrorEstimate {
    double ratio_squared = 0.0;
    double standard_error = 0.0;

    // Beyond `limit` or within it by more than `sigmas` standard errors; nothing where the
    // receivers' noise hides the filter's error.
    // An estimate below zero is the receivers' noise, not a filter better than its sigma.
    std::optional<bool> beyond(double limit, double sigmas) const {
        if (ratio_squared - sigmas * standard_error > limit * limit) return true;
        if (std::max(0.0, ratio_squared) + sigmas * standard_error < limit * limit) return false;
        return std::nullopt;
    }
};

ErrorEstimate estimate(const std::vector<SharedResidual>& epochs, std::size_t from, std::size_t to,
                       int first, int last) {
    std::vector<double> sums, differences;
    for (std::size_t k = from; k < to; ++k) {
        for (int i = first; i <= last; ++i) {
            sums.push_back(2 * epochs[k].mean[i]);
            differences.push_back(epochs[k].difference[i]);
        }
    }
    const Variance sum = trimmed_variance(std::move(sums));
    const Variance difference = trimmed_variance(std::move(differences));
    if (sum.count < 2 || difference.count < 2) return {0.0, INFINITY};
    const double sum_error = sum.value * std::sqrt(2.0 / static_cast<double>(sum.count));
    const double difference_error =
        difference.value * std::sqrt(2.0 / static_cast<double>(difference.count));
    return {(sum.value - difference.value) / 4.0, std::hypot(sum_error, difference_error) / 4.0};
}

// How sure an estimate must be to decide: one and a half standard errors. One gave back
// `brantel_dev`'s velocities 11 % beyond three sigma where the receivers scatter twice their
// claims on the condition matrix's drive (its velocity sigma a quarter of their noise); two left
// a third of the windows of a filter at its sigma behind receivers twice as noisy undecided.
constexpr double sure_sigmas = 1.5;

// What an epoch no window is sure about is taken for: flagged, within (a group resting on honest
// raw observations, nothing in it leaning on the solutions' claims), or judged by the error its
// window shares (a group resting on them but for a start that leaned on the claims).
enum class Unsure { flagged, within, by_common_error };

struct AxisGroup {
    int first, last;
};

// The epochs [from, to) within half `width_s` of `t`.
struct EpochSpan {
    std::size_t from = 0, to = 0;
};

EpochSpan epochs_about(const std::vector<SharedResidual>& epochs, double t, double width_s) {
    const auto by_time = [](const SharedResidual& e, double key) { return e.time_s < key; };
    const auto from = std::lower_bound(epochs.begin(), epochs.end(), t - width_s / 2, by_time);
    const auto to = std::upper_bound(epochs.begin(), epochs.end(), t + width_s / 2,
                                     [](double key, const SharedResidual& e) {
                                         return key < e.time_s;
                                     });
    return {static_cast<std::size_t>(from - epochs.begin()),
            static_cast<std::size_t>(to - epochs.begin())};
}

std::optional<bool> sure_verdict(const std::vector<SharedResidual>& epochs, EpochSpan span,
                                 const AxisGroup& g) {
    if (span.to - span.from < least_epochs_in_window) return std::nullopt;
    return estimate(epochs, span.from, span.to, g.first, g.last)
        .beyond(filter_error_ratio_limit, sure_sigmas);
}

// A window's verdict about an epoch.
using WindowVerdict = std::optional<bool> (*)(const std::vector<SharedResidual>&, EpochSpan,
                                              const AxisGroup&);

// A longer window's verdicts, taken about the points of a grid an eighth of its width apart
// (each epoch gets its nearest): a 20-Hz receiver's thousands of epochs would otherwise each
// estimate nearly the same span again.
class LongerWindow {
  public:
    LongerWindow(const std::vector<SharedResidual>& epochs, const AxisGroup& g, double width_s,
                 WindowVerdict verdict = sure_verdict)
        : epochs_(epochs), group_(g), width_s_(width_s), verdict_(verdict) {}

    std::optional<bool> at(double t) {
        const double step_s = width_s_ / 8;
        const long point = std::lround(t / step_s);
        const auto known = verdicts_.find(point);
        if (known != verdicts_.end()) return known->second;
        const std::optional<bool> v =
            verdict_(epochs_, epochs_about(epochs_, point * step_s, width_s_), group_);
        verdicts_.emplace(point, v);
        return v;
    }

  private:
    const std::vector<SharedResidual>& epochs_;
    AxisGroup group_;
    double width_s_;
    WindowVerdict verdict_;
    std::map<long, std::optional<bool>> verdicts_;
};

// The mean of values taken robustly (those beyond four of their spread about the median left
// out, as for trimmed_variance), with its standard error.
struct Mean {
    double value = 0.0;
    double standard_error = INFINITY;
};

Mean trimmed_mean(std::vector<double> values) {
    if (values.size() < 2) return {};
    std::vector<double> sorted = values;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const double median = *middle;
    for (double& x : sorted) x = std::fabs(x - median);
    const double limit = 4.0 * spread_of(sorted);
    double sum = 0.0, square_sum = 0.0;
    std::size_t n = 0;
    for (double x : values) {
        if (std::fabs(x - median) > limit) continue;
        sum += x;
        square_sum += x * x;
        ++n;
    }
    if (n < 2) return {};
    const double mean = sum / static_cast<double>(n);
    const double variance =
        std::max(0.0, (square_sum - sum * mean) / static_cast<double>(n - 1));
    return {mean, std::sqrt(variance / static_cast<double>(n))};
}

// The filter's error that the window's epochs share, on each axis of the group: the mean of the
// receivers' residuals, whose noises average out over the window far sooner than their
// spread tells the filter's error from them. Beyond where it lies surely beyond
// common_error_limit on some axis, within where surely within it on every axis.
std::optional<bool> common_error_verdict(const std::vector<SharedResidual>& epochs,
                                         EpochSpan span, const AxisGroup& g) {
    if (span.to - span.from < least_epochs_in_window) return std::nullopt;
    bool all_within = true;
    for (int i = g.first; i <= g.last; ++i) {
        std::vector<double> means;
        for (std::size_t k = span.from; k < span.to; ++k) means.push_back(epochs[k].mean[i]);
        const Mean m = trimmed_mean(std::move(means));
        const double size = std::fabs(m.value);
        if (size - sure_sigmas * m.standard_error > common_error_limit) return true;
        if (!(size + sure_sigmas * m.standard_error < common_error_limit)) all_within = false;
    }
    return all_within ? std::optional<bool>(false) : std::nullopt;
}

// The whole run's verdict: sure beyond only. A filter within its sigmas over the run may still
// have left them for a stretch (a start, a turn with its heading off) that no window can see
// through the receivers' noise.
std::optional<bool> whole_run_verdict(const std::vector<SharedResidual>& epochs,
                                      const AxisGroup& g) {
    const std::optional<bool> v = sure_verdict(epochs, {0, epochs.size()}, g);
    return v.value_or(false) ? v : std::nullopt;
}

// Within where the first of `windows` about `t` sure of the error its epochs share is sure it lies
// within; nothing otherwise. It only gives back: a mean sure beyond its limit holds a bias near
// it as often as one that spoils the outputs (the limit leaves an honest sigma beside it), and
// what the spread could not tell stays flagged as before. A shorter window sure beyond is not
// diluted by a longer one.
std::optional<bool> within_by_common_error(std::vector<LongerWindow>& windows, double t) {
    for (LongerWindow& window : windows)
        if (const std::optional<bool> v = window.at(t)) return *v ? std::nullopt : v;
    return std::nullopt;
}

// An epoch's verdict, and whether it came of the raw observations its group rests on rather than
// of the receivers' spread.
struct Verdict {
    std::optional<bool> beyond;
    bool on_raw = false;
};

// Per epoch, beyond filter_error_ratio_limit or not: the window about it where it is sure, else
// the first longer window about it that is, else beyond where the whole run is sure of that;
// where none is sure (the receivers' noise hides the filter's error), as `unsure` says; nothing
// where too few epochs lie about it. A longer window that reads beyond decides too: it holds a
// stretch off its sigmas that the short window's noise hid, and a window longer still must not
// dilute it. Beyond in any of the groups is beyond.
std::vector<Verdict> verdicts(const std::vector<SharedResidual>& epochs,
                              const std::vector<AxisGroup>& groups, Unsure unsure) {
    std::vector<std::optional<bool>> whole_run;
    std::vector<std::vector<LongerWindow>> longer(groups.size());
    std::vector<std::vector<LongerWindow>> common(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        whole_run.push_back(whole_run_verdict(epochs, groups[g]));
        for (double width_s : longer_filter_error_windows_s)
            longer[g].emplace_back(epochs, groups[g], width_s);
        for (double width_s : common_error_windows_s)
            common[g].emplace_back(epochs, groups[g], width_s, common_error_verdict);
    }
    std::vector<Verdict> beyond(epochs.size());
    for (std::size_t j = 0; j < epochs.size(); ++j) {
        const double t = epochs[j].time_s;
        const EpochSpan window = epochs_about(epochs, t, filter_error_window_s);
        if (window.to - window.from < least_epochs_in_window) continue;
        bool any_beyond = false, all_decided = true, on_raw = false;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::optional<bool> v = sure_verdict(epochs, window, groups[g]);
            for (std::size_t k = 0; !v && k < longer[g].size(); ++k) v = longer[g][k].at(t);
            if (!v) v = whole_run[g];
            const bool by_spread = v.has_value();
            if (!v && unsure == Unsure::within) v = false;
            if (!v && unsure == Unsure::by_common_error) v = within_by_common_error(common[g], t);
            if (!v) all_decided = false;
            on_raw = on_raw || (!by_spread && v.has_value());
            any_beyond = any_beyond || v.value_or(false);
        }
        if (any_beyond || all_decided) beyond[j] = {any_beyond, on_raw && !any_beyond};
    }
    return beyond;
}

// Per lone epoch, within where the error its window shares is surely within; nothing otherwise.
// No spread tells the filter's error from one receiver's noise, so the shared error decides for
// velocities too: an unsure one is not taken as within.
std::vector<std::optional<bool>> lone_verdicts(const std::vector<SharedResidual>& epochs,
                                               const AxisGroup& g) {
    std::vector<LongerWindow> windows;
    for (double width_s : common_error_windows_s)
        windows.emplace_back(epochs, g, width_s, common_error_verdict);
    std::vector<std::optional<bool>> beyond(epochs.size());
    for (std::size_t j = 0; j < epochs.size(); ++j)
        beyond[j] = within_by_common_error(windows, epochs[j].time_s);
    return beyond;
}

// The row of `seen` stamped within same_epoch_s of `t`, added in its place if there is none.
FilterErrorAt& at_row(std::vector<FilterErrorAt>& seen, double t) {
    const auto it =
        std::lower_bound(seen.begin(), seen.end(), t - same_epoch_s,
                         [](const FilterErrorAt& x, double key) { return x.time_s < key; });
    if (it != seen.end() && it->time_s <= t + same_epoch_s) return *it;
    return *seen.insert(it, {t, std::nullopt, std::nullopt, false, false, t});
}

// Every valid solution's time, of either receiver, positions and velocities, in order.
std::vector<double> solution_times(const ZEB_Data& in, double start_s, double stop_s) {
    using PosFlags = zeb::data_gnss::PosLlh::ValidFlags;
    constexpr std::uint16_t fixed = PosFlags::lat_lon | PosFlags::ellipsoid_height;
    std::vector<double> times;
    for (std::size_t r = 0; r < 2; ++r) {
        for (const auto& [t, p] : in.gnss_pos_llh[r].samples)
            if (t >= start_s && t <= stop_s && (p.valid_flags & fixed) == fixed) times.push_back(t);
        for (const auto& [t, v] : in.gnss_vel_ned[r].samples)
            if (t >= start_s && t <= stop_s &&
                (v.valid_flags & zeb::data_gnss::VelNed::ValidFlags::velocity) != 0)
                times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Whether the first epoch the receivers solved from `until_s` on (both, or one where the other
// is silent) sees the filter within silence_exit_limit of its sigmas on every axis; a silence to
// the span's stop has no such epoch and leaves it as it was, one the receivers never ended leaves
// it unseen.
bool within_after_silence(const std::vector<SharedResidual>& epochs, double until_s,
                          double stop_s) {
    const auto first = std::lower_bound(
        epochs.begin(), epochs.end(), until_s - same_epoch_s,
        [](const SharedResidual& e, double key) { return e.time_s < key; });
    if (first == epochs.end()) return until_s >= stop_s;
    return std::all_of(first->mean.begin(), first->mean.end(),
                       [](double x) { return std::fabs(x) <= silence_exit_limit; });
}

// The epochs of both receivers and those of one alone, in time order.
std::vector<SharedResidual> every_epoch(std::vector<SharedResidual> both,
                                        const std::vector<SharedResidual>& lone) {
    both.insert(both.end(), lone.begin(), lone.end());
    std::sort(both.begin(), both.end(),
              [](const SharedResidual& x, const SharedResidual& y) { return x.time_s < y.time_s; });
    return both;
}

// A row at the last solution before each silence of both receivers longer than a 1-Hz receiver's
// gap with a margin, where no epoch of both may lie (a receiver never heard): the outputs in the
// silence are read from there (FilterErrorAt::silent_until_s).
void add_silence_starts(std::vector<FilterErrorAt>& seen, const std::vector<double>& solutions,
                        double stop_s) {
    constexpr double longest_gap_s = 1.5;
    for (std::size_t k = 0; k < solutions.size(); ++k) {
        const double next_s = k + 1 < solutions.size() ? solutions[k + 1] : stop_s;
        if (next_s - solutions[k] > longest_gap_s) at_row(seen, solutions[k]);
    }
}

// Each row's silent_until_s, the next solution after it or the span's stop, and what the first
// epoch after that saw. Those epochs are held against the outputs whether flagged valid or not:
// a filter that left full navigation in the silence, or an output a pass flagged, still carries
// the error the silence left, and a filter that no longer vouches for its output must not hide
// it.
void mark_silences(std::vector<FilterErrorAt>& seen, const std::vector<double>& solutions,
                   const std::array<const FilterAtAntenna*, 2>& filters, const ZEB_Data& in,
                   double start_s, double stop_s) {
    add_silence_starts(seen, solutions, stop_s);
    const std::vector<SharedResidual> positions =
        every_epoch(shared_positions(in, *filters[0], *filters[1], start_s, stop_s),
                    lone_positions(in, filters, start_s, stop_s));
    const std::vector<SharedResidual> velocities =
        every_epoch(shared_velocities(in, *filters[0], *filters[1], start_s, stop_s),
                    lone_velocities(in, filters, start_s, stop_s));
    for (FilterErrorAt& row : seen) {
        const auto next =
            std::upper_bound(solutions.begin(), solutions.end(), row.time_s + same_epoch_s);
        row.silent_until_s = next == solutions.end() ? stop_s : *next;
        row.positions_within_after_silence =
            within_after_silence(positions, row.silent_until_s, stop_s);
        row.velocities_within_after_silence =
            within_after_silence(velocities, row.silent_until_s, stop_s);
    }
}

// Each lone epoch's verdict into its row of `seen`, in the group `verdict` names, as one of the raw
// observations (`on_raw`): only they let one receiver's residuals judge.
void judge_lone_epochs(std::vector<FilterErrorAt>& seen, const std::vector<SharedResidual>& lone,
                       std::optional<bool> FilterErrorAt::*verdict, bool FilterErrorAt::*on_raw) {
    const std::vector<std::optional<bool>> beyond = lone_verdicts(lone, {0, 2});
    for (std::size_t j = 0; j < lone.size(); ++j) {
        FilterErrorAt& row = at_row(seen, lone[j].time_s);
        row.*verdict = beyond[j];
        row.*on_raw = beyond[j].has_value();
    }
}

}  // namespace

std::vector<FilterErrorAt> filter_error_seen(const ZEB_Data& in, const ZEB_Data& out,
                                             double start_s, double stop_s,
                                             const std::array<NedVector, 2>& antennas_m,
                                             double position_sigmas, Resting resting) {
    // The outputs before each epoch: one that took the epoch's solutions in would share their
    // noise and hide its own error.
    const FilterAtAntenna one(out, antennas_m[0], position_sigmas, Pairing::before);
    const FilterAtAntenna two(out, antennas_m[1], position_sigmas, Pairing::before);
    const std::vector<SharedResidual> positions = shared_positions(in, one, two, start_s, stop_s);
    const std::vector<SharedResidual> velocities = shared_velocities(in, one, two, start_s, stop_s);
    const Unsure unsure_positions =
        resting.positions_on_raw ? Unsure::by_common_error : Unsure::flagged;
    const Unsure unsure_velocities = resting.velocities_on_raw ? Unsure::within : Unsure::flagged;
    const std::vector<Verdict> position_verdicts = verdicts(positions, {{0, 2}}, unsure_positions);
    const std::vector<Verdict> velocity_verdicts =
        verdicts(velocities, {{0, 2}}, unsure_velocities);
    std::vector<FilterErrorAt> seen;
    for (std::size_t j = 0; j < positions.size(); ++j)
        seen.push_back({positions[j].time_s, position_verdicts[j].beyond, std::nullopt,
                        position_verdicts[j].on_raw, false, positions[j].time_s});
    for (std::size_t j = 0; j < velocities.size(); ++j) {
        FilterErrorAt& row = at_row(seen, velocities[j].time_s);
        row.velocities_beyond = velocity_verdicts[j].beyond;
        row.velocities_on_raw = velocity_verdicts[j].on_raw;
    }
    // Where one receiver is silent, no spread tells the filter's error from the other's noise;
    // a group resting on raw observations is still told by the error its residuals share.
    const auto alone = [&](bool both, bool Resting::Alone::*group) {
        return Receivers{both || resting.alone[0].*group, both || resting.alone[1].*group};
    };
    const Receivers positions_alone =
        alone(resting.positions_on_raw, &Resting::Alone::positions_on_raw);
    const Receivers velocities_alone =
        alone(resting.velocities_on_raw, &Resting::Alone::velocities_on_raw);
    if (positions_alone[0] || positions_alone[1])
        judge_lone_epochs(seen, lone_positions(in, {&one, &two}, start_s, stop_s, positions_alone),
                          &FilterErrorAt::positions_beyond, &FilterErrorAt::positions_on_raw);
    if (velocities_alone[0] || velocities_alone[1])
        judge_lone_epochs(seen,
                          lone_velocities(in, {&one, &two}, start_s, stop_s, velocities_alone),
                          &FilterErrorAt::velocities_beyond, &FilterErrorAt::velocities_on_raw);
    const FilterAtAntenna one_flagged_too(out, antennas_m[0], position_sigmas,
                                          Pairing::before_flagged_too);
    const FilterAtAntenna two_flagged_too(out, antennas_m[1], position_sigmas,
                                          Pairing::before_flagged_too);
    mark_silences(seen, solution_times(in, start_s, stop_s), {&one_flagged_too, &two_flagged_too},
                  in, start_s, stop_s);
    return seen;
}

}  // namespace runner
