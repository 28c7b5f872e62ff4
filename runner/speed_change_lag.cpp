#include "runner/speed_change_lag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "runner/imu_axis_integral.h"
#include "runner/motion_time_check.h"
#include "runner/receiver_epoch_pairs.h"
#include "sim/navigation/geodesy.h"

namespace runner {

namespace {

// A pair of receiver epochs at speed: the specific force along the track between them, the
// speed's change and the pull of gravity down the grade (the IMU's accelerometers feel both).
struct SpeedPair {
    double t0_s, t1_s;
    double along_force_m_s2;
};

double speed_m_s(const zeb::data_gnss::VelNed& v) { return std::hypot(v.v[0], v.v[1], v.v[2]); }

std::vector<SpeedPair> speed_pairs(const ZEB_Data& in, std::size_t receiver, double from_s,
                                   double to_s) {
    std::vector<SpeedPair> pairs;
    for_each_moving_pair(in.gnss_vel_ned[receiver].samples, from_s, to_s, least_speed_m_s,
                         [&](double t0, const zeb::data_gnss::VelNed& a, double t1,
                             const zeb::data_gnss::VelNed& b) {
                             // Climbing, the down velocity is negative and gravity pulls back along
                             // the track.
                             const double climb =
                                 -0.5 * (a.v[2] / speed_m_s(a) + b.v[2] / speed_m_s(b));
                             pairs.push_back({t0, t1,
                                              (speed_m_s(b) - speed_m_s(a)) / (t1 - t0) +
                                                  Navigation::standard_gravity_m_per_s2 * climb});
                         });
    return pairs;
}

// The IMU's forward axis is not known (an IMU turned in the vehicle, a mounting not given), so
// the force along the track is fitted by both horizontal axes of the IMU's, with an offset for
// the accelerometers' biases and a mounting tilted in pitch.
constexpr std::size_t force_terms = 3;
using ForceRow = std::array<double, force_terms>;

struct AxisForces {
    ImuAxisIntegral x, y;
};

struct ForceFit {
    double residual = 0.0;
    double explained = 0.0;
};

std::optional<ForceRow> force_coefficients(std::array<ForceRow, force_terms> normal,
                                           ForceRow moment) {
    for (std::size_t k = 0; k < force_terms; ++k) {
        const double pivot = normal[k][k];
        if (!(std::fabs(pivot) > 1e-12)) return std::nullopt;
        for (std::size_t j = 0; j < force_terms; ++j) normal[k][j] /= pivot;
        moment[k] /= pivot;
        for (std::size_t i = 0; i < force_terms; ++i) {
            if (i == k) continue;
            const double factor = normal[i][k];
            for (std::size_t j = 0; j < force_terms; ++j) normal[i][j] -= factor * normal[k][j];
            moment[i] -= factor * moment[k];
        }
    }
    return moment;
}

std::optional<ForceFit> force_fit_at(const std::vector<SpeedPair>& pairs, const AxisForces& f,
                                     double lag_s) {
    std::array<ForceRow, force_terms> normal{};
    ForceRow moment{};
    double squares = 0.0, sum = 0.0;
    for (const SpeedPair& p : pairs) {
        const double a = p.t0_s + lag_s, b = p.t1_s + lag_s;
        const ForceRow x{1.0, f.x.mean_over(a, b), f.y.mean_over(a, b)};
        for (std::size_t i = 0; i < force_terms; ++i) {
            moment[i] += x[i] * p.along_force_m_s2;
            for (std::size_t j = 0; j < force_terms; ++j) normal[i][j] += x[i] * x[j];
        }
        squares += p.along_force_m_s2 * p.along_force_m_s2;
        sum += p.along_force_m_s2;
    }
    const std::optional<ForceRow> c = force_coefficients(normal, moment);
    if (!c || pairs.size() <= force_terms) return std::nullopt;
    double fitted = 0.0;
    for (std::size_t i = 0; i < force_terms; ++i) fitted += (*c)[i] * moment[i];
    const double about_mean = sum * sum / static_cast<double>(pairs.size());
    ForceFit fit;
    fit.residual = std::max(0.0, squares - fitted);
    if (squares - about_mean > 0.0) fit.explained = (fitted - about_mean) / (squares - about_mean);
    return fit;
}

double force_residual_at(const std::vector<SpeedPair>& pairs, const AxisForces& f, double lag_s) {
    const std::optional<ForceFit> fit = force_fit_at(pairs, f, lag_s);
    return fit ? fit->residual : HUGE_VAL;
}

// Every 20 ms across the band, every 5 ms about the best of them, then the parabola through the
// best and its neighbours: the speed changes over seconds, so the residual has one minimum
// within the band.
double least_residual_lag(const std::function<double(double)>& residual) {
    constexpr double coarse_step_s = 0.02, fine_step_s = 0.005;
    double best_s = 0.0, best = HUGE_VAL;
    for (double l = -largest_lag_s; l <= largest_lag_s + 1e-9; l += coarse_step_s)
        if (const double r = residual(l); r < best) {
            best = r;
            best_s = l;
        }
    const double coarse_best_s = best_s;
    for (double l = coarse_best_s - coarse_step_s; l <= coarse_best_s + coarse_step_s + 1e-9;
         l += fine_step_s)
        if (const double r = residual(l); r < best) {
            best = r;
            best_s = l;
        }
    const double before = residual(best_s - fine_step_s), after = residual(best_s + fine_step_s);
    const double curvature = before - 2.0 * best + after;
    if (!(curvature > 0.0) || !std::isfinite(curvature)) return best_s;
    return best_s + 0.5 * (before - after) / curvature * fine_step_s;
}

// How far the lag can be off: its spread over the fits with each stretch of the drive left out
// in turn (a drive that brakes a handful of times rests on them alone).
double lag_spread(const std::vector<SpeedPair>& pairs, const AxisForces& f) {
    std::vector<double> lags;
    for (std::size_t k = 0; k < stretches_left_out; ++k) {
        std::vector<SpeedPair> kept;
        const std::size_t from = k * pairs.size() / stretches_left_out;
        const std::size_t to = (k + 1) * pairs.size() / stretches_left_out;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (i < from || i >= to) kept.push_back(pairs[i]);
        lags.push_back(least_residual_lag([&](double l) { return force_residual_at(kept, f, l); }));
    }
    double mean = 0.0;
    for (double l : lags) mean += l / static_cast<double>(lags.size());
    double squares = 0.0;
    for (double l : lags) squares += (l - mean) * (l - mean);
    const double n = static_cast<double>(lags.size());
    return std::sqrt((n - 1.0) / n * squares);
}

std::vector<SpeedPair> thinned_pairs(std::vector<SpeedPair> pairs) {
    if (pairs.size() <= most_pairs_compared) return pairs;
    std::vector<SpeedPair> kept;
    kept.reserve(most_pairs_compared);
    for (std::size_t k = 0; k < most_pairs_compared; ++k)
        kept.push_back(pairs[k * pairs.size() / most_pairs_compared]);
    return kept;
}

}  // namespace

SpeedChangeLag speed_change_lag(const ZEB_Data& in, double start_s, double stop_s) {
    SpeedChangeLag lag;
    const AxisForces f{accel_integral(in, 0, start_s - 1.0, stop_s + 1.0),
                       accel_integral(in, 1, start_s - 1.0, stop_s + 1.0)};
    std::vector<SpeedPair> pairs;
    for (std::size_t r = 0; r < 2; ++r)
        for (const SpeedPair& p :
             speed_pairs(in, r, start_s + largest_lag_s, stop_s - largest_lag_s))
            if (f.x.covers(p.t0_s - largest_lag_s, p.t1_s + largest_lag_s) &&
                f.y.covers(p.t0_s - largest_lag_s, p.t1_s + largest_lag_s))
                pairs.push_back(p);
    const std::size_t speeding =
        static_cast<std::size_t>(std::count_if(pairs.begin(), pairs.end(), [](const SpeedPair& p) {
            return std::fabs(p.along_force_m_s2) >= least_along_force_m_s2;
        }));
    if (speeding < least_speeding_pairs) return lag;
    std::sort(pairs.begin(), pairs.end(),
              [](const SpeedPair& a, const SpeedPair& b) { return a.t0_s < b.t0_s; });
    pairs = thinned_pairs(std::move(pairs));
    lag.pairs = pairs.size();
    lag.lag_s = least_residual_lag([&](double l) { return force_residual_at(pairs, f, l); });
    const std::optional<ForceFit> at_lag = force_fit_at(pairs, f, lag.lag_s);
    const std::optional<ForceFit> at_zero = force_fit_at(pairs, f, 0.0);
    if (!at_lag || !at_zero) return lag;
    lag.explained = at_lag->explained;
    lag.lag_sigma_s = lag_spread(pairs, f);
    const double scatter = at_lag->residual / static_cast<double>(pairs.size() - force_terms);
    const double rise = at_zero->residual - at_lag->residual;
    if (scatter > 0.0 && rise > 0.0) lag.lag_spreads_by_fit = std::sqrt(rise / scatter);
    // A fit the force does not explain tells nothing about the clock.
    lag.judged = lag.explained >= 0.8;
    return lag;
}

}  // namespace runner
