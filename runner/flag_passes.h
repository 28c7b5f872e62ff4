#pragma once

// The runner's flag passes after a run: each validity rule the runner adds to a build's own
// flags, applied to the run's outputs in the order of the build's list of rules
// (build_validity_rules.h). Each says why in a line after the run and names the cause a warning
// at the run's end may give.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "runner/antenna_heights_check.h"
#include "runner/flag_attribution.h"
#include "runner/gap_yaw_jump.h"
#include "runner/motion_time_check.h"
#include "runner/raw_observation_claims.h"
#include "runner/receiver_claims.h"
#include "runner/run_findings.h"
#include "runner/runner_settings.h"
#include "runner/running_build.h"
#include "runner/sensor_gaps.h"
#include "runner/time_span.h"
#include "runner/validity_rule.h"
#include "zebdata/zeb_data.h"

namespace runner {

// A gap that left the yaw off by more than the filter's sigma says (gap_yaw_jump): the filters
// hold such an error for minutes, feed it into their gyro bias and drift from there, while
// positions and velocities agree with the receivers.
struct YawLeftOffByGap {
    SensorGap gap;
    GapYawJump jump;
    double filter_yaw_sigma_rad = 0.0;
};

// The receivers'-claims pass's line on the raw observations, its place among the lines after the
// run and what it is said from.
struct RawObservationsSaying {
    std::size_t line_index = 0;
    std::array<RawObservationClaims, 2> raw{};
    Resting weighed, resting;
    Overclaimed flagged;
    KeptOnRaw kept;
};

// What the passes read of a run and what they add to.
struct FlagPassRun {
    const RunnerSettings& settings;
    const Build& build;
    ZEB_Data& in;
    ZEB_Data& out;
    const SettledSpan& span;
    const std::vector<SensorGap>& gaps;
    const ImuTurnLag& clock_lag;
    const AntennaHeights& heights;
    bool arms_apart = false;
    RunFindings& findings;
    std::vector<std::string>& said_after_the_run;
    // Judged on the outputs as the filter flagged them, before any pass.
    std::optional<YawLeftOffByGap> yaw_left_off{};
    // The line on what stood on the raw observations, written once every pass has flagged what
    // it flags: the outputs it says stay valid are those left valid at the end.
    std::optional<RawObservationsSaying> raw_observations_saying{};
};

// The rules the runner adds to every build, in the order they are applied.
const std::vector<ValidityRule>& runner_flag_passes();

// Applies the passes of `rules` to the run's outputs in their order, and tells which outputs the
// build's filter (each by the rule of its own `filter_told` names) and each pass withheld.
FlagAttribution apply_flag_passes(const std::vector<ValidityRule>& rules, FlagPassRun& run,
                                  const std::vector<FilterWithholding>& filter_told = {});

}  // namespace runner
