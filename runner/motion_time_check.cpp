#include "runner/motion_time_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "runner/imu_axis_integral.h"
#include "runner/imu_mounting_check.h"
#include "runner/receiver_epoch_pairs.h"

namespace runner {

namespace {

// A pair of consecutive receiver epochs at speed: the course rate of the antenna between them.
struct CoursePair {
    double t0_s, t1_s;
    double course_rate_rad_s;
    double lead_s;        // the antenna's distance ahead over the speed
    double slowness_s_m;  // one over the speed: how a forward arm turns into a lead
    int receiver;
};

std::vector<CoursePair> course_pairs(const ZEB_Data& in, int receiver, double from_s, double to_s,
                                     double forward_m) {
    std::vector<CoursePair> pairs;
    for_each_moving_pair(
        in.gnss_vel_ned[static_cast<std::size_t>(receiver)].samples, from_s, to_s, least_speed_m_s,
        [&](double t0, const zeb::data_gnss::VelNed& a, double t1,
            const zeb::data_gnss::VelNed& b) {
            const double speed0 = std::hypot(a.v[0], a.v[1]), speed1 = std::hypot(b.v[0], b.v[1]);
            double turn = std::atan2(b.v[1], b.v[0]) - std::atan2(a.v[1], a.v[0]);
            turn = std::remainder(turn, 2.0 * std::numbers::pi);
            const double slowness = 1.0 / (0.5 * (speed0 + speed1));
            pairs.push_back({t0, t1, turn / (t1 - t0), forward_m * slowness, slowness, receiver});
        });
    return pairs;
}

// The least-squares fit of the course rates at lag `lag_s` by the IMU's turns (scaled) and, when
// the arms are fitted too, by the change of the IMU's rate over the speed for each receiver: an
// antenna further forward than the settings say turns its course early by that distance over
// the speed, a lead that shrinks as the vehicle goes faster, where a clock's lag stays the same.
struct Fit {
    double residual = 0.0;
    std::size_t pairs = 0;
    double explained = 0.0;
    std::array<double, 2> arm_error_m{};  // how much further forward each antenna turns
    bool both_arms = false;               // both receivers had pairs to fit their arms by
};

// The terms: the IMU's turns, then receiver 1's and receiver 2's arm, or one arm both share.
constexpr std::size_t most_terms = 3;
enum class Arms { none, shared, each };
using Row = std::array<double, most_terms>;

struct NormalEquations {
    std::array<Row, most_terms> normal{};
    Row moment{};
    double course_squares = 0.0;
};

// What the IMU turned over a pair of epochs read at one lag: its mean rate over the pair and the
// change of its rate from the pair's start to its end.
struct PairTurn {
    double mean_rate_rad_s;
    double rate_change_rad_s2;
};
using PairTurns = std::vector<PairTurn>;

PairTurns pair_turns(const std::vector<CoursePair>& pairs, const ImuAxisIntegral& z, double lag_s) {
    PairTurns turns;
    turns.reserve(pairs.size());
    for (const CoursePair& p : pairs) {
        const double a = p.t0_s + lag_s, b = p.t1_s + lag_s, dt = p.t1_s - p.t0_s;
        turns.push_back({z.mean_over(a, b), (z.mean_at(b) - z.mean_at(a)) / dt});
    }
    return turns;
}

NormalEquations normal_equations(const std::vector<CoursePair>& pairs, const PairTurns& turns,
                                 Arms arms) {
    NormalEquations e;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const CoursePair& p = pairs[k];
        const double rate_change = turns[k].rate_change_rad_s2;
        Row x{};
        // The antenna's course turns with the IMU's rate and, ahead of it, early by the lead.
        x[0] = turns[k].mean_rate_rad_s + p.lead_s * rate_change;
        if (arms != Arms::none) {
            const std::size_t term =
                arms == Arms::each ? 1 + static_cast<std::size_t>(p.receiver) : 1;
            x[term] = p.slowness_s_m * rate_change;
        }
        for (std::size_t i = 0; i < most_terms; ++i) {
            e.moment[i] += x[i] * p.course_rate_rad_s;
            for (std::size_t j = 0; j < most_terms; ++j) e.normal[i][j] += x[i] * x[j];
        }
        e.course_squares += p.course_rate_rad_s * p.course_rate_rad_s;
    }
    return e;
}

// The coefficients of the terms some pair carries (the others stay 0), by Gauss-Jordan
// elimination; none when the terms cannot be told apart.
std::optional<Row> coefficients(NormalEquations e, const std::array<bool, most_terms>& used) {
    const std::array<Row, most_terms> given = e.normal;
    for (std::size_t k = 0; k < most_terms; ++k) {
        if (!used[k]) continue;
        const double pivot = e.normal[k][k];
        if (!(pivot > 1e-12 * given[k][k])) return std::nullopt;
        for (std::size_t j = 0; j < most_terms; ++j) e.normal[k][j] /= pivot;
        e.moment[k] /= pivot;
        for (std::size_t i = 0; i < most_terms; ++i) {
            if (i == k || !used[i]) continue;
            const double factor = e.normal[i][k];
            for (std::size_t j = 0; j < most_terms; ++j) e.normal[i][j] -= factor * e.normal[k][j];
            e.moment[i] -= factor * e.moment[k];
        }
    }
    Row c{};
    for (std::size_t i = 0; i < most_terms; ++i) c[i] = used[i] ? e.moment[i] : 0.0;
    return c;
}

Fit fit_of(const std::vector<CoursePair>& pairs, const PairTurns& turns, Arms arms) {
    const NormalEquations e = normal_equations(pairs, turns, arms);
    std::array<bool, most_terms> used{};
    for (std::size_t i = 0; i < most_terms; ++i) used[i] = e.normal[i][i] > 0.0;
    Fit f;
    if (!used[0] || !(e.course_squares > 0)) return f;
    const std::optional<Row> c = coefficients(e, used);
    if (!c) return f;
    double fitted = 0.0;
    for (std::size_t i = 0; i < most_terms; ++i) fitted += (*c)[i] * e.moment[i];
    f.residual = std::max(0.0, e.course_squares - fitted);
    f.pairs = pairs.size();
    f.explained = e.moment[0] * e.moment[0] / (e.course_squares * e.normal[0][0]);
    f.both_arms = arms == Arms::each && used[1] && used[2];
    // Each arm's term is the turns' scale times the arm.
    for (std::size_t r = 0; r < 2; ++r)
        if (used[1 + r] && (*c)[0] > 0) f.arm_error_m[r] = (*c)[1 + r] / (*c)[0];
    return f;
}

Fit fit_at(const std::vector<CoursePair>& pairs, const ImuAxisIntegral& z, double lag_s,
           Arms arms) {
    return fit_of(pairs, pair_turns(pairs, z, lag_s), arms);
}

// The lag at which the fit's residual is least, and the fit there.
struct LagSearch {
    double lag_s = 0.0;
    Fit fit;
};

// Every 20 ms across the band, every 5 ms about the best of them, then the parabola through
// the best and its neighbours: the course rates change over seconds, so the residual has one
// minimum within the band.
constexpr double coarse_step_s = 0.02, fine_step_s = 0.005;

// The pairs' turns at every lag of the coarse steps, read once for all the searches over the same
// pairs (each with its arms' terms, or with a stretch of the pairs left out): reading the IMU's
// turns is most of a fit's work.
struct CoarseTurns {
    std::vector<double> lags_s;
    std::vector<PairTurns> turns;  // at each lag, a turn for each pair
};

CoarseTurns coarse_turns(const std::vector<CoursePair>& pairs, const ImuAxisIntegral& z) {
    CoarseTurns coarse;
    for (double l = -largest_lag_s; l <= largest_lag_s + 1e-9; l += coarse_step_s) {
        coarse.lags_s.push_back(l);
        coarse.turns.push_back(pair_turns(pairs, z, l));
    }
    return coarse;
}

LagSearch search_lag(const std::vector<CoursePair>& pairs, const CoarseTurns& coarse,
                     const ImuAxisIntegral& z, Arms arms) {
    double best_coarse_s = 0.0, best_residual = 0.0;
    for (std::size_t k = 0; k < coarse.lags_s.size(); ++k) {
        const double r = fit_of(pairs, coarse.turns[k], arms).residual;
        if (k == 0 || r < best_residual) {
            best_coarse_s = coarse.lags_s[k];
            best_residual = r;
        }
    }
    std::vector<Fit> fits;
    std::vector<double> lags;
    std::size_t best = 0;
    for (double l = best_coarse_s - coarse_step_s; l <= best_coarse_s + coarse_step_s + 1e-9;
         l += fine_step_s) {
        fits.push_back(fit_at(pairs, z, l, arms));
        lags.push_back(l);
        if (fits.back().residual < fits[best].residual) best = fits.size() - 1;
    }
    LagSearch found;
    double shift = 0.0;
    if (best > 0 && best + 1 < fits.size()) {
        const double a = fits[best - 1].residual, b = fits[best].residual,
                     c = fits[best + 1].residual;
        const double curvature = a - 2 * b + c;
        if (curvature > 0) shift = 0.5 * (a - c) / curvature;
    }
    found.lag_s = lags[best] + shift * fine_step_s;
    found.fit = fits[best];
    return found;
}

// How far the lag, and the difference of the antennas' arm errors, can be off: their spread over
// the fits with each stretch of the drive left out in turn. Both rest on the few epochs in which
// the turn rate changes; where they are few (receivers at 1 Hz, a drive with a handful of turns)
// the course's noise in them moves the lag by hundredths of a second, which the scatter of the
// whole fit does not show.
struct Spreads {
    double lag_s = 0.0;
    double arm_difference_m = 0.0;
};

double spread(const std::vector<double>& values) {
    double mean = 0.0;
    for (double v : values) mean += v / static_cast<double>(values.size());
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double k = static_cast<double>(values.size());
    return std::sqrt((k - 1.0) / k * squares);
}

// `values` without those in [from, to).
template <class T>
std::vector<T> left_out(const std::vector<T>& values, std::size_t from, std::size_t to) {
    std::vector<T> kept(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(from));
    kept.insert(kept.end(), values.begin() + static_cast<std::ptrdiff_t>(to), values.end());
    return kept;
}

Spreads spreads_over_stretches(std::vector<CoursePair> pairs, const ImuAxisIntegral& z) {
    std::sort(pairs.begin(), pairs.end(),
              [](const CoursePair& a, const CoursePair& b) { return a.t0_s < b.t0_s; });
    const CoarseTurns coarse = coarse_turns(pairs, z);
    std::vector<double> lags, differences;
    for (std::size_t k = 0; k < stretches_left_out; ++k) {
        const std::size_t from = k * pairs.size() / stretches_left_out;
        const std::size_t to = (k + 1) * pairs.size() / stretches_left_out;
        const std::vector<CoursePair> kept = left_out(pairs, from, to);
        CoarseTurns kept_coarse{coarse.lags_s, {}};
        for (const PairTurns& turns : coarse.turns)
            kept_coarse.turns.push_back(left_out(turns, from, to));
        lags.push_back(search_lag(kept, kept_coarse, z, Arms::none).lag_s);
        const Fit arms = search_lag(kept, kept_coarse, z, Arms::each).fit;
        differences.push_back(arms.arm_error_m[0] - arms.arm_error_m[1]);
    }
    return {spread(lags), spread(differences)};
}

// How many spreads a value stands off the one it is tested against (no lag, or one arm for both
// antennas), as the fits' residuals tell it: the rise of the residual from the fit at the value
// to the fit at the tested one, over the scatter of one pair's course rate about the first. The
// stretches left out miss what every stretch shares: on a drive whose lag rests on a few changes
// of the turn rate, the residual against the lag is as flat and bumpy as the course's noise makes
// it, and its least lies at one bump that no stretch left out moves (a figure of eight at 4 m/s
// with the course 0.15 m/s noisy: 0.089 s, spread 0.0016 s over the stretches, while the fit
// without a lag lies 1.7 scatters off).
double spreads_off_tested(double residual_tested, const Fit& best, std::size_t terms) {
    if (best.pairs <= terms) return 0.0;
    const double scatter = best.residual / static_cast<double>(best.pairs - terms);
    const double rise = residual_tested - best.residual;
    if (!(scatter > 0.0) || !(rise > 0.0)) return 0.0;
    return std::sqrt(rise / scatter);
}

}  // namespace

std::array<double, 2> antennas_forward_m(const nlohmann::json& simulation_settings,
                                         double imu_yaw_in_vehicle_deg) {
    std::array<double, 2> forward{};
    const auto section = simulation_settings.find("Sensor Configuration");
    if (section == simulation_settings.end() || !section->is_object()) return forward;
    const double yaw_rad = imu_yaw_in_vehicle_deg * std::numbers::pi / 180.0;
    const auto axis = [](const nlohmann::json& arm, std::size_t i) {
        return arm.size() > i && arm[i].is_number() ? arm[i].get<double>() : 0.0;
    };
    const char* keys[2] = {"GNSS Antenna 1", "GNSS Antenna 2"};
    for (std::size_t r = 0; r < 2; ++r) {
        const auto arm = section->find(keys[r]);
        if (arm == section->end() || !arm->is_array()) continue;
        forward[r] = axis(*arm, 0) * std::cos(yaw_rad) - axis(*arm, 1) * std::sin(yaw_rad);
    }
    return forward;
}

bool mounting_given(const nlohmann::json& simulation_settings) {
    const auto section = simulation_settings.find("Sensor Configuration");
    return section != simulation_settings.end() && section->is_object() &&
           (section->contains("Sensor2Vehicle Sim") || section->contains("IMU Data Transform"));
}

ImuTurnLag imu_turn_lag(const ZEB_Data& in, double start_s, double stop_s,
                        const std::array<double, 2>& antenna_forward_m) {
    ImuTurnLag lag;
    lag.arms_left_at_zero = antenna_forward_m[0] == 0.0 && antenna_forward_m[1] == 0.0;
    lag.speed_changes = speed_change_lag(in, start_s, stop_s);
    const ImuAxisIntegral z = gyro_z_integral(in, start_s - 1.0, stop_s + 1.0);
    std::vector<CoursePair> pairs;
    for (int r = 0; r < 2; ++r) {
        for (const CoursePair& p :
             course_pairs(in, r, start_s + largest_lag_s, stop_s - largest_lag_s,
                          antenna_forward_m[static_cast<std::size_t>(r)]))
            if (z.covers(p.t0_s - largest_lag_s - rate_window_s,
                         p.t1_s + largest_lag_s + rate_window_s))
                pairs.push_back(p);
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
    const CoarseTurns coarse = coarse_turns(pairs, z);
    const LagSearch clock_only = search_lag(pairs, coarse, z, Arms::none);
    const LagSearch with_arms = search_lag(pairs, coarse, z, Arms::each);
    lag.lag_s = clock_only.lag_s;
    const Spreads spreads = spreads_over_stretches(pairs, z);
    lag.lag_sigma_s = spreads.lag_s;
    lag.arm_difference_sigma_m = spreads.arm_difference_m;
    lag.lag_spreads_by_fit =
        spreads_off_tested(fit_at(pairs, z, 0.0, Arms::none).residual, clock_only.fit, 1);
    lag.arm_difference_spreads_by_fit = spreads_off_tested(
        fit_at(pairs, z, with_arms.lag_s, Arms::shared).residual, with_arms.fit, 3);
    lag.explained = clock_only.fit.explained;
    lag.arm_error_m = with_arms.fit.arm_error_m;
    lag.both_arms = with_arms.fit.both_arms;
    // A fit the turns do not explain tells nothing about the clock.
    lag.judged = lag.explained >= 0.8;
    return lag;
}

ImuTurnLag imu_turn_lag_with_settings(const ZEB_Data& in, double start_s, double stop_s,
                                      const nlohmann::json& simulation_settings) {
    const ImuTurnLag as_given =
        imu_turn_lag(in, start_s, stop_s, antennas_forward_m(simulation_settings));
    if (mounting_given(simulation_settings)) return as_given;
    const ImuYawInVehicle yaw = imu_yaw_in_vehicle(in, start_s, stop_s);
    if (!yaw.judged || std::fabs(yaw.yaw_deg) < turned_imu_deg) return as_given;
    const ImuTurnLag in_imu_axes =
        imu_turn_lag(in, start_s, stop_s, antennas_forward_m(simulation_settings, yaw.yaw_deg));
    const bool given_agrees = turn_lag_cause(as_given) == TurnLagCause::none;
    const bool imu_axes_agree = turn_lag_cause(in_imu_axes) == TurnLagCause::none;
    return given_agrees && !imu_axes_agree ? as_given : in_imu_axes;
}

namespace {

// A lag at or beyond the warned one that stands off zero by its spread and by the fit.
bool lag_told(double lag_s, double sigma_s, double spreads_by_fit) {
    return std::fabs(lag_s) >= warned_lag_s && std::fabs(lag_s) >= lag_spreads_told * sigma_s &&
           spreads_by_fit >= lag_spreads_told;
}

bool turns_tell_a_lag(const ImuTurnLag& lag) {
    return lag.judged && lag_told(lag.lag_s, lag.lag_sigma_s, lag.lag_spreads_by_fit);
}

bool speed_changes_tell_a_lag(const ImuTurnLag& lag) {
    const SpeedChangeLag& s = lag.speed_changes;
    return s.judged && lag_told(s.lag_s, s.lag_sigma_s, s.lag_spreads_by_fit);
}

}  // namespace

TurnLagCause turn_lag_cause(const ImuTurnLag& lag) {
    // The arms' difference rests on the same few changes of the turn rate as the lag: a drive
    // that does not tell the lag to a third of the warned one tells nothing of the arms either.
    const bool timed = lag.judged && lag.lag_sigma_s <= warned_lag_s / lag_spreads_told;
    const double difference_m = lag.arm_error_m[0] - lag.arm_error_m[1];
    const double difference_sigma_m = lag.arm_difference_sigma_m;
    if (timed && lag.both_arms && std::fabs(difference_m) >= least_arm_difference_m &&
        std::fabs(difference_m) >= lag_spreads_told * difference_sigma_m &&
        lag.arm_difference_spreads_by_fit >= lag_spreads_told)
        return TurnLagCause::lever_arms;
    // Antennas left at the IMU turn their courses early by their distance ahead over the speed:
    // at the speeds of one drive as a clock ahead would.
    if (turns_tell_a_lag(lag))
        return lag.arms_left_at_zero ? TurnLagCause::lever_arms : TurnLagCause::device_clock;
    // The speed changes come as early at the antennas as at the IMU: only a clock moves them.
    if (speed_changes_tell_a_lag(lag)) return TurnLagCause::device_clock;
    return TurnLagCause::none;
}

double clock_lag_s(const ImuTurnLag& lag) {
    return !turns_tell_a_lag(lag) && speed_changes_tell_a_lag(lag) ? lag.speed_changes.lag_s
                                                                   : lag.lag_s;
}

namespace {

// A long recording's pairs are thinned: a warning says how many the lag stands on.
std::string pairs_told(const ImuTurnLag& lag) {
    std::string text = std::to_string(lag.epochs) + " pairs of receiver epochs at speed";
    if (lag.compared < lag.epochs)
        text += ", " + std::to_string(lag.compared) + " of them compared";
    return text;
}

}  // namespace

std::optional<std::string> device_clock_off_warning(const ImuTurnLag& lag) {
    if (turn_lag_cause(lag) != TurnLagCause::device_clock) return std::nullopt;
    const bool by_turns = turns_tell_a_lag(lag);
    const double lag_s = clock_lag_s(lag);
    const std::string pairs =
        by_turns ? pairs_told(lag)
                 : std::to_string(lag.speed_changes.pairs) + " pairs of receiver epochs at speed";
    char head[256];
    std::snprintf(head, sizeof head, "the IMU's %s %.3f s %s the receivers' %s (%s)",
                  by_turns ? "turns come" : "forward force comes", std::fabs(lag_s),
                  lag_s > 0 ? "after" : "before", by_turns ? "course changes" : "speed changes",
                  pairs.c_str());
    char text[576];
    std::snprintf(text, sizeof text,
                  "%s: the device's time stamps run %.3f s %s the "
                  "receivers' GPS time, which every build takes them for, so their headings go "
                  "degrees off in turns; a receiver's "
                  "latency does not show so. Set the device's clock to GPS time (or check the "
                  "antennas' lever arms in the settings)",
                  head, std::fabs(lag_s), lag_s > 0 ? "ahead of" : "behind");
    return std::string(text);
}

std::optional<std::string> lever_arms_off_warning(const ImuTurnLag& lag) {
    if (turn_lag_cause(lag) != TurnLagCause::lever_arms) return std::nullopt;
    char text[768];
    const double difference_m = lag.arm_error_m[0] - lag.arm_error_m[1];
    if (lag.arms_left_at_zero && std::fabs(difference_m) < least_arm_difference_m) {
        std::snprintf(text, sizeof text,
                      "the antennas' lever arms are left at zero in the settings, and the "
                      "receivers' courses turn %.3f s %s the IMU (%s), as antennas %s of the IMU "
                      "turn by their distance over the "
                      "speed: every build then puts its position at the antennas, off the "
                      "IMU's by their lever arms, and its heading goes off in turns. Set the "
                      "antennas' lever arms (\"Sensor Configuration\", \"GNSS Antenna 1\" and "
                      "\"GNSS Antenna 2\"); should the lag stay, set the device's clock to GPS "
                      "time",
                      std::fabs(lag.lag_s), lag.lag_s > 0 ? "before" : "after",
                      pairs_told(lag).c_str(), lag.lag_s > 0 ? "ahead" : "behind");
    } else {
        std::snprintf(
            text, sizeof text,
            "the antennas' lever arms %s: the receivers' courses turn as if antenna 1 "
            "sat %.1f m further %s antenna 2 than the settings put it (%s), a difference a device "
            "clock, common to both, cannot make; every build puts its positions off "
            "by the arms' error. Set the antennas' lever arms (\"Sensor "
            "Configuration\", \"GNSS Antenna 1\" and \"GNSS Antenna 2\")",
            lag.arms_left_at_zero ? "are left at zero in the settings"
                                  : "are off where the settings put them",
            std::fabs(difference_m), difference_m > 0 ? "ahead of" : "behind",
            pairs_told(lag).c_str());
    }
    return std::string(text);
}

}  // namespace runner
