#include "runner/receiver_claims.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "runner/median_spread.h"
#include "runner/outgrown_claims.h"

namespace runner {

namespace {

// Consecutive solutions at most this far apart are differenced (receivers at 1 Hz or faster).
constexpr double consecutive_s = 1.5;

// The residuals of one kind of solution on some axes, each over the sigma it should have there:
// the receiver's claimed accuracy with the filter's own sigma, and no less than `floor`, what
// the pairing itself leaves (a build's output stamped a few milliseconds off its step, 4-5 cm at
// 8 m/s: receivers without noise that claim a centimetre gave 4.4 times it about brantel_dev's
// track). Their sizes, and those of the changes between consecutive solutions: a filter off its
// receivers for a while (a turn it levelled in, a MEMS IMU's biases) moves the residuals
// together and leaves their changes within the claims; a receiver noisier than it claims moves
// both.
class Scatter {
  public:
    Scatter(int first_axis, int last_axis, double floor)
        : first_(first_axis), last_(last_axis), floor_(floor) {}

    void add(double t, const AntennaResidual& r) {
        ++solutions_;
        const bool consecutive = previous_ && t - previous_time_s_ <= consecutive_s;
        for (int i = first_; i <= last_; ++i) {
            const double sigma =
                std::max(floor_, std::hypot(r.receiver_sigma[i], r.filter_sigma[i]));
            if (!std::isfinite(r.value[i]) || !(sigma > 0.0) || !std::isfinite(sigma)) return;
            sizes_.push_back(std::fabs(r.value[i]) / sigma);
            if (consecutive) {
                const double change = r.value[i] - previous_->value[i];
                changes_.push_back(std::fabs(change) / std::hypot(sigma, previous_sigma_[i]));
            }
            previous_sigma_[i] = sigma;
        }
        previous_ = r;
        previous_time_s_ = t;
    }

    ClaimedScatter scatter() { return {solutions_, spread_of(sizes_), spread_of(changes_)}; }

  private:
    int first_, last_;
    double floor_;
    std::vector<double> sizes_, changes_;
    std::size_t solutions_ = 0;
    std::optional<AntennaResidual> previous_;
    double previous_time_s_ = 0.0;
    NedVector previous_sigma_{};
};

ReceiverClaims claims_of(const ZEB_Data& in, const FilterAtAntenna& filter, int receiver,
                         double start_s, double stop_s) {
    using PosFlags = zeb::data_gnss::PosLlh::ValidFlags;
    using VelFlags = zeb::data_gnss::VelNed::ValidFlags;
    constexpr std::uint16_t position_flags = PosFlags::lat_lon | PosFlags::ellipsoid_height;
    const std::size_t r = static_cast<std::size_t>(receiver - 1);
    Scatter horizontal(0, 1, least_position_sigma_m), vertical(2, 2, least_position_sigma_m);
    Scatter velocity(0, 2, 0.0);
    for (const auto& [t, solution] : in.gnss_pos_llh[r].samples) {
        if (t < start_s || t > stop_s || (solution.valid_flags & position_flags) != position_flags)
            continue;
        if (const std::optional<AntennaResidual> p = filter.position(t, solution)) {
            horizontal.add(t, *p);
            vertical.add(t, *p);
        }
    }
    for (const auto& [t, solution] : in.gnss_vel_ned[r].samples) {
        if (t < start_s || t > stop_s || (solution.valid_flags & VelFlags::velocity) == 0) continue;
        if (const std::optional<AntennaResidual> v = filter.velocity(t, solution))
            velocity.add(t, *v);
    }
    return {receiver, horizontal.scatter(), vertical.scatter(), velocity.scatter()};
}

bool trips(const ClaimedScatter& s) {
    return s.judged() && s.ratio >= overclaimed_ratio && s.change_ratio >= overclaimed_ratio;
}

std::string one_decimal(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", x);
    return text;
}

// The status word's position and velocity warnings, the same bits in every build's word.
constexpr std::uint16_t position_warning = 0x10;
constexpr std::uint16_t velocity_warning = 0x20;

}  // namespace

bool ClaimedScatter::judged() const { return solutions >= least_solutions_judged; }

std::array<ReceiverClaims, 2> receiver_claims(const ZEB_Data& in, const ZEB_Data& out,
                                              double start_s, double stop_s,
                                              const std::array<NedVector, 2>& antennas_m,
                                              double position_sigmas) {
    std::array<ReceiverClaims, 2> claims;
    for (int receiver = 1; receiver <= 2; ++receiver) {
        const std::size_t r = static_cast<std::size_t>(receiver - 1);
        const FilterAtAntenna filter(out, antennas_m[r], position_sigmas);
        claims[r] = claims_of(in, filter, receiver, start_s, stop_s);
    }
    return claims;
}

Overclaimed overclaimed(const std::array<ReceiverClaims, 2>& claims,
                        bool attitude_from_receiver_velocities) {
    Overclaimed o;
    for (const ReceiverClaims& c : claims) {
        o.positions = o.positions || trips(c.horizontal) || trips(c.vertical);
        o.velocities = o.velocities || trips(c.velocity);
        for (const ClaimedScatter* s : {&c.horizontal, &c.vertical, &c.velocity})
            if (s->judged()) o.claims_ratio = std::max(o.claims_ratio, s->ratio);
    }
    o.attitude = o.velocities && attitude_from_receiver_velocities;
    return o;
}

std::vector<std::string> overclaiming_warnings(const std::array<ReceiverClaims, 2>& claims,
                                               bool attitude_from_receiver_velocities) {
    std::vector<std::string> warnings;
    const std::string of_kind =
        " solutions, by the median, about it and from one solution to the next): the filter "
        "weighs them by that accuracy, so its ";
    // Where the filter's error rests elsewhere (raw ranges weighed by their own noise), its
    // outputs stand: filter_error_seen.h.
    const std::string where = " where the two receivers together see the filter's error beyond " +
                              one_decimal(filter_error_ratio_limit) +
                              " of its sigmas or cannot tell it, with the ";
    for (const ReceiverClaims& c : claims) {
        const std::string receiver = "GNSS receiver " + std::to_string(c.receiver) + "'s ";
        if (trips(c.horizontal) || trips(c.vertical)) {
            const bool across = !trips(c.vertical) ||
                                (trips(c.horizontal) && c.horizontal.ratio >= c.vertical.ratio);
            const ClaimedScatter& worst = across ? c.horizontal : c.vertical;
            warnings.push_back(
                receiver + "positions scatter " + one_decimal(worst.ratio) +
                " times the accuracy it claims " + (across ? "across the ground" : "in height") +
                " about the filter's track (" + std::to_string(worst.solutions) + of_kind +
                "position sigmas are too small where its positions rest on them; the position "
                "outputs are flagged invalid" +
                where + "position warning in the status word");
        }
        if (trips(c.velocity)) {
            warnings.push_back(
                receiver + "velocities scatter " + one_decimal(c.velocity.ratio) +
                " times the accuracy it claims about the filter's track (" +
                std::to_string(c.velocity.solutions) + of_kind +
                (attitude_from_receiver_velocities
                     ? "velocity and attitude sigmas are too small where its velocities rest on "
                       "them (this build takes its attitude from the velocities); the velocity "
                       "and attitude outputs are flagged invalid" +
                           where + "velocity and attitude warnings in the status word"
                     : "velocity sigmas are too small where its velocities rest on them; the "
                       "velocity outputs are flagged invalid" +
                           where + "velocity warning in the status word"));
        }
    }
    return warnings;
}

std::vector<std::string> overclaimed_position_causes(const std::array<ReceiverClaims, 2>& claims) {
    std::vector<std::string> causes;
    for (const ReceiverClaims& c : claims) {
        if (!trips(c.horizontal) && !trips(c.vertical)) continue;
        const double ratio = std::max(trips(c.horizontal) ? c.horizontal.ratio : 0.0,
                                      trips(c.vertical) ? c.vertical.ratio : 0.0);
        causes.push_back("GNSS receiver " + std::to_string(c.receiver) + "'s positions scatter " +
                         one_decimal(ratio) + " times the accuracy it claims");
    }
    return causes;
}

namespace {

// Where an output's group is flagged: the whole run, or where both receivers see the filter's
// error beyond its sigmas.
struct FlaggedAt {
    const std::vector<FilterErrorAt>* seen = nullptr;
    // Where given, the positions are flagged there alone.
    std::function<bool(double)> positions_at{};
    // The outputs' sigmas, read through an outage (their values only: the flags change as the
    // outputs are flagged), with the claims' ratio and the position sigmas' multiple.
    const ZEB_Data* out = nullptr;
    double claims_ratio = overclaimed_ratio;
    double position_sigmas = 1.0;

    // An epoch's verdict reaches the outputs this far from it: the gap of a 1-Hz receiver's
    // epochs with a margin, not across an outage.
    static constexpr double reach_s = 1.5;

    bool positions(double t) const {
        return positions_at ? positions_at(t) : beyond(t, &FilterErrorAt::positions_beyond);
    }
    bool velocities(double t) const { return beyond(t, &FilterErrorAt::velocities_beyond); }
    // Kept valid by a verdict of the raw observations the group rests on.
    bool positions_kept_on_raw(double t) const {
        return kept_on_raw(t, &FilterErrorAt::positions_beyond, &FilterErrorAt::positions_on_raw);
    }
    bool velocities_kept_on_raw(double t) const {
        return kept_on_raw(t, &FilterErrorAt::velocities_beyond, &FilterErrorAt::velocities_on_raw);
    }

  private:
    using Verdict = std::optional<bool> FilterErrorAt::*;

    bool beyond(double t, Verdict verdict) const {
        if (seen == nullptr) return true;
        const FilterErrorAt* nearest = deciding(t, verdict);
        if (nearest == nullptr)
            return !within_through_silence(t, verdict) && !claims_outgrown(t, verdict);
        return *((*nearest).*verdict);
    }

    // Within where `t` lies in an outage of both receivers whose sigmas have outgrown the error
    // the claims can have left at its start, whatever the last epoch before it judged, and where
    // the receivers' first epoch after it sees the group within (an IMU worse than the build's
    // priors grows its error past sigmas that grew too little).
    bool claims_outgrown(double t, Verdict verdict) const {
        const auto& s = *seen;
        const auto after = std::lower_bound(
            s.begin(), s.end(), t, [](const FilterErrorAt& e, double key) { return e.time_s < key; });
        if (out == nullptr || after == s.begin()) return false;
        const FilterErrorAt& start = *std::prev(after);
        if (start.silent_until_s <= t) return false;
        const bool positions = verdict == &FilterErrorAt::positions_beyond;
        if (!(positions ? start.positions_within_after_silence
                        : start.velocities_within_after_silence))
            return false;
        const std::optional<FilterSigmas> then =
            filter_sigmas_at(*out, start.time_s, position_sigmas);
        const std::optional<FilterSigmas> now = filter_sigmas_at(*out, t, position_sigmas);
        return then && now &&
               outgrows_claims(*then, *now, t - start.time_s, claims_ratio, positions);
    }

    bool kept_on_raw(double t, Verdict verdict, bool FilterErrorAt::*on_raw) const {
        if (seen == nullptr) return false;
        const FilterErrorAt* nearest = deciding(t, verdict);
        return nearest != nullptr && !*((*nearest).*verdict) && (*nearest).*on_raw;
    }

    // Within where `t` lies in an outage of both receivers after an epoch that judged the group
    // within: nothing has reached the filter since, so its error is that epoch's carried on by
    // the IMU, whose noise its sigmas take up. The positions drift on the velocity's error, so
    // they are carried only where the velocities were judged within too; and only where the
    // receivers' first epoch after the outage sees the group within, as an IMU worse than the
    // build's priors leaves it beyond sigmas that grew too little.
    bool within_through_silence(double t, Verdict verdict) const {
        const auto& s = *seen;
        auto k = std::lower_bound(s.begin(), s.end(), t, [](const FilterErrorAt& e, double key) {
            return e.time_s < key;
        });
        // Only the epochs no solution followed before `t` are candidates: those lie last.
        while (k != s.begin()) {
            --k;
            if (k->silent_until_s <= t) return false;
            if (!((*k).*verdict)) continue;
            const bool velocities_within = k->velocities_beyond == false;
            const bool seen_within_after = verdict == &FilterErrorAt::positions_beyond
                                               ? k->positions_within_after_silence
                                               : k->velocities_within_after_silence;
            return *((*k).*verdict) == false && velocities_within && seen_within_after;
        }
        return false;
    }

    // The nearest epoch within reach_s of `t` with a verdict; null where none is.
    const FilterErrorAt* deciding(double t, Verdict verdict) const {
        const auto& s = *seen;
        auto it = std::lower_bound(s.begin(), s.end(), t, [](const FilterErrorAt& e, double key) {
            return e.time_s < key;
        });
        const FilterErrorAt* nearest = nullptr;
        double nearest_s = reach_s;
        for (auto k = it; k != s.end() && k->time_s - t <= reach_s; ++k)
            if ((*k).*verdict && k->time_s - t < nearest_s) {
                nearest = &*k;
                nearest_s = k->time_s - t;
                break;
            }
        for (auto k = it; k != s.begin();) {
            --k;
            if (t - k->time_s > reach_s) break;
            if ((*k).*verdict) {
                if (t - k->time_s < nearest_s) nearest = &*k;
                break;
            }
        }
        return nearest;
    }
};

template <class Series, class Beyond>
void invalidate_where(Series& series, const Beyond& beyond) {
    for (auto& [time, value] : series.samples)
        if (beyond(time)) value.valid_flags = 0;
}

template <class Series>
bool valid_at(const Series& series, double t) {
    const auto& s = series.samples;
    const auto it = std::lower_bound(s.begin(), s.end(), t,
                                     [](const auto& x, double key) { return x.first < key; });
    return it != s.end() && it->first == t && it->second.valid_flags != 0;
}

KeptOnRaw flag_outputs(ZEB_Data& out, const Overclaimed& what, const FlaggedAt& at) {
    KeptOnRaw kept;
    if (!what.positions && !what.velocities && !what.attitude) return kept;
    const auto positions = [&](double t) { return what.positions && at.positions(t); };
    const auto velocities = [&](double t) { return what.velocities && at.velocities(t); };
    const auto attitude = [&](double t) { return what.attitude && at.velocities(t); };
    // The status word first: the outputs that held a valid position or velocity say why they no
    // longer do.
    for (auto& [t, status] : out.filter_status.samples) {
        const bool position = positions(t) && valid_at(out.filter_position_llh, t);
        const bool velocity = velocities(t) && valid_at(out.filter_velocity_ned, t);
        const bool angles = attitude(t) && valid_at(out.filter_euler_angles, t);
        if (what.positions && at.positions_kept_on_raw(t) && valid_at(out.filter_position_llh, t)) {
            ++kept.positions;
            kept.position_times_s.push_back(t);
        }
        if (what.velocities && at.velocities_kept_on_raw(t) &&
            valid_at(out.filter_velocity_ned, t)) {
            ++kept.velocities;
            kept.velocity_times_s.push_back(t);
        }
        if (position) status.status_flags |= position_warning;
        if (velocity) status.status_flags |= velocity_warning;
        if (angles) status.status_flags |= what.attitude_warning_bits;
        if (what.cause_bits != 0 && (position || velocity || angles))
            status.status_flags |= what.cause_bits;
    }
    invalidate_where(out.filter_euler_angles, attitude);
    invalidate_where(out.filter_euler_angles_uncertainty, attitude);
    invalidate_where(out.filter_attitude_quaternion, attitude);
    invalidate_where(out.filter_quaternion_attitude_uncertainty, attitude);
    invalidate_where(out.filter_attitude_dcm, attitude);
    invalidate_where(out.filter_position_llh, positions);
    invalidate_where(out.filter_position_llh_uncertainty, positions);
    invalidate_where(out.filter_ecef_pos, positions);
    invalidate_where(out.filter_ecef_pos_uncertainty, positions);
    invalidate_where(out.filter_rel_pos_ned, positions);
    invalidate_where(out.filter_velocity_ned, velocities);
    invalidate_where(out.filter_velocity_ned_uncertainty, velocities);
    invalidate_where(out.filter_ecef_vel, velocities);
    invalidate_where(out.filter_ecef_vel_uncertainty, velocities);
    return kept;
}

}  // namespace

void flag_overclaimed_outputs(ZEB_Data& out, const Overclaimed& what) {
    flag_outputs(out, what, FlaggedAt{});
}

void flag_overclaimed_outputs(ZEB_Data& out, const Overclaimed& what,
                              const std::function<bool(double)>& positions_at) {
    flag_outputs(out, what, FlaggedAt{nullptr, positions_at});
}

KeptOnRaw flag_overclaimed_outputs(ZEB_Data& out, const Overclaimed& what,
                                   const std::vector<FilterErrorAt>& seen) {
    return flag_outputs(out, what,
                        FlaggedAt{&seen, {}, &out, what.claims_ratio, what.position_sigmas});
}

}  // namespace runner
