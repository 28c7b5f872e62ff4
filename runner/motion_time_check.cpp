#include "runner/motion_time_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

namespace runner {

namespace {

// The IMU's z rate over device time, with its running integral for the mean over any stretch.
class ZRate {
  public:
    ZRate(const ZEB_Data& in, double from_s, double to_s) {
        for (const auto& [t, g] : in.scaled_gyro.samples) {
            if (t < from_s || t > to_s || !std::isfinite(g.scaled_gyro[2])) continue;
            const double rate = g.scaled_gyro[2];
            if (!time_.empty()) {
                const double dt = t - time_.back();
                integral_.push_back(integral_.back() + 0.5 * (rate + rate_.back()) * dt);
            } else {
                integral_.push_back(0.0);
            }
            time_.push_back(t);
            rate_.push_back(rate);
        }
    }
    bool covers(double a_s, double b_s) const {
        return time_.size() > 1 && a_s >= time_.front() && b_s <= time_.back();
    }
    double rate(double t) const { return interpolated(rate_, t); }
    double angle(double t) const { return interpolated(integral_, t); }

  private:
    std::vector<double> time_, rate_, integral_;

    double interpolated(const std::vector<double>& v, double t) const {
        const auto it = std::upper_bound(time_.begin(), time_.end(), t);
        const std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
            1, std::min<std::ptrdiff_t>(it - time_.begin(),
                                        static_cast<std::ptrdiff_t>(time_.size()) - 1)));
        const double w = (t - time_[i - 1]) / (time_[i] - time_[i - 1]);
        return v[i - 1] + w * (v[i] - v[i - 1]);
    }
};

// A pair of consecutive receiver epochs at speed: the course rate of the antenna between them.
struct CoursePair {
    double t0_s, t1_s;
    double course_rate_rad_s;
    double lead_s;  // the antenna's distance ahead over the speed
};

std::vector<CoursePair> course_pairs(const ZEB_Data& in, int receiver, double from_s, double to_s,
                                     double forward_m) {
    std::vector<CoursePair> pairs;
    const auto& samples = in.gnss_vel_ned[static_cast<std::size_t>(receiver)].samples;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const auto& [t0, a] = samples[k - 1];
        const auto& [t1, b] = samples[k];
        if (t0 < from_s || t1 > to_s) continue;
        const std::uint16_t flag = zeb::data_gnss::VelNed::ValidFlags::velocity;
        if (!(a.valid_flags & flag) || !(b.valid_flags & flag)) continue;
        const double dt = t1 - t0;
        if (!(dt > 0.0 && dt <= 1.05)) continue;
        const double speed0 = std::hypot(a.v[0], a.v[1]), speed1 = std::hypot(b.v[0], b.v[1]);
        if (!(speed0 >= least_speed_m_s && speed1 >= least_speed_m_s)) continue;
        double turn = std::atan2(b.v[1], b.v[0]) - std::atan2(a.v[1], a.v[0]);
        turn = std::remainder(turn, 2.0 * std::numbers::pi);
        pairs.push_back({t0, t1, turn / dt, forward_m / (0.5 * (speed0 + speed1))});
    }
    return pairs;
}

// The residual of the best scaled fit of the course rates by the IMU's turns at lag `lag_s`,
// and the share of the course rates' variance that fit explains.
struct Fit {
    double residual = 0.0;
    double explained = 0.0;
};

Fit fit_at(const std::vector<CoursePair>& pairs, const ZRate& z, double lag_s) {
    double cc = 0, cp = 0, pp = 0;
    for (const CoursePair& p : pairs) {
        const double a = p.t0_s + lag_s, b = p.t1_s + lag_s, dt = p.t1_s - p.t0_s;
        // The antenna's course turns with the IMU's rate and, ahead of it, early by the lead.
        const double predicted =
            (z.angle(b) - z.angle(a)) / dt + p.lead_s * (z.rate(b) - z.rate(a)) / dt;
        cc += p.course_rate_rad_s * p.course_rate_rad_s;
        cp += p.course_rate_rad_s * predicted;
        pp += predicted * predicted;
    }
    Fit f;
    if (!(pp > 0 && cc > 0)) return f;
    f.residual = cc - cp * cp / pp;
    f.explained = cp * cp / (cc * pp);
    return f;
}

}  // namespace

std::array<double, 2> antennas_forward_m(const nlohmann::json& simulation_settings) {
    std::array<double, 2> forward{};
    const auto section = simulation_settings.find("Sensor Configuration");
    if (section == simulation_settings.end() || !section->is_object()) return forward;
    const char* keys[2] = {"GNSS Antenna 1", "GNSS Antenna 2"};
    for (int r = 0; r < 2; ++r) {
        const auto arm = section->find(keys[r]);
        if (arm != section->end() && arm->is_array() && !arm->empty() && (*arm)[0].is_number())
            forward[static_cast<std::size_t>(r)] = (*arm)[0].get<double>();
    }
    return forward;
}

ImuTurnLag imu_turn_lag(const ZEB_Data& in, double start_s, double stop_s,
                        const std::array<double, 2>& antenna_forward_m) {
    ImuTurnLag lag;
    const ZRate z(in, start_s - 1.0, stop_s + 1.0);
    std::vector<CoursePair> pairs;
    for (int r = 0; r < 2; ++r) {
        for (const CoursePair& p :
             course_pairs(in, r, start_s + largest_lag_s, stop_s - largest_lag_s,
                          antenna_forward_m[static_cast<std::size_t>(r)]))
            if (z.covers(p.t0_s - largest_lag_s, p.t1_s + largest_lag_s)) pairs.push_back(p);
    }
    const double turning_rad_s = 3.0 * std::numbers::pi / 180.0;
    const std::size_t turning = static_cast<std::size_t>(std::count_if(
        pairs.begin(), pairs.end(),
        [&](const CoursePair& p) { return std::fabs(p.course_rate_rad_s) >= turning_rad_s; }));
    lag.epochs = pairs.size();
    if (turning < least_turning_epochs) return lag;
    // Some thousands of pairs tell the lag to a millisecond; a long recording is thinned evenly
    // so that the check stays a small part of a run.
    if (pairs.size() > most_pairs_compared) {
        std::vector<CoursePair> thinned;
        thinned.reserve(most_pairs_compared);
        for (std::size_t k = 0; k < most_pairs_compared; ++k)
            thinned.push_back(pairs[k * pairs.size() / most_pairs_compared]);
        pairs = std::move(thinned);
    }
    lag.compared = pairs.size();
    // Every 20 ms across the band, every 5 ms about the best of them, then the parabola through
    // the best and its neighbours: the course rates change over seconds, so the residual has
    // one minimum within the band.
    constexpr double coarse_s = 0.02, step_s = 0.005;
    double best_coarse_s = 0.0, best_residual = 0.0;
    bool first = true;
    for (double l = -largest_lag_s; l <= largest_lag_s + 1e-9; l += coarse_s) {
        const double r = fit_at(pairs, z, l).residual;
        if (first || r < best_residual) {
            best_coarse_s = l;
            best_residual = r;
        }
        first = false;
    }
    std::vector<Fit> fits;
    std::vector<double> lags;
    int best = 0;
    for (double l = best_coarse_s - coarse_s; l <= best_coarse_s + coarse_s + 1e-9; l += step_s) {
        fits.push_back(fit_at(pairs, z, l));
        lags.push_back(l);
        if (fits.back().residual < fits[static_cast<std::size_t>(best)].residual)
            best = static_cast<int>(fits.size()) - 1;
    }
    double shift = 0.0;
    if (best > 0 && best + 1 < static_cast<int>(fits.size())) {
        const double a = fits[static_cast<std::size_t>(best - 1)].residual;
        const double b = fits[static_cast<std::size_t>(best)].residual;
        const double c = fits[static_cast<std::size_t>(best + 1)].residual;
        const double curvature = a - 2 * b + c;
        if (curvature > 0) shift = 0.5 * (a - c) / curvature;
    }
    lag.lag_s = lags[static_cast<std::size_t>(best)] + shift * step_s;
    lag.explained = fits[static_cast<std::size_t>(best)].explained;
    // A fit the turns do not explain tells nothing about the clock.
    lag.judged = lag.explained >= 0.8;
    return lag;
}

std::optional<std::string> device_clock_off_warning(const ImuTurnLag& lag) {
    if (!lag.judged || std::fabs(lag.lag_s) < warned_lag_s) return std::nullopt;
    // A long recording's pairs are thinned: the warning says how many the lag stands on.
    char thinned[64] = "";
    if (lag.compared < lag.epochs)
        std::snprintf(thinned, sizeof thinned, ", %zu of them compared", lag.compared);
    char text[576];
    std::snprintf(text, sizeof text,
                  "the IMU's turns come %.3f s %s the receivers' course changes (%zu pairs of "
                  "receiver epochs at speed%s): the device's time stamps run %.3f s %s the "
                  "receivers' GPS time, which every build takes them for, so their headings go "
                  "degrees off in turns; a receiver's "
                  "latency does not show so. Set the device's clock to GPS time (or check the "
                  "antennas' lever arms in the settings)",
                  std::fabs(lag.lag_s), lag.lag_s > 0 ? "after" : "before", lag.epochs, thinned,
                  std::fabs(lag.lag_s), lag.lag_s > 0 ? "ahead of" : "behind");
    return std::string(text);
}

}  // namespace runner
