#pragma once

namespace runner {

// The whole program: reads the runner settings file named by argv[1], loads the recording,
// settles the time span, runs one BrantelSimulation and writes the outputs. Status goes to
// standard output, errors to standard error as one line naming the file and the problem.
// Returns the exit code: 0 on success (and when no input recording is named), 1 on any
// failure, an output that could not be written included.
int simrunner_main(int argc, char** argv);

}  // namespace runner
