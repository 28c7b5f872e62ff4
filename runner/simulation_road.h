#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner/flag_attribution.h"
#include "runner/runner_settings.h"

class ZebSimulation;

namespace runner {

// What a program adds to the road that every simulation run takes: how its simulation is
// made and unmade, and the analysis files that only some simulations can give.
class SimulationHost {
  public:
    virtual ~SimulationHost() = default;

    // At most one simulation lives at a time; the road makes one to check the settings before
    // the recording is read, and one to run.
    virtual ZebSimulation& create_simulation() = 0;
    // Called once for every create_simulation, also when the run fails.
    virtual void destroy_simulation() = 0;
    // Whether this host can write the residual JSON and the debug CSV at all.
    virtual bool writes_analysis_files() const = 0;
    // After initialize and before run.
    virtual void prepare_run(const RunnerKeys& keys) = 0;
    // Each writes the whole file at `path` (a temporary file that the road puts in place); false
    // when it could not be written, errno then telling why where the system said.
    virtual bool write_residuals(const std::string& path) = 0;
    virtual bool write_debug(const std::string& path) = 0;
    // The plug-in library the simulation comes from, an input that no output may name; empty
    // when the simulation is linked into the program.
    virtual std::string plugin_file() const { return {}; }

    // What the simulation passed over without a word during the run (read after run, before
    // the simulation is destroyed): each a count and what it counts.
    struct DropCount {
        std::uint64_t count = 0;
        std::string what;
    };
    virtual std::vector<DropCount> drop_counts() const = 0;

    // Which outputs the build's filter and each of the runner's flag passes withheld, once the
    // passes have run; a host that keeps no such record leaves it.
    virtual void keep_flag_attribution(const FlagAttribution&) {}
    // Which rule of its own the build's filter withheld each output by (read after run, before
    // the simulation is destroyed); a host that cannot tell gives none, and the outputs the
    // filter withheld are attributed to the filter as one rule.
    virtual std::vector<FilterWithholding> filter_withholdings() const { return {}; }
    // What the build's filter held at the outputs its monitors withheld, where they are written as
    // zeros (read after run, before the simulation is destroyed); a host that cannot tell gives
    // none.
    virtual std::vector<SimHeldNavigation> filter_held_navigation() const { return {}; }
};

// The road of one run: reads the runner settings file, refuses inputs that are not regular
// files and outputs that would overwrite an input or each other or cannot be written where
// they are named (each output gets its temporary file beside its target before the run), loads
// the input recording, settles the time span, runs the host's simulation, refuses a run that
// gave no filter output, writes every output to its temporary file and puts them all in place
// together, or none of them when one fails.
// The settings file is read and checked once, before the recording (see read_runner_settings);
// a simulation is made before the recording is read, so that the keys its build never reads are
// named then (review_settings) and the values it refuses are refused then
// (refuse_what_the_build_refuses), and what the settings say against the recording is said once
// the span is settled, before the run (review_against_recording).
// Status goes to standard output; errors go to standard error as one line naming the file and
// the problem (after the fixed text of the situation where there is one), warnings as lines
// of their own (unknown keys, no output named, a run cut short by the end of the sensor data,
// and after the run every non-zero count of passed-over or absurd input). A run ends with the
// filter's final state, and a warning when it never reached full navigation. Returns the exit code:
// 0 on success (and, with a warning, when no input recording is named), 1 on any failure, an output
// that could not be written included.
int run_simulation_road(const std::string& settings_path, SimulationHost& host);

}  // namespace runner
