#pragma once

namespace runner {

// The whole loader program: argv[1] names a simulation plug-in (a path, or a build name found
// as default_plugin_search says), argv[2] a runner settings file as simrunner reads it. Loads
// the plug-in, creates its simulation through CreateSim, takes the road of run_simulation_road
// and destroys the simulation through DestroySim. Returns the exit code.
int simload_main(int argc, char** argv);

}  // namespace runner
