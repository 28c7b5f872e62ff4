// The lines of the phases a run goes through between two looks of the caller, on records made
// here: a recorded run passes its loading and initialisation in milliseconds, and the caller's
// output without a terminal must still show each phase the run went through.
#include "tools/antcal_caller/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace passed_phases_test {

using AntCal::record::Snapshot;

const std::string kLoadedFull = "loading      [##############################] 100%  ";
const std::string kInitialisedFull = "initialising [##############################] 100%  ";

Snapshot running(int state, float progress) {
    Snapshot s;
    s.state = state;
    s.progress = progress;
    return s;
}

Snapshot finished(int final_state, unsigned epochs_due, float progress) {
    Snapshot s = running(final_state, progress);
    s.finished = 1;
    s.epochs_due = epochs_due;
    return s;
}

struct PhaseCase {
    const char* name;
    int last_phase_seen;
    Snapshot now;
    std::vector<std::string> lines;
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class PassedPhases : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PassedPhases, EachPhaseGoneThroughUnseenHasItsLine) {
    const PhaseCase& c = GetParam();
    EXPECT_EQ(antcal_caller::passed_phase_lines(c.last_phase_seen, c.now), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PassedPhases,
    ::testing::Values(
        PhaseCase{"the_next_phase_seen_leaves_none_out", 1, running(2, 0.3f), {}},
        PhaseCase{"calibrating_seen_after_loading", 1, running(3, 0.0f), {kInitialisedFull}},
        PhaseCase{
            "calibrating_at_the_first_look", 0, running(3, 0.2f), {kLoadedFull, kInitialisedFull}},
        PhaseCase{"finished_calibrating_unseen",
                  1,
                  finished(0, 203, 0.0f),
                  {kInitialisedFull, "calibrating  [..............................]   0%  "}},
        PhaseCase{"finished_calibrating_seen", 3, finished(0, 203, 0.4f), {}},
        // An initialisation that failed did not end complete: its bar is not known.
        PhaseCase{"finished_in_the_initialisation", 1, finished(-3, 0, 0.5f), {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace passed_phases_test
