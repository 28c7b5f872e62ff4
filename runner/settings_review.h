#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/build_facts.h"
#include "runner/runner_settings.h"
#include "runner/time_span.h"
#include "sim/frame/zeb_simulation.h"
#include "zebdata/zeb_data.h"

namespace runner {

// The checks of a run's settings that warn rather than refuse, all made before the run: a key
// nobody reads is most often a misspelt one, and a setting that disagrees with the recording
// gives a result that looks fine and is not. Each returns its warnings as lines of text.

// Before the recording is read: keys no program reads, keys and sections that the build
// (`build`, nothing when the runner does not know it) never reads, analysis files the program
// cannot write, and a run that would write nothing.
std::vector<std::string> review_settings(const RunnerSettings& settings, const BuildFacts* build,
                                         bool writes_analysis_files);

// Refuses (RunError naming the settings file), before the run, an "Output Data Rate Hz" so low
// that the build would give no output over the span.
void refuse_output_period_beyond_span(const RunnerSettings& settings, const BuildFacts* build,
                                      const SettledSpan& span);

// "Output Data Rate Hz" where it leaves more than a second between the build's outputs, whose
// filter states then cannot show what the filter reached between them; nothing otherwise (0 or
// less runs at 1 Hz).
std::optional<double> sparse_output_rate_hz(const RunnerSettings& settings,
                                            const BuildFacts& build);

// Once the recording is read and the span settled: a GNSS epoch period that differs from the
// recording's receivers, and an outage window that lies outside the span, as `build` reads it.
std::vector<std::string> review_against_recording(const RunnerSettings& settings,
                                                  const BuildFacts* build, const ZEB_Data& in,
                                                  const SettledSpan& span);

// The builds read their settings when a run begins, before they touch the recording: a run of
// `simulation` over an empty store and an empty span finds every value the build refuses before
// the recording is read. Throws RunError naming the settings file with the build's own text
// (which names the section and key). Give it a simulation of its own: the one that runs should
// start as every run of the build starts.
void refuse_what_the_build_refuses(ZebSimulation& simulation, const RunnerSettings& settings);

// The seconds between a receiver's solutions, from the most common step between its position
// times; nothing when the receiver gives fewer than three.
std::optional<double> receiver_period_s(const ZEB_Data& in, int receiver);

}  // namespace runner
