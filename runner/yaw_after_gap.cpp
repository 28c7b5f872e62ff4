#include "runner/yaw_after_gap.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "runner/gap_yaw_jump.h"
#include "runner/wrapped_angle.h"

namespace runner {

namespace {

// Outputs further apart than this around an epoch give no yaw there.
constexpr double output_spacing_s = 0.5;

struct YawAt {
    double yaw_rad = 0.0;
    double rate_rad_s = 0.0;
};

// The filter's yaw at `t_s`, between its valid outputs either side, and its rate there.
std::optional<YawAt> filter_yaw_at(const ZEB_Data& out, double t_s) {
    const auto& s = out.filter_euler_angles.samples;
    const auto it = std::lower_bound(s.begin(), s.end(), t_s,
                                     [](const auto& x, double key) { return x.first < key; });
    if (it == s.begin() || it == s.end()) return std::nullopt;
    const auto& [t1, a1] = *it;
    const auto& [t0, a0] = *(it - 1);
    if (a0.valid_flags == 0 || a1.valid_flags == 0 || !(t1 - t0 <= output_spacing_s) || !(t1 > t0))
        return std::nullopt;
    const double turn = wrapped_rad(static_cast<double>(a1.yaw) - static_cast<double>(a0.yaw));
    const double f = (t_s - t0) / (t1 - t0);
    return YawAt{static_cast<double>(a0.yaw) + f * turn, turn / (t1 - t0)};
}

// An offset on each side and one slope on the turn rate, weighted by the epochs' variances.
struct SideSums {
    double weight = 0, rate = 0, value = 0;
    void add(double w, double r, double y) {
        weight += w;
        rate += w * r;
        value += w * y;
    }
};

// How many of its own sigmas a change lies off; none where it was not judged.
double sigmas_off(const std::optional<YawChange>& change) {
    return change ? std::fabs(change->change_rad) / change->sigma_rad : 0.0;
}

// The epochs of the last `span_s` spent at speed: a stand, or a crawl, between two epochs counts
// for one receiver period at most (a vehicle that drove on a moment before the gap would
// otherwise leave the reference those few epochs).
std::vector<CourseLessYaw> last_driven(std::vector<CourseLessYaw> epochs, double span_s) {
    constexpr double longest_period_s = 1.0;
    if (epochs.empty()) return epochs;
    double driven_s = 0.0;
    std::size_t first = epochs.size() - 1;
    for (; first > 0; --first) {
        const double step_s =
            std::min(epochs[first].time_s - epochs[first - 1].time_s, longest_period_s);
        if (driven_s + step_s > span_s) break;
        driven_s += step_s;
    }
    epochs.erase(epochs.begin(), epochs.begin() + static_cast<std::ptrdiff_t>(first));
    return epochs;
}

// The epochs of the two minutes before the gap within a minute of the last: the reference
// wherever they are ten or more.
std::vector<CourseLessYaw> just_before(const std::vector<CourseLessYaw>& before,
                                       double gap_from_s) {
    constexpr double reach_s = 120.0;
    std::vector<CourseLessYaw> recent;
    if (before.empty()) return recent;
    const double first_s =
        std::max(gap_from_s - reach_s, before.back().time_s - yaw_reference_span_s);
    std::copy_if(before.begin(), before.end(), std::back_inserter(recent),
                 [first_s](const CourseLessYaw& e) { return e.time_s >= first_s; });
    return recent;
}

}  // namespace

std::vector<CourseLessYaw> course_less_yaw(const ZEB_Data& in, const ZEB_Data& out, double from_s,
                                           double to_s, const std::array<double, 3>& antenna_m) {
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    std::vector<CourseLessYaw> epochs;
    for (const auto& [t, v] : in.gnss_vel_ned[0].samples) {
        if (t < from_s || (v.valid_flags & VelFlags::velocity) == 0) continue;
        if (t > to_s) break;
        const std::optional<YawAt> yaw = filter_yaw_at(out, t);
        if (!yaw) continue;
        // The antenna's velocity about the IMU in the turn, its arm turned by the yaw.
        const double c = std::cos(yaw->yaw_rad), s = std::sin(yaw->yaw_rad);
        const double arm_n = c * antenna_m[0] - s * antenna_m[1];
        const double arm_e = s * antenna_m[0] + c * antenna_m[1];
        const double north = v.v.x + yaw->rate_rad_s * arm_e;
        const double east = v.v.y - yaw->rate_rad_s * arm_n;
        const double speed = std::hypot(north, east);
        if (!(speed >= course_speed_m_s)) continue;
        const double accuracy =
            v.speed_accuracy > 0.0f ? v.speed_accuracy : unclaimed_speed_accuracy_m_s;
        epochs.push_back({t, wrapped_rad(std::atan2(east, north) - yaw->yaw_rad),
                          (accuracy / speed) * (accuracy / speed), yaw->rate_rad_s});
    }
    return epochs;
}

std::optional<YawChange> yaw_change(const std::vector<CourseLessYaw>& before,
                                    const std::vector<CourseLessYaw>& after) {
    if (before.size() < static_cast<std::size_t>(least_epochs_each_side) ||
        after.size() < static_cast<std::size_t>(least_epochs_each_side))
        return std::nullopt;
    const double reference = before.front().value_rad;
    const auto value = [reference](const CourseLessYaw& e) {
        return wrapped_rad(e.value_rad - reference);
    };
    SideSums b, a;
    double rate_square = 0, rate_value = 0;
    for (const auto* side : {&before, &after}) {
        SideSums& sums = side == &before ? b : a;
        for (const CourseLessYaw& e : *side) {
            const double w = 1.0 / e.variance_rad2;
            sums.add(w, e.rate_rad_s, value(e));
            rate_square += w * e.rate_rad_s * e.rate_rad_s;
            rate_value += w * e.rate_rad_s * value(e);
        }
    }
    // The rate's spread about each side's mean: without one (straights), no slope.
    const double spread = rate_square - b.rate * b.rate / b.weight - a.rate * a.rate / a.weight;
    const double slope =
        spread > 1e-9 * rate_square && spread > 0.0
            ? (rate_value - b.rate * b.value / b.weight - a.rate * a.value / a.weight) / spread
            : 0.0;
    const double offset_before = (b.value - b.rate * slope) / b.weight;
    const double offset_after = (a.value - a.rate * slope) / a.weight;
    const double mean_rate_step = a.rate / a.weight - b.rate / b.weight;
    double variance = 1.0 / a.weight + 1.0 / b.weight;
    if (slope != 0.0) variance += mean_rate_step * mean_rate_step / spread;
    // Receivers that scatter more than they claim widen the change's sigma as much.
    double misfit = 0;
    for (const auto* side : {&before, &after}) {
        const double offset = side == &before ? offset_before : offset_after;
        for (const CourseLessYaw& e : *side) {
            const double r = value(e) - offset - slope * e.rate_rad_s;
            misfit += r * r / e.variance_rad2;
        }
    }
    const double freedom = static_cast<double>(before.size() + after.size()) - 3.0;
    variance *= std::max(1.0, misfit / freedom);
    return YawChange{offset_after - offset_before, std::sqrt(variance)};
}

bool yaw_as_before(const YawChange& change, double filter_yaw_sigma_rad) {
    constexpr double sigmas = 3.0;
    return std::fabs(change.change_rad) <=
           sigmas * std::hypot(change.sigma_rad, filter_yaw_sigma_rad);
}

std::vector<YawOffSpan> yaw_off_after_gap(const ZEB_Data& in, const ZEB_Data& out,
                                          const SensorGap& gap, double back_s, double until_s,
                                          const std::array<double, 3>& antenna_m,
                                          bool held_until_confirmed) {
    // Where the vehicle drove too little in the two minutes before the gap, the reference
    // reaches back past the stand, however long: standing, the vehicle turns neither its course
    // nor its mounting, and the yaw's drift there grows the filter's yaw sigma that the judgement
    // after the gap counts (a gap after a stand of 2.5 minutes left the yaw 0.35-0.93 deg off at
    // 0.09-0.13 deg, unjudged for want of epochs at speed in the two minutes before it). Not
    // further where those two minutes suffice: a yaw off within its sigma a minute further back
    // shows a yaw off after the gap as before it.
    const std::vector<CourseLessYaw> driven =
        course_less_yaw(in, out, -std::numeric_limits<double>::infinity(), gap.from_s, antenna_m);
    std::vector<CourseLessYaw> before = just_before(driven, gap.from_s);
    const bool drove_before_the_gap =
        before.size() >= static_cast<std::size_t>(least_epochs_each_side);
    if (!drove_before_the_gap) before = last_driven(driven, yaw_reference_span_s);
    // The yaw before the gap was off by up to its own sigma there: the reference holds that too
    // (a yaw 0.95 deg off at 0.96 deg a minute before the gap showed the right yaw after it
    // 0.91 deg from it).
    // Weighted as the epochs are in the reference's offset.
    double weight = 0.0, variance = 0.0;
    for (const CourseLessYaw& e : before) {
        const double sigma = yaw_sigma_after(out, e.time_s).value_or(0.0);
        weight += 1.0 / e.variance_rad2;
        variance += sigma * sigma / e.variance_rad2;
    }
    const double reference_sigma_rad = weight > 0.0 ? std::sqrt(variance / weight) : 0.0;
    const std::vector<CourseLessYaw> after = course_less_yaw(in, out, gap.to_s, until_s, antenna_m);
    std::vector<YawOffSpan> spans;
    // Held from the comeback until the course confirms the yaw, where the reference can judge it.
    // Only where the vehicle drove in the minutes before the gap: one that stood there may stand
    // on after the comeback, where nothing ever confirms the yaw (0081: a gap inside a stand to
    // the drive's end; held, 4,882 right outputs of the dual antenna and 30,634 of SARNEX's went
    // with it).
    bool off = held_until_confirmed && drove_before_the_gap && until_s > back_s;
    if (off) spans.push_back({back_s, until_s, std::nullopt});
    bool judged = false;
    std::size_t first = 0;
    for (std::size_t k = 0; k < after.size(); ++k) {
        const double t_s = after[k].time_s;
        while (after[first].time_s < t_s - yaw_span_s) ++first;
        if (t_s < back_s) continue;
        const std::vector<CourseLessYaw> window(after.begin() + static_cast<std::ptrdiff_t>(first),
                                                after.begin() + static_cast<std::ptrdiff_t>(k + 1));
        const std::optional<YawChange> change = yaw_change(before, window);
        const std::optional<double> sigma = yaw_sigma_after(out, t_s);
        if (!change || !sigma) continue;
        const bool as_before = yaw_as_before(*change, std::hypot(*sigma, reference_sigma_rad));
        if (!as_before && !off) spans.push_back({judged ? t_s : back_s, until_s, *change});
        const bool at_once = !judged && t_s - back_s <= judged_at_once_s;
        judged = true;
        if (!as_before && sigmas_off(*change) > sigmas_off(spans.back().worst))
            spans.back().worst = *change;
        if (as_before && off && at_once) spans.pop_back();
        if (as_before && off && !at_once) spans.back().to_s = t_s;
        off = !as_before;
    }
    return spans;
}

}  // namespace runner
