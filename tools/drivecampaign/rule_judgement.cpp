/*
 * Scores validity rules by the outputs they withheld: each attributed output is matched by time to
 * its reading, judged by judge_withheld, and the verdict added to each rule named on it.
 * Attributed outputs carry GPS time, so the drive's start is subtracted before the match.
 */
#include "tools/drivecampaign/rule_judgement.h"

namespace drivecampaign {
namespace {

// What judging one output the rule withheld adds to its figures.
RuleFigures figures_of(WithheldOutput w) {
    // A within_no_heading output gives {1, 0, 0, 0}, so the last three figures can add up to less
    // than withheld.
    return {1, w == WithheldOutput::within ? 1u : 0u, w == WithheldOutput::beyond ? 1u : 0u,
            w == WithheldOutput::no_navigation ? 1u : 0u};
}

}  // namespace

void RuleFigures::add(const RuleFigures& other) {
    withheld += other.withheld;
    false_alarms += other.false_alarms;
    catches += other.catches;
    no_navigation += other.no_navigation;
}

RuleTally judge_rules(const std::vector<OutputReading>& readings, double drive_start_gps_s,
                      double allowance_ends_s, const std::vector<AttributedOutput>& attributed) {
    RuleTally tally;
    if (readings.empty()) return tally;
    const double first_s = readings.front().t_s;
    for (const AttributedOutput& a : attributed) {
        const OutputReading* r = output_named(readings, a.gps_time_s - drive_start_gps_s,
                                              [](const OutputReading& o) { return o.t_s; });
        const bool judged = r != nullptr && r->t_s - first_s >= allowance_ends_s;
        // An unjudged output adds zeros, yet still enters its rules in the tally.
        const RuleFigures figures = judged ? figures_of(judge_withheld(*r)) : RuleFigures{};
        for (const std::string& rule : a.rules) tally[rule].add(figures);
    }
    return tally;
}

}  // namespace drivecampaign
