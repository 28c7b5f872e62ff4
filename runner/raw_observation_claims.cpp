/*
 * Measures how far each receiver's raw observations scatter against the uncertainties sent with
 * them. claims_of walks the epochs of one receiver, pairs each signal's observations with an
 * earlier one of the same signal, and has pair_scatter express the disagreement in claimed sigmas.
 * spread_of condenses those values for ranges and range rates separately, and the two verdict
 * functions at the end hold the results against overclaimed_ratio.
 */
#include "runner/raw_observation_claims.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "runner/median_spread.h"
#include "sim/navigation/gnss_signals.h"

namespace runner {

namespace {

constexpr double seconds_per_week = 604800.0;

using Raw = zeb::data_gnss::Raw;

// A GLONASS satellite's carrier has a frequency of its own, its channel's, which the observation
// does not carry: its carrier ranges are not known in metres.
bool usable(const Raw& o) {
    if (o.gnss_id == static_cast<std::uint8_t>(zeb::data_gnss::GnssConstellationId::GLONASS))
        return false;
    using Flags = Raw::ValidFlags;
    constexpr std::uint16_t needed = Flags::tow | Flags::week_number | Flags::pseudorange |
                                     Flags::carrier_phase | Flags::doppler |
                                     Flags::range_uncertainty | Flags::carrier_phase_uncertainty |
                                     Flags::doppler_uncertainty | Flags::lock_time;
    // Every needed flag has to be set, not just some. The uncertainties must be above zero because
    // pair_scatter divides by sigmas made from them.
    return (o.valid_flags & needed) == needed && o.range_uncert > 0.0f && o.phase_uncert > 0.0f &&
           o.doppler_uncert > 0.0f && Navigation::observation_wavelength(o) > 0.0;
}

// Counting the weeks in keeps differences right over a week's end: from 604799.5 s to 0.5 s of the
// next week is 1 s.
double gps_time_s(const Raw& o) { return o.week_number * seconds_per_week + o.time_of_week; }

// The carrier held its lock between the two: its lock time grew by the time between them.
bool locked_through(const Raw& earlier, const Raw& later, double apart_s) {
    // The 0.05 s allows for a lock time that lags a little. With 10 s of lock and a pair 1 s
    // apart, the later one needs at least 10.95 s; a lock that restarted falls short, and its
    // carrier count could have jumped.
    return later.lock_time + 0.05 >= earlier.lock_time + apart_s;
}

double square(double x) { return x * x; }

// One satellite's signal at two epochs: the change of its code less carrier range over the
// claimed code noise of both, and its mean Doppler off the carrier's rate over both claims.
struct PairScatter {
    double range = 0.0;
    double range_rate = 0.0;
};

PairScatter pair_scatter(const Raw& a, const Raw& b, double apart_s) {
    const double wavelength_m = Navigation::observation_wavelength(a);
    // The carrier's unknown whole cycles are the same at both epochs while the lock holds, so they
    // cancel in the change. Code growing by 100.5 m against a carrier growing by 100 m leaves 0.5
    // m; with code sigmas of 0.3 and 0.4 m and negligible phase noise that is 1 sigma.
    const double code_less_carrier_change_m = (b.pseudorange - wavelength_m * b.carrier_phase) -
                                              (a.pseudorange - wavelength_m * a.carrier_phase);
    const double range_sigma_m =
        std::sqrt(square(a.range_uncert) + square(b.range_uncert) +
                  square(wavelength_m) * (square(a.phase_uncert) + square(b.phase_uncert)));
    // The carrier's cycles grow with the range, the Doppler is the range's fall.
    const double doppler_off_hz =
        (a.doppler + b.doppler) / 2.0 + (b.carrier_phase - a.carrier_phase) / apart_s;
    // A mean of two Dopplers has a quarter of their summed variances: 0.2 Hz each gives about 0.14
    // Hz. The phase noise shrinks with the time between the epochs.
    const double rate_sigma_hz =
        std::sqrt((square(a.doppler_uncert) + square(b.doppler_uncert)) / 4.0 +
                  (square(a.phase_uncert) + square(b.phase_uncert)) / square(apart_s));
    return {std::fabs(code_less_carrier_change_m) / range_sigma_m,
            std::fabs(doppler_off_hz) / rate_sigma_hz};
}

RawObservationClaims claims_of(const Timeseries<std::vector<Raw>>& series, int receiver,
                               double start_s, double stop_s) {
    using Signal = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    std::map<Signal, Raw> earlier;
    std::vector<double> ranges, range_rates;
    for (const auto& [t, set] : series.samples) {
        if (t < start_s || t > stop_s) continue;
        for (const Raw& o : set) {
            if (!usable(o)) continue;
            const Signal signal{o.gnss_id, o.satellite_id, o.signal_id};
            const auto known = earlier.find(signal);
            if (known == earlier.end()) {
                earlier.emplace(signal, o);
                continue;
            }
            const double apart_s = gps_time_s(o) - gps_time_s(known->second);
            // The kept observation stays, so the gap grows until it is long enough: at 4 Hz the
            // epoch 0.25 s on is skipped and the one at 0.5 s compared. Repeated or backward times
            // are skipped too.
            if (apart_s < shortest_raw_pair_s) continue;
            if (apart_s <= longest_raw_pair_s && locked_through(known->second, o, apart_s)) {
                const PairScatter s = pair_scatter(known->second, o, apart_s);
                ranges.push_back(s.range);
                range_rates.push_back(s.range_rate);
            }
            // This also runs when the gap was too long or the lock was lost, so the next pair
            // starts afresh from here.
            known->second = o;
        }
    }
    RawObservationClaims c;
    c.receiver = receiver;
    c.ranges = {ranges.size(), spread_of(ranges), 0.0};
    c.range_rates = {range_rates.size(), spread_of(range_rates), 0.0};
    return c;
}

// Scatter that could not be judged does not count as overclaiming.
bool overclaims(const ClaimedScatter& s) { return s.judged() && s.ratio >= overclaimed_ratio; }

}  // namespace

std::array<RawObservationClaims, 2> raw_observation_claims(const ZEB_Data& in, double start_s,
                                                           double stop_s) {
    return {claims_of(in.gnss_raw[0], 1, start_s, stop_s),
            claims_of(in.gnss_raw[1], 2, start_s, stop_s)};
}

bool raw_observations_honest(const std::array<RawObservationClaims, 2>& claims) {
    bool judged = false;
    for (const RawObservationClaims& c : claims) {
        if (overclaims(c.ranges) || overclaims(c.range_rates)) return false;
        // One receiver judged on both groups is enough, so an unjudged second one does no harm;
        // with neither judged the answer is false.
        judged = judged || (c.ranges.judged() && c.range_rates.judged());
    }
    return judged;
}

bool raw_observations_hold(const RawObservationClaims& claims) {
    return claims.ranges.judged() && claims.range_rates.judged() && !overclaims(claims.ranges) &&
           !overclaims(claims.range_rates);
}

}  // namespace runner
