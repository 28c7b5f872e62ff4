// What the run says stood on the receivers' raw observations, for a build that weighs them by
// their own claims, wherever it flagged a group for the receivers' claims: the outputs they kept
// valid where they hold to their claims, and that none stood on them where they were not found
// to (before, nothing was said there, though the outputs were flagged for the claims).
#include "runner/raw_observations_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace raw_observations_line_test {

using runner::ClaimedScatter;
using runner::RawObservationClaims;

// Receiver 1's and 2's ranges and range rates, each over `pairs` pairs of epochs.
std::array<RawObservationClaims, 2> raw(std::size_t pairs, double ranges_1, double rates_1,
                                        double ranges_2, double rates_2) {
    return {RawObservationClaims{1, {pairs, ranges_1, 0.0}, {pairs, rates_1, 0.0}},
            RawObservationClaims{2, {pairs, ranges_2, 0.0}, {pairs, rates_2, 0.0}}};
}

runner::KeptOnRaw velocities_kept(std::size_t count) {
    runner::KeptOnRaw kept;
    kept.velocities = count;
    return kept;
}

constexpr runner::Resting both{true, true};
constexpr runner::Resting none{};

struct Case {
    const char* name;
    std::array<RawObservationClaims, 2> raw;
    runner::Resting weighed, resting;
    runner::Overclaimed flagged;
    runner::KeptOnRaw kept;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RawObservationsLine : public ::testing::TestWithParam<Case> {};

TEST_P(RawObservationsLine, SaysWhatStoodOnThemForEachGroupFlagged) {
    const Case& c = GetParam();
    EXPECT_EQ(runner::raw_observations_line(c.raw, "sarnex_1103", c.weighed, c.resting, c.flagged,
                                            c.kept),
              c.expected);
}

const std::string weighs_both =
    "sarnex_1103 weighs its velocities by their range rates, and its positions by their ranges "
    "once what its first epochs took from the solutions at their claims has worn off, not by the "
    "solutions' claims";

INSTANTIATE_TEST_SUITE_P(
    Runs, RawObservationsLine,
    ::testing::Values(
        Case{"honest_ranges_keep_velocities",
             raw(900, 1.0, 1.3, 1.0, 1.2),
             both,
             both,
             {.positions = true, .velocities = true},
             velocities_kept(4511),
             "the receivers' raw observations scatter within the accuracies they claim "
             "(receiver 1's ranges 1 and range rates 1.3 times; receiver 2's ranges 1 and range "
             "rates 1.2 times), and " +
                 weighs_both +
                 ": where the receivers' spread cannot tell its error, 4511 velocity outputs stay "
                 "valid, and no position output where the error the receivers' residuals share "
                 "about them lies surely within 1.118 of its sigmas"},
        // Receiver 2's range rates read twice their claims: nothing stands on them, said so.
        Case{"range_rates_read_beyond_their_claims",
             raw(900, 1.0, 1.1, 1.0, 2.0),
             both,
             none,
             {.positions = true, .velocities = true},
             {},
             weighs_both +
                 ", but the receivers' raw observations were not found to scatter within the "
                 "accuracies they claim (receiver 1's ranges 1 and range rates 1.1 times; "
                 "receiver 2's ranges 1 and range rates 2 times, against 1.6 at most): no "
                 "velocity or position output stands on them, and those flagged for the "
                 "receivers' claims stay flagged"},
        // Receiver 1's own hold: where it solves alone, what stood on them is said.
        Case{"the_receiver_heard_alone_holds",
             raw(900, 1.0, 1.1, 1.0, 1.7),
             both,
             {false, false, {{{true, true}, {false, false}}}},
             {.positions = true, .velocities = true},
             velocities_kept(13471),
             weighs_both +
                 ", but the receivers' raw observations were not found to scatter within the "
                 "accuracies they claim (receiver 1's ranges 1 and range rates 1.1 times; "
                 "receiver 2's ranges 1 and range rates 1.7 times, against 1.6 at most): no "
                 "velocity or position output stands on them where both receivers are heard, and "
                 "those flagged for the receivers' claims stay flagged; where receiver 1 solves "
                 "alone its own observations, which hold to their claims, are the only ones that "
                 "reach the filter: there 13471 velocity outputs stay valid, and no position "
                 "output where the error its residuals share about them lies surely within 1.118 "
                 "of its sigmas"},
        Case{"too_few_pairs_to_tell",
             raw(40, 1.0, 1.0, 1.0, 1.0),
             both,
             none,
             {.positions = false, .velocities = true},
             {},
             "sarnex_1103 weighs its velocities by their range rates, not by the solutions' "
             "claims, but the receivers' raw observations could not be held to the accuracies "
             "they claim: too few pairs of a satellite's observations 0.5 to 1.5 s apart with "
             "its carrier locked through (receiver 1 40, receiver 2 40; 60 needed): no velocity "
             "output stands on them, and those flagged for the receivers' claims stay flagged"},
        // A build that weighs no group by the raw observations has nothing to say of them.
        Case{"build_on_the_solutions_alone",
             raw(900, 1.0, 2.0, 1.0, 2.0),
             none,
             none,
             {.positions = true, .velocities = true},
             {},
             ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace raw_observations_line_test
