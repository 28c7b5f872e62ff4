#pragma once

#include <string>

#include "runner/runner_settings.h"

class ZebSimulation;

namespace runner {

// What a program adds to the road that every simulation run takes: how its simulation is
// made and unmade, and the analysis files that only some simulations can give.
class SimulationHost {
  public:
    virtual ~SimulationHost() = default;

    virtual ZebSimulation& create_simulation() = 0;
    // Called once for every create_simulation, also when the run fails.
    virtual void destroy_simulation() = 0;
    // Whether this host can write the residual JSON and the debug CSV at all.
    virtual bool writes_analysis_files() const = 0;
    // After initialize and before run.
    virtual void prepare_run(const RunnerKeys& keys) = 0;
    // Each false when its file could not be written (the writer has said why).
    virtual bool write_residuals(const std::string& file_name) = 0;
    virtual bool write_debug(const std::string& file_name) = 0;
};

// The road of one run: reads the runner settings file, loads the input recording, settles the
// time span, runs the host's simulation and writes the outputs. Status goes to standard
// output, errors to standard error as one line naming the file and the problem. Returns the
// exit code: 0 on success (and when no input recording is named), 1 on any failure, an
// output that could not be written included.
int run_simulation_road(const std::string& settings_path, SimulationHost& host);

}  // namespace runner
