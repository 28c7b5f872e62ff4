#include "runner/raw_observations_line.h"

#include <cmath>

#include "runner/time_words.h"

namespace runner {

namespace {

// "no position output", "1 position output", "2 position outputs".
std::string outputs_of_kind(std::size_t count, const std::string& kind) {
    if (count == 0) return "no " + kind + " output";
    return std::to_string(count) + " " + kind + " output" + (count == 1 ? "" : "s");
}

// "no position output stays valid", "2 position outputs stay valid".
std::string outputs_staying_valid(std::size_t count, const std::string& kind) {
    return outputs_of_kind(count, kind) + (count > 1 ? " stay valid" : " stays valid");
}

std::string tenths(double x) { return readable_number(std::round(x * 10) / 10); }

// The receivers' raw observations against their claims, as "receiver 1's ranges 1 and range
// rates 1.2 times; receiver 2's ...".
std::string raw_scatter(const std::array<RawObservationClaims, 2>& raw) {
    std::string scatter;
    for (const RawObservationClaims& c : raw) {
        if (!c.ranges.judged()) continue;
        scatter += std::string(scatter.empty() ? "" : "; ") + "receiver " +
                   std::to_string(c.receiver) + "'s ranges " + tenths(c.ranges.ratio) +
                   " and range rates " + tenths(c.range_rates.ratio) + " times";
    }
    return scatter;
}

// The groups flagged for the receivers' claims that the build weighs by the raw observations.
struct OnRaw {
    bool velocities = false;
    bool positions = false;
};

// "its velocities by their range rates, and its positions by their ranges ...".
std::string weighs(OnRaw on) {
    const std::string by_ranges =
        "its positions by their ranges once what its first epochs took from the solutions at "
        "their claims has worn off";
    const std::string by_range_rates = "its velocities by their range rates";
    return on.velocities && on.positions ? by_range_rates + ", and " + by_ranges
           : on.velocities               ? by_range_rates
                                         : by_ranges;
}

// The outputs that stand behind overclaiming receivers on raw observations that hold to their
// claims, group by group as the run flagged them and with how many it kept, and why.
std::string standing_line(const std::array<RawObservationClaims, 2>& raw,
                          const std::string& build_name, OnRaw on, const KeptOnRaw& kept) {
    const std::string on_common_error =
        " where the error the receivers' residuals share about them lies surely within " +
        readable_number(common_error_limit) + " of its sigmas";
    std::string stand = "where the receivers' spread cannot tell its error, ";
    if (on.velocities) stand += outputs_staying_valid(kept.velocities, "velocity");
    if (on.velocities && on.positions)
        stand += ", and " + outputs_of_kind(kept.positions, "position") + on_common_error;
    else if (on.positions)
        stand += outputs_staying_valid(kept.positions, "position") + on_common_error;
    return "the receivers' raw observations scatter within the accuracies they claim (" +
           raw_scatter(raw) + "), and " + build_name + " weighs " + weighs(on) +
           ", not by the solutions' claims: " + stand;
}

// Why raw observations that the build weighs by their claims were not taken to hold to them: the
// run's check read some beyond them, or too few pairs of epochs told.
std::string why_not_honest(const std::array<RawObservationClaims, 2>& raw) {
    const std::string scatter = raw_scatter(raw);
    bool judged = false;
    for (const RawObservationClaims& c : raw)
        judged = judged || (c.ranges.judged() && c.range_rates.judged());
    if (judged)
        return "were not found to scatter within the accuracies they claim (" + scatter +
               ", against " + tenths(overclaimed_ratio) + " at most)";
    std::string pairs;
    for (const RawObservationClaims& c : raw)
        pairs += std::string(pairs.empty() ? "" : ", ") + "receiver " +
                 std::to_string(c.receiver) + " " + std::to_string(c.ranges.solutions);
    return "could not be held to the accuracies they claim: too few pairs of a satellite's "
           "observations " +
           readable_number(shortest_raw_pair_s) + " to " + readable_number(longest_raw_pair_s) +
           " s apart with its carrier locked through (" + pairs + "; " +
           std::to_string(least_solutions_judged) + " needed)";
}

// What was kept where one receiver, whose own raw observations hold to their claims, solved
// epochs alone: "; where receiver 1 solves alone its own observations, which hold to their
// claims, are the only ones that reach the filter: there 12 velocity outputs stay valid ...";
// empty where no receiver's own hold.
std::string alone_clause(const Resting& resting, OnRaw on, const KeptOnRaw& kept) {
    std::string receivers;
    for (std::size_t r = 0; r < 2; ++r)
        if (resting.alone[r].positions_on_raw || resting.alone[r].velocities_on_raw)
            receivers += std::string(receivers.empty() ? "" : " or ") + std::to_string(r + 1);
    if (receivers.empty()) return {};
    const std::string on_common_error =
        " where the error its residuals share about them lies surely within " +
        readable_number(common_error_limit) + " of its sigmas";
    std::string kept_there;
    if (on.velocities) kept_there += outputs_staying_valid(kept.velocities, "velocity");
    if (on.velocities && on.positions)
        kept_there += ", and " + outputs_of_kind(kept.positions, "position");
    else if (on.positions)
        kept_there += outputs_staying_valid(kept.positions, "position");
    return "; where receiver " + receivers +
           " solves alone its own observations, which hold to their claims, are the only ones "
           "that reach the filter: there " +
           kept_there + on_common_error;
}

// The groups the build weighs by raw observations that did not hold: none stands on them where
// both receivers are heard.
std::string not_standing_line(const std::array<RawObservationClaims, 2>& raw,
                              const std::string& build_name, OnRaw on, const Resting& resting,
                              const KeptOnRaw& kept) {
    const std::string groups = on.velocities && on.positions ? "velocity or position"
                               : on.velocities               ? "velocity"
                                                             : "position";
    const std::string alone = alone_clause(resting, on, kept);
    return build_name + " weighs " + weighs(on) +
           ", not by the solutions' claims, but the receivers' raw observations " +
           why_not_honest(raw) + ": no " + groups + " output stands on them" +
           (alone.empty() ? "" : " where both receivers are heard") +
           ", and those flagged for the receivers' claims stay flagged" + alone;
}

}  // namespace

std::string raw_observations_line(const std::array<RawObservationClaims, 2>& raw,
                                  const std::string& build_name, Resting weighed, Resting resting,
                                  const Overclaimed& flagged, const KeptOnRaw& kept) {
    const OnRaw on{weighed.velocities_on_raw && flagged.velocities,
                   weighed.positions_on_raw && flagged.positions};
    if (!on.velocities && !on.positions) return {};
    if (resting.velocities_on_raw || resting.positions_on_raw)
        return standing_line(raw, build_name, on, kept);
    return not_standing_line(raw, build_name, on, resting, kept);
}

}  // namespace runner
